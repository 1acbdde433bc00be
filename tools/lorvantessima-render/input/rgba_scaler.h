// Decoded frames of any pixel format and size to pictures in the filter's
// byte order, at the render size.
#ifndef LORVANTESSIMA_RENDER_RGBA_SCALER_H
#define LORVANTESSIMA_RENDER_RGBA_SCALER_H

#include <string>

#include "support/ffmpeg_ptr.h"
#include "support/rgba_picture.h"

struct AVFrame;

// The full-range YUV formats FFmpeg's JPEG decoder gives (AVPixelFormats)
// as their plain twins, `fullRange` set for them.
int withoutRange(int format, bool &fullRange);

// A conversion from `from` to `to` (AVPixelFormats) with `flags`; large
// frames are converted in slices on threads of their own, which give the
// very bytes one thread gives. Null when FFmpeg cannot convert them.
SwsContextPtr newConverter(Size from, int fromPixels, Size to, int toPixels, int flags, const char *dither = nullptr);
// `source` into `target`, either of which may wrap memory it does not own.
// Errors name `subject`: the input or output the frame belongs to.
void convertFrame(SwsContext &converter, const AVFrame &source, AVFrame &target, const std::string &subject);
// An AVFrame over `picture`'s bytes, which it does not own, `size` of it.
FramePtr wrapPicture(const Picture &picture, Size size, const std::string &subject);
// The same over RGBA rows `stride` bytes apart, at least `size.height` of them.
FramePtr wrapRows(const uint8_t *rows, int32_t stride, Size size, const std::string &subject);

class RgbaScaler {
public:

    // `file` names the input in messages.
    Picture convert(const AVFrame &frame, Size target, const std::string &file);

private:
    SwsContextPtr context_;
    int fromWidth_ = 0, fromHeight_ = 0, fromPixels_ = -1;
    Size to_;
};

#endif
