// Decoded frames of any pixel format and size to pictures in the filter's
// byte order, at the render size.
#ifndef LORVANTESSIMA_RENDER_RGBA_SCALER_H
#define LORVANTESSIMA_RENDER_RGBA_SCALER_H

#include <string>

#include "picture.h"

struct AVFrame;
struct SwsContext;

class RgbaScaler {
public:
    RgbaScaler() = default;
    ~RgbaScaler();
    RgbaScaler(const RgbaScaler &) = delete;
    RgbaScaler &operator=(const RgbaScaler &) = delete;

    // `file` names the input in messages.
    Picture convert(const AVFrame &frame, Size target, const std::string &file);

private:
    SwsContext *context_ = nullptr;
};

#endif
