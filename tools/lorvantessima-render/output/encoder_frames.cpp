#include "output/encoder_frames.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstring>

#include "input/picture_fit.h"
#include "support/render_error.h"

namespace {

constexpr int kScaling = SWS_BICUBIC | SWS_ACCURATE_RND;

FramePtr newFrame(int pixels, Size size, const std::string &output)
{
    FramePtr frame(av_frame_alloc());
    if (!frame)
        throw RenderError(output, "out of memory");
    frame->format = pixels;
    frame->width = size.width;
    frame->height = size.height;
    const int r = av_frame_get_buffer(frame.get(), 0);
    if (r < 0)
        throw RenderError(output, "out of memory");
    return frame;
}

// `picture` turned clockwise by `turns` quarter turns: a pure move of
// pixels, so an upright output frame goes back to the shape a turned
// clip's packets are stored in, every byte kept.
Picture turned(const Picture &picture, int turns)
{
    const int w = picture.size.width, h = picture.size.height;
    Picture out(turns % 2 ? Size{h, w} : Size{w, h});
    placeTurned(picture, turns, out, 0, 0);
    return out;
}

}  // namespace

bool passesWithoutPicture(const SourceFrame &source, const EncoderFormat &format)
{
    const AVFrame *decoded = source.decoded();
    if (!decoded || format.palette || format.turnBack != 0)
        return false;
    const Size stored{decoded->width, decoded->height};
    if (source.shape().quarterTurns != 0 || displaySize(stored, source.shape()) != stored ||
        (stored != source.target() && source.fit() != Fit::Stretch) || source.target() != format.render)
        return false;
    const Colour colour = colourOf(*decoded);
    return !colour.rgb && colour.fullRange == format.colour.fullRange &&
           swsColourSpace(colour.matrix) == swsColourSpace(format.colour.matrix);
}

EncoderFrames::EncoderFrames(const EncoderFormat &format, const std::string &output)
    : format_(format), output_(output)
{
    // RGBA frames to the encoder's pixels. A quick GIF's 3-3-2 palette is
    // dithered so that gradients keep their shape; an ordered dither stays
    // put from frame to frame, so unchanged areas cost nothing (error
    // diffusion shimmers, and made files 2.5 times as large). A GIF with a
    // palette of its own takes RGB, quantised in output/palette_gif.
    fromRgba_ = newConverter(format.encoded, AV_PIX_FMT_RGBA, format.encoded, format.pixels, kScaling,
                             format.pixels == AV_PIX_FMT_RGB8 ? "bayer" : nullptr);
    if (!fromRgba_)
        throw RenderError(output, "cannot convert frames for the encoder");
    SwsContext *converter = fromRgba_.get();
    if (!format.palette) {
        const int *matrix = sws_getCoefficients(swsColourSpace(format.colour.matrix));
        sws_setColorspaceDetails(converter, matrix, 1, matrix, format.colour.fullRange ? 1 : 0, 0, 1 << 16,
                                 1 << 16);
    }
}

void EncoderFrames::prepare(RenderedFrame &frame, RgbaScaler &scaler)
{
    if (!frame.picture && passesWithoutPicture(*frame.source, format_))
        frame.video = fromDecoded(*frame.source->decoded());
    else
        frame.video = fromPicture(*(frame.picture ? frame.picture : frame.source->picture(scaler)));
    frame.picture.reset();
    frame.source.reset();
}

void EncoderFrames::prepareComposed(RenderedFrame &frame, const ComposedRows &rows, RgbaScaler &scaler)
{
    if (format_.turnBack != 0) {
        FramePreparer::prepareComposed(frame, rows, scaler);
        return;
    }
    frame.video = fromRows(rows.bytes, rows.stride);
    frame.picture.reset();
    frame.source.reset();
}

FramePtr EncoderFrames::fromRows(const uint8_t *rows, int32_t stride)
{
    FramePtr out = newFrame(format_.pixels, format_.encoded, output_);
    // An odd last column or row is not read.
    convertFrame(*fromRgba_, *wrapRows(rows, stride, format_.encoded, output_), *out, output_);
    return out;
}

FramePtr EncoderFrames::fromPicture(const Picture &picture)
{
    if (format_.turnBack != 0) {
        const Picture stored = turned(picture, format_.turnBack);
        return fromRows(stored.bytes.data(), stored.stride());
    }
    return fromRows(picture.bytes.data(), picture.stride());
}

FramePtr EncoderFrames::fromDecoded(const AVFrame &decoded)
{
    bool fullRange = false;  // the frame's range is its tag's, already the output's
    const AVPixelFormat pixels = static_cast<AVPixelFormat>(withoutRange(decoded.format, fullRange));
    FramePtr out;
    if (pixels == format_.pixels && decoded.width == format_.render.width &&
        decoded.height == format_.render.height) {
        // The decoder's own buffers, and none of what the decoder said of
        // the frame: a picture type or field order would steer the encoder.
        out.reset(av_frame_alloc());
        if (!out || av_frame_ref(out.get(), &decoded) < 0)
            throw RenderError(output_, "out of memory");
        while (out->nb_side_data > 0)
            av_frame_remove_side_data(out.get(), out->side_data[0]->type);
        av_dict_free(&out->metadata);
        out->format = pixels;
        out->pict_type = AV_PICTURE_TYPE_NONE;
        out->key_frame = 0;
        out->interlaced_frame = 0;
        out->top_field_first = 0;
        out->repeat_pict = 0;
        out->sample_aspect_ratio = AVRational{0, 1};
    } else {
        fromYuv_.reset(sws_getCachedContext(fromYuv_.release(), decoded.width, decoded.height, pixels,
                                            format_.render.width, format_.render.height,
                                            static_cast<AVPixelFormat>(format_.pixels), kScaling, nullptr,
                                            nullptr, nullptr));
        if (!fromYuv_) {
            const char *name = av_get_pix_fmt_name(pixels);
            throw RenderError(output_, std::string("cannot convert frames of ") + (name ? name : "(unknown)") +
                                           " for the encoder");
        }
        const int *matrix = sws_getCoefficients(swsColourSpace(format_.colour.matrix));
        const int range = format_.colour.fullRange ? 1 : 0;
        sws_setColorspaceDetails(fromYuv_.get(), matrix, range, matrix, range, 0, 1 << 16, 1 << 16);
        out = newFrame(format_.pixels, format_.render, output_);
        sws_scale(fromYuv_.get(), decoded.data, decoded.linesize, 0, decoded.height, out->data, out->linesize);
    }
    // An odd last column or row is left out, as from a picture.
    out->width = format_.encoded.width;
    out->height = format_.encoded.height;
    out->color_range = format_.colour.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    out->colorspace = format_.colour.matrix;
    return out;
}
