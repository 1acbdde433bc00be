// Frames in an encoder's pixels. A clip's frame that needs no fitting, in
// YUV with the output's matrix and range, goes as it is decoded (or only
// scaled and converted in YUV where its size or pixel format differ), so
// that it keeps its colours as a plain re-encode keeps them; every other
// frame, the transition's among them, goes from its RGBA picture.
#ifndef LORVANTESSIMA_RENDER_ENCODER_FRAMES_H
#define LORVANTESSIMA_RENDER_ENCODER_FRAMES_H

#include <string>

#include "input/colour_tags.h"
#include "output/frame_sink.h"

struct EncoderFormat {
    Size render;   // the pictures' size
    Size encoded;  // the encoder's: the render size (turned back), or one less on an odd side
    int pixels;    // the encoder's AVPixelFormat
    Colour colour;
    bool palette;  // a GIF's: from RGBA pictures, never decoded frames
    int turnBack = 0;  // clockwise quarter turns from a picture to the encoder's shape
};

class EncoderFrames : public FramePreparer {
public:
    // Throws RenderError naming `output` when the conversion cannot be set up.
    EncoderFrames(const EncoderFormat &format, const std::string &output);
    // Leaves the encoder's frame in `frame.video`, and nothing else.
    void prepare(RenderedFrame &frame, RgbaScaler &scaler) override;
    // Converts the filter's rows where they are, unless they must be turned back first.
    void prepareComposed(RenderedFrame &frame, const ComposedRows &rows, RgbaScaler &scaler) override;

private:
    FramePtr fromPicture(const Picture &picture);
    FramePtr fromRows(const uint8_t *rows, int32_t stride);
    FramePtr fromDecoded(const AVFrame &decoded);

    EncoderFormat format_;
    const std::string &output_;
    SwsContextPtr fromRgba_;
    SwsContextPtr fromYuv_;
};

// True when `source` can reach an encoder of `format` without an RGBA picture.
bool passesWithoutPicture(const SourceFrame &source, const EncoderFormat &format);

#endif
