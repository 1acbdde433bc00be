/*
 * Checks picture sizes as numbers: one stated in advance, one read from a PNG's header bytes, and
 * the size of each frame a decoder asks memory for. install() routes those requests to allocate(),
 * which either notes the size and fails or passes the request on to FFmpeg's default allocator;
 * refused() then tells the caller what was turned down.
 */
#include "input/picture_limits.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <iterator>

#include "support/render_error.h"

void checkDecodable(const DecoderAllowance &allowance, const std::string &file, int width, int height)
{
    // Negative sizes pass as unknown too: the casts to unsigned below would turn them into huge
    // ones.
    if (width <= 0 || height <= 0)
        return;
    if (av_image_check_size2(static_cast<unsigned>(width), static_cast<unsigned>(height), INT64_MAX,
                             AV_PIX_FMT_NONE, 0, nullptr) < 0)
        throw RenderError(file, "is " + std::to_string(width) + "x" + std::to_string(height) +
                                    ", larger than FFmpeg decodes: (width + 128) x (height + 128) stays below 2^28");
    allowance.checkDecodedSize(file, width, height);
}

Size pngStatedSize(const uint8_t *header, size_t length)
{
    // The signature's 8 bytes, then the length (13) and type of the IHDR chunk, which comes first
    // in a PNG: 16 bytes, so the width starts at 16 and the height at 20.
    static const uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    if (length < 24 || !std::equal(std::begin(kSignature), std::end(kSignature), header))
        return Size{0, 0};
    const auto number = [&](size_t at) {
        // Big-endian: 00 00 07 80 gives 1920. Each byte is widened before its shift, as a byte
        // from 0x80 up shifted by 24 would overflow an int.
        return uint32_t(header[at]) << 24 | uint32_t(header[at + 1]) << 16 | uint32_t(header[at + 2]) << 8 |
               uint32_t(header[at + 3]);
    };
    const uint32_t width = number(16), height = number(20);
    // PNG's own limit is 2^31 - 1 a side.
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        return Size{0, 0};
    return Size{static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

void PictureLimit::install(AVCodecContext &decoder)
{
    // allocate() is static and finds its limit through `opaque`, so nothing else may use that
    // field of this decoder.
    decoder.opaque = this;
    decoder.get_buffer2 = allocate;
}

Size PictureLimit::refused() const
{
    const uint64_t size = refused_;
    return Size{static_cast<int32_t>(size >> 32), static_cast<int32_t>(size & 0xffffffffu)};
}

// Called on any of the decoder's threads.
int PictureLimit::allocate(AVCodecContext *decoder, AVFrame *frame, int flags)
{
    PictureLimit &limit = *static_cast<PictureLimit *>(decoder->opaque);
    if (frame->width > 0 && frame->height > 0 &&
        uint64_t(frame->width) * uint64_t(frame->height) > limit.maxPixels_) {
        // Both sides go in one atomic store, so refused() never pairs the width of one picture
        // with the height of another.
        limit.refused_ = uint64_t(frame->width) << 32 | uint64_t(frame->height);
        return AVERROR(ERANGE);
    }
    return avcodec_default_get_buffer2(decoder, frame, flags);
}
