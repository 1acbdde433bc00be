// The pictures an input may decode: no larger than FFmpeg handles, nor
// than the memory budget leaves. Sizes are checked as numbers, where the
// container states them before anything is decoded, and else where a
// decoder asks for a picture's memory, before it is allocated.
#ifndef LORVANTESSIMA_RENDER_PICTURE_LIMITS_H
#define LORVANTESSIMA_RENDER_PICTURE_LIMITS_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/rgba_picture.h"
#include "support/memory_budget.h"

struct AVCodecContext;

// Throws RenderError naming `file` when pictures of `width` x `height`
// are more than FFmpeg decodes or than `allowance` leaves for decoding
// them; a size not known (0) passes.
void checkDecodable(const DecoderAllowance &allowance, const std::string &file, int width, int height);

// The size a PNG's header (its first 24 bytes) states, or 0x0 where they
// are not a PNG's. FFmpeg's demuxer states no size for a picture, and its
// decoder refuses one too large as invalid data: this names the size.
Size pngStatedSize(const uint8_t *header, size_t length);

// A decoder's allocations of pictures, held to at most `maxPixels`: a
// larger picture is refused instead of allocated, and its size kept.
class PictureLimit {
public:
    explicit PictureLimit(uint64_t maxPixels) : maxPixels_(maxPixels) {}
    PictureLimit(const PictureLimit &) = delete;
    PictureLimit &operator=(const PictureLimit &) = delete;

    // Before avcodec_open2; the limit outlives the decoder.
    void install(AVCodecContext &decoder);
    // The last picture refused (as the decoder allocates it: its coded
    // size), or 0x0.
    Size refused() const;

private:
    static int allocate(AVCodecContext *decoder, struct AVFrame *frame, int flags);

    uint64_t maxPixels_;
    std::atomic<uint64_t> refused_{0};  // width << 32 | height: set on the decoder's threads
};

#endif
