// The budget for the memory a render takes: decoding, scaling, the frames
// in flight, the contact sheet and the encoder. Each part asks for its
// share before it allocates; what does not fit is refused with one line,
// before the work starts, rather than failing halfway or taking the
// machine's memory. The figures are estimates of peak use, measured on the
// codecs the tool uses (the encoders' are in their profiles).
#ifndef LORVANTESSIMA_RENDER_MEMORY_BUDGET_H
#define LORVANTESSIMA_RENDER_MEMORY_BUDGET_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "support/rgba_picture.h"

// The fewest pictures of the render's size a render holds: two frames in
// flight (a composed frame and a picture of each input), one worker's
// frame buffer, and each input at the render size.
constexpr uint64_t kRenderFrames = 9;

// The budget where the machine's memory cannot be read: enough for a
// 1080p render with every core.
constexpr uint64_t kDefaultMemory = uint64_t(2) << 30;

// The default --memory: half of what the process may use in all
// (support/usable_memory: the machine's memory, or its cgroup's limit),
// kDefaultMemory where that is not known (0), never below 64 MiB. Half,
// because the budget bounds one render on a machine that runs other
// programs beside it (the player or editor it is for, the page cache its
// clips are read through), and half of 8 GB already gives x264 its full
// threads and look-ahead for a 4K render on 8 cores. Never what is free
// at the moment: the budget chooses the encoder's settings, and the same
// command on the same machine makes the same file.
uint64_t defaultMemory(uint64_t usable);
// The process's own, from usableMemory().
uint64_t defaultMemory();

// "512M", "2G", "1.5GiB", "3000000000" (bytes); K, M, G and T are powers of
// 1024. Throws UsageError naming --memory.
uint64_t parseMemorySize(const std::string &text);
// "1.5 GiB", for messages.
std::string memoryText(uint64_t bytes);

// Peak bytes per pixel of an encoder: a base, more for each frame of
// look-ahead and for each thread beyond the first; measured at 1080p and
// 2160p (the peak resident set over an encode of the same frames with
// each setting), rounded up.
struct EncoderCost {
    double base, perLookahead, perThread;
};

// The bytes an encoder costing `cost` is taken to hold at `size` with
// `threads` and `lookahead` frames of look-ahead.
uint64_t encoderBytes(const EncoderCost &cost, Size size, int threads, int lookahead);

// How an encoder runs within what the budget leaves.
struct EncoderFit {
    int threads;
    int lookahead;  // frames the encoder looks ahead (x264's rc-lookahead, libvpx's lag-in-frames)
};

// What a fit gave up of what the encoder asked for, for --verbose: empty
// when nothing, else "libx264 runs 8 threads (of 22) to fit the 2.0 GiB
// memory budget (--memory SIZE)".
std::string loweredText(const std::string &encoder, const EncoderFit &asked, const EncoderFit &fit,
                        uint64_t budget);

// One render's budget, owned by its job and handed to each part that
// reserves from it. Reservations only add up, so whether a set of them
// fits does not depend on the order they come in; the parts that adapt to
// what is left (a decoder's pixel limit, the encoder, the frames in
// flight) come after the fixed reservations they must leave room for.
class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t bytes = kDefaultMemory) : total_(bytes), left_(bytes) {}
    MemoryBudget(const MemoryBudget &) = delete;
    MemoryBudget &operator=(const MemoryBudget &) = delete;

    uint64_t total() const { return total_; }
    uint64_t left() const;
    // Takes `bytes` of the budget for `what` (a few words: "decoding
    // 8256x4144 pictures"); throws RenderError naming `subject` when they
    // do not fit.
    void reserve(const std::string &subject, const std::string &what, uint64_t bytes);
    // The kRenderFrames pictures a render at `size` holds, once its size is
    // known; throws RenderError naming `subject` (the first output) when
    // FFmpeg cannot take the size or the frames do not fit.
    void reserveRender(const std::string &subject, Size size);
    bool renderReserved() const;

    // Before anything of it is decoded: a picture FFmpeg itself refuses
    // ((w + 128) x (h + 128) from 2^28 on), and a decoder whose frames (a
    // still's one, a clip's references and threads) do not fit.
    void admitDecoding(const std::string &file, int width, int height, bool clip, int threads);

    // The most threads (up to `threads`) and look-ahead (up to
    // `lookahead`) of `encoder`, costing `cost`, that fit; reserves the
    // estimate. What changes the picture least goes first: threads, down
    // to one (the same frames come out, more slowly; x264's threads change
    // its choices only at the margins), then look-ahead down to one frame,
    // and only where nothing else fits none at all, which turns x264's
    // macroblock tree off (a plainly poorer picture for the same CRF).
    // Throws RenderError naming `output` when even one thread without
    // look-ahead does not fit. `ownThreads`, the encoder's own choice, is
    // taken instead where it fits with the whole look-ahead.
    EncoderFit fitEncoder(const std::string &output, const std::string &encoder, const EncoderCost &cost, Size size,
                          int threads, int lookahead, int ownThreads = 0);

    // Up to `bytes` of what is left held back while it lives, for a part
    // that adapts to what is left and is fitted later (the encoder), from
    // parts that would otherwise take it first only because they come first
    // and could do without it. Given back when it goes.
    class HeldBack {
    public:
        HeldBack(MemoryBudget &budget, uint64_t bytes);
        ~HeldBack();
        HeldBack(const HeldBack &) = delete;
        HeldBack &operator=(const HeldBack &) = delete;

    private:
        MemoryBudget &budget_;
        uint64_t bytes_;
    };

private:
    mutable std::mutex mutex_;
    const uint64_t total_;
    uint64_t left_;
    bool renderReserved_ = false;
};

// FFmpeg's decoders' "max_pixels" for one input, and the refusal when a
// picture exceeds it: no decoder allocates a picture larger than fits what
// the budget leaves, counting a decoded frame and its RGBA copy, and with
// `sizesRender` the render's frames too until they are reserved (input 0's
// size is the render's when --size is not given, and those frames are
// reserved once it is known): a picture of the render's size fits before
// they are reserved exactly when it fits after.
//
// A picture size the allowance has passed (checkDecodedSize) stays
// allowed: its decoding was admitted then, and the same input opened
// again later, once the encoder has taken what was left, decodes the same
// pictures.
class DecoderAllowance {
public:
    DecoderAllowance(MemoryBudget &budget, bool sizesRender) : budget_(&budget), sizesRender_(sizesRender) {}
    DecoderAllowance(const DecoderAllowance &other)
        : budget_(other.budget_), sizesRender_(other.sizesRender_), passed_(other.passed_.load())
    {
    }
    DecoderAllowance &operator=(const DecoderAllowance &other)
    {
        budget_ = other.budget_;
        sizesRender_ = other.sizesRender_;
        passed_ = other.passed_.load();
        return *this;
    }

    uint64_t maxPixels() const;
    std::string pixelLimit() const { return std::to_string(maxPixels()); }  // as FFmpeg's option takes it
    // Throws RenderError naming `file` when a picture of `width` x
    // `height` exceeds maxPixels(); for the message after a decoder
    // refused it. A size not known (0) passes.
    void checkDecodedSize(const std::string &file, int width, int height) const;
    // Pictures of `width` x `height` were admitted for decoding (their
    // memory reserved by MemoryBudget::admitDecoding): they pass from now
    // on, whatever later parts take of what is left.
    void admitted(int width, int height) const;

private:
    bool countsRender() const { return sizesRender_ && !budget_->renderReserved(); }
    uint64_t pixelBytes() const;

    MemoryBudget *budget_;
    bool sizesRender_;
    // The largest picture passed, in pixels: a file's readers are opened on
    // the frames' thread and the sound's at once.
    mutable std::atomic<uint64_t> passed_{0};
};

// A picture size FFmpeg itself refuses to handle ((w + 128) x (h + 128)
// from 2^28 on): throws RenderError naming `subject`.
void checkFFmpegSize(const std::string &subject, Size size);

// The bytes of one RGBA picture of `size`.
uint64_t pictureBytes(Size size);

#endif
