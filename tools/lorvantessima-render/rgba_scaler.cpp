/*
 * Converts one decoded frame to an RGBA picture of the target size. A frame that already matches
 * is copied; others go through a swscale context that is kept between calls and replaced when the
 * sizes or the format change. For YUV sources the matrix and range are set again on each call,
 * before scaling, since they can differ between frames that share a context.
 */
#include "rgba_scaler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstring>

#include "colour_tags.h"
#include "render_error.h"

namespace {

// The full-range YUV formats FFmpeg's JPEG decoder gives, as their plain
// twins plus a range.
AVPixelFormat withoutRange(AVPixelFormat f, bool &fullRange)
{
    // Assumed true and taken back by the default case: YUVJ420P becomes YUV420P with true, while
    // plain YUV420P stays as it is with false.
    fullRange = true;
    switch (f) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default: fullRange = false; return f;
    }
}

}  // namespace

Picture RgbaScaler::convert(const AVFrame &frame, Size target, const std::string &file)
{
    Picture out(target);
    const AVPixelFormat format = static_cast<AVPixelFormat>(frame.format);

    // Already what the filter takes: copied as it is, byte for byte.
    if (format == AV_PIX_FMT_RGBA && frame.width == target.width && frame.height == target.height) {
        // Row by row, because linesize may include padding and so differ from the picture's
        // stride.
        for (int32_t y = 0; y < target.height; ++y)
            std::memcpy(out.row(y), frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0],
                        static_cast<size_t>(out.stride()));
        return out;
    }

    bool fullRange = false;
    const AVPixelFormat source = withoutRange(format, fullRange);
    // Full range can come from the pixel format or from the frame's own tag; either is enough.
    fullRange = fullRange || frame.color_range == AVCOL_RANGE_JPEG;
    // The cached context is reused, or freed and replaced.
    context_.reset(sws_getCachedContext(context_.release(), frame.width, frame.height, source,
                                        target.width, target.height, AV_PIX_FMT_RGBA,
                                        SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                        nullptr, nullptr, nullptr));
    // The old context was released into the call, which frees it when it cannot be reused, so a
    // null here leaves no stale pointer behind.
    if (!context_) {
        const char *name = av_get_pix_fmt_name(format);
        throw RenderError(file, std::string("cannot convert its pixel format ") +
                                    (name ? name : "(unknown)"));
    }
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(source);
    // The flag rules out RGB layouts, and the component count rules out grey with or without
    // alpha.
    const bool isYuv = descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB) && descriptor->nb_components >= 3;
    if (isYuv) {
        const int *coefficients = sws_getCoefficients(swsColourSpace(frame.colorspace));
        // Output is full range. Brightness 0 and 1 << 16, which is 1.0 in 16.16 fixed point, for
        // contrast and saturation leave the levels unadjusted.
        sws_setColorspaceDetails(context_.get(), coefficients, fullRange ? 1 : 0, coefficients, 1, 0,
                                 1 << 16, 1 << 16);
    }
    uint8_t *dst[4] = {out.bytes.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {out.stride(), 0, 0, 0};
    sws_scale(context_.get(), frame.data, frame.linesize, 0, frame.height, dst, dstStride);
    return out;
}
