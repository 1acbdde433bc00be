// One budget for the memory a render takes: decoding, scaling, the frames
// in flight, the contact sheet and the encoder. Each part asks for its
// share before it allocates; what does not fit is refused with one line,
// before the work starts, rather than failing halfway or taking the
// machine's memory. The figures are estimates of peak use, measured on the
// codecs the tool uses.
#ifndef LORVANTESSIMA_RENDER_MEMORY_BUDGET_H
#define LORVANTESSIMA_RENDER_MEMORY_BUDGET_H

#include <cstdint>
#include <string>

#include "compose/picture.h"

// The fewest pictures of the render's size a render holds: two frames in
// flight (a composed frame and a picture of each input), one worker's
// frame buffer, and each input at the render size.
constexpr uint64_t kRenderFrames = 9;

// Enough for a 1080p render with every core on an 8 GB machine.
constexpr uint64_t kDefaultMemory = uint64_t(2) << 30;

// "512M", "2G", "1.5GiB", "3000000000" (bytes); K, M, G and T are powers of
// 1024. Throws UsageError naming --memory.
uint64_t parseMemorySize(const std::string &text);
// "1.5 GiB", for messages.
std::string memoryText(uint64_t bytes);

// The process's one budget, set once from --memory before any work.
void setMemoryBudget(uint64_t bytes);
uint64_t memoryLeft();
// Takes `bytes` of the budget for `what` (a few words: "decoding
// 8256x4144 pictures"); throws RenderError naming `subject` when they do
// not fit.
void reserveMemory(const std::string &subject, const std::string &what, uint64_t bytes);

// Before anything of it is decoded: a picture FFmpeg itself refuses
// ((w + 128) x (h + 128) from 2^28 on), and a decoder whose frames (a
// still's one, a clip's references and threads) do not fit the budget.
void admitDecoding(const std::string &file, int width, int height, bool clip, int threads);

// A picture size FFmpeg itself refuses to handle ((w + 128) x (h + 128)
// from 2^28 on): throws RenderError naming `subject`.
void checkFFmpegSize(const std::string &subject, Size size);

// FFmpeg's decoders' "max_pixels": no decoder allocates a picture larger
// than fits what the budget leaves, counting a decoded frame and its RGBA
// copy, and with `rendered` the frames a render at that size holds too
// (input 0's size is the render's when --size is not given).
void setDecodedPicturesRendered(bool rendered);
std::string decoderPixelLimit();
// Throws RenderError naming `file` when a picture of `width` x `height`
// exceeds decoderPixelLimit(); a size not known (0) passes.
void checkDecodedSize(const std::string &file, int width, int height);

// The bytes of one RGBA picture of `size`.
uint64_t pictureBytes(Size size);

// How an encoder runs within what the budget leaves.
struct EncoderFit {
    int threads;
    int lookahead;  // frames the encoder looks ahead (x264's rc-lookahead, libvpx's lag-in-frames)
};
// The most threads (up to `threads`) and look-ahead (up to `lookahead`)
// that fit, lowering look-ahead first; reserves the estimate. Throws
// RenderError naming `output` when even one thread without look-ahead
// does not fit. `ownThreads`, the encoder's own choice, is taken instead
// where it fits with the whole look-ahead.
EncoderFit fitEncoder(const std::string &output, const std::string &codec, Size size, int threads,
                      int lookahead, int ownThreads = 0);

#endif
