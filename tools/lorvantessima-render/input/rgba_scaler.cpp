/*
 * Converts frames with libswscale, above all into RGBA pictures of a wanted size.
 * RgbaScaler::convert copies a frame that already fits; else it reuses or rebuilds its context,
 * sets the colour matrix and range for the frame at hand, and scales straight into the new
 * picture's memory through a wrapping AVFrame. The context is state changed by each such call, so
 * one scaler must not serve two threads at once.
 */
#include "input/rgba_scaler.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

#include "input/colour_tags.h"
#include "support/render_error.h"
#include "support/usable_cpus.h"

namespace {

// Slices on threads pay from a megapixel on.
constexpr int64_t kThreadedPixels = int64_t(1) << 20;
constexpr int kConversionThreads = 8;

// The free callback for wrapped memory does nothing, as the bytes belong to the caller. Passing
// null instead would make FFmpeg free them itself.
void keepMemory(void *, uint8_t *) {}

}  // namespace

int withoutRange(int format, bool &fullRange)
{
    // True for the cases listed and undone in the default. A false result says only that the
    // format implies no full range: the frame's own color_range may still state it.
    fullRange = true;
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default: fullRange = false; return format;
    }
}

SwsContextPtr newConverter(Size from, int fromPixels, Size to, int toPixels, int flags, const char *dither)
{
    SwsContextPtr converter(sws_alloc_context());
    if (!converter)
        return nullptr;
    SwsContext *c = converter.get();
    // sws_init_context reads these options, so they are all set before it.
    av_opt_set_int(c, "srcw", from.width, 0);
    av_opt_set_int(c, "srch", from.height, 0);
    av_opt_set_int(c, "src_format", fromPixels, 0);
    av_opt_set_int(c, "dstw", to.width, 0);
    av_opt_set_int(c, "dsth", to.height, 0);
    av_opt_set_int(c, "dst_format", toPixels, 0);
    av_opt_set_int(c, "sws_flags", flags, 0);
    if (dither)
        av_opt_set(c, "sws_dither", dither, 0);
    // The larger of the two pictures decides: 1920x1080 down to 640x360 counts 2073600 pixels and
    // gets threads, 1280x720 down to the same counts 921600 and gets one.
    const int64_t pixels = std::max(int64_t(from.width) * from.height, int64_t(to.width) * to.height);
    av_opt_set_int(c, "threads", pixels >= kThreadedPixels ? std::min(kConversionThreads, poolThreads()) : 1, 0);
    if (sws_init_context(c, nullptr, nullptr) < 0)
        return nullptr;
    return converter;
}

void convertFrame(SwsContext &converter, const AVFrame &source, AVFrame &target, const std::string &subject)
{
    if (sws_scale_frame(&converter, &target, &source) < 0)
        throw RenderError(subject, "cannot convert a frame");
}

FramePtr wrapPicture(const Picture &picture, Size size, const std::string &subject)
{
    return wrapRows(picture.bytes.data(), picture.stride(), size, subject);
}

FramePtr wrapRows(const uint8_t *rows, int32_t stride, Size size, const std::string &subject)
{
    FramePtr frame(av_frame_alloc());
    if (!frame)
        throw RenderError(subject, "out of memory");
    // AVFrame has no pointer to const, and the same wrapper serves as source or target. Only rows
    // the caller may write to can be used as a target.
    uint8_t *bytes = const_cast<uint8_t *>(rows);
    // With a buffer set, a new reference to the frame shares the rows; without one av_frame_ref
    // would copy them, and output written to the copy would not reach the picture. The rows must
    // outlive the frame and its references.
    frame->buf[0] = av_buffer_create(bytes, static_cast<size_t>(stride) * static_cast<size_t>(size.height), keepMemory,
                                     nullptr, 0);
    if (!frame->buf[0])
        throw RenderError(subject, "out of memory");
    frame->data[0] = bytes;
    frame->linesize[0] = stride;
    frame->format = AV_PIX_FMT_RGBA;
    frame->width = size.width;
    frame->height = size.height;
    return frame;
}

Picture RgbaScaler::convert(const AVFrame &frame, Size target, const std::string &file)
{
    Picture out(target);
    const AVPixelFormat format = static_cast<AVPixelFormat>(frame.format);

    // Already what the filter takes: copied as it is, byte for byte.
    if (format == AV_PIX_FMT_RGBA && frame.width == target.width && frame.height == target.height) {
        // Row by row, because linesize may include padding after the pixels, or be negative for a
        // picture stored bottom up. Widening `y` first keeps the product from overflowing an int.
        for (int32_t y = 0; y < target.height; ++y)
            std::memcpy(out.row(y), frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0],
                        static_cast<size_t>(out.stride()));
        return out;
    }

    bool fullRange = false;
    // The context is compared and made by the plain twin, so yuvj420p and yuv420p frames of one
    // size share it; the range is set apart, below.
    const AVPixelFormat source = static_cast<AVPixelFormat>(withoutRange(format, fullRange));
    fullRange = fullRange || frame.color_range == AVCOL_RANGE_JPEG;
    // The context is kept while the frames keep their size and format.
    if (!context_ || frame.width != fromWidth_ || frame.height != fromHeight_ || source != fromPixels_ ||
        target != to_) {
        context_ = newConverter(Size{frame.width, frame.height}, source, target, AV_PIX_FMT_RGBA,
                                SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT);
        // Recorded even when no context could be made: the null context_ alone makes the next call
        // try again.
        fromWidth_ = frame.width;
        fromHeight_ = frame.height;
        fromPixels_ = source;
        to_ = target;
    }
    if (!context_) {
        const char *name = av_get_pix_fmt_name(format);
        throw RenderError(file, std::string("cannot convert its pixel format ") +
                                    (name ? name : "(unknown)"));
    }
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(source);
    // RGB needs no matrix, and grey formats have fewer than three components.
    const bool isYuv = descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB) && descriptor->nb_components >= 3;
    if (isYuv) {
        const int *coefficients = sws_getCoefficients(swsColourSpace(frame.colorspace));
        // Set on every YUV frame, since matrix and range can change while size and format, which
        // decide on reuse, stay the same. The output is full range (1); 0 and the two 1 << 16
        // leave brightness, contrast and saturation as they are.
        sws_setColorspaceDetails(context_.get(), coefficients, fullRange ? 1 : 0, coefficients, 1, 0,
                                 1 << 16, 1 << 16);
    }
    // The frame as the plain twin of its format, as the context was made for.
    const FramePtr input(av_frame_clone(&frame));
    const FramePtr output = wrapPicture(out, target, file);
    if (!input || !output)
        throw RenderError(file, "out of memory");
    // Only the clone is relabelled: it shares the pixels, but the caller's const frame keeps its
    // own format field.
    input->format = source;
    if (sws_scale_frame(context_.get(), output.get(), input.get()) < 0)
        throw RenderError(file, "cannot convert its frames");
    return out;
}
