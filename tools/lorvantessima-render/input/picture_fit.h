// How a decoded frame is laid into the output picture: upright as a player
// shows it (rotation, pixel aspect ratio), and fitted to the output's shape.
#ifndef LORVANTESSIMA_RENDER_PICTURE_FIT_H
#define LORVANTESSIMA_RENDER_PICTURE_FIT_H

#include <optional>
#include <string>

#include "support/rgba_picture.h"
#include "input/rgba_scaler.h"

struct AVFrame;

enum class Fit {
    Pad,      // the whole picture, its shape kept, black bars around it
    Crop,     // the output filled, its shape kept, the overhang cut off
    Stretch,  // the output filled, its shape given up
};

// "pad", "crop", "stretch".
std::optional<Fit> parseFit(const std::string &text);

struct FrameShape {
    int quarterTurns = 0;          // clockwise, 0 to 3, to stand upright
    int sarNum = 1, sarDen = 1;    // the width of a stored pixel over its height
};

// `source` turned clockwise by `turns` quarter turns (0 to 3), written at
// (x, y) of `out`, which must hold it: a pure move of pixels.
void placeTurned(const Picture &source, int turns, Picture &out, int x, int y);

// The size players show a frame of `stored` pixels at.
Size displaySize(Size stored, const FrameShape &shape);

// `frame` upright, fitted into a picture of `target` size; bars are opaque
// black. A frame already of the target's size, upright, with square pixels,
// is converted as it is (RGBA byte for byte).
Picture fitFrame(RgbaScaler &scaler, const AVFrame &frame, const FrameShape &shape, Size target, Fit fit,
                 const std::string &file);

#endif
