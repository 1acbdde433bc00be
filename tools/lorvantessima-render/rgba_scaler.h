// Decoded frames of any pixel format and size to pictures in the filter's
// byte order, at the render size.
#ifndef LORVANTESSIMA_RENDER_RGBA_SCALER_H
#define LORVANTESSIMA_RENDER_RGBA_SCALER_H

#include <string>

#include "ffmpeg_ptr.h"
#include "picture.h"

class RgbaScaler {
public:

    // `file` names the input in messages.
    Picture convert(const AVFrame &frame, Size target, const std::string &file);

private:
    SwsContextPtr context_;
};

#endif
