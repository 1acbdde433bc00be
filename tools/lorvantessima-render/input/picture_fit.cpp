/*
 * Lays a decoded frame into the output picture in one pass of arithmetic and one of pixels.
 * fitFrame decides in shown pixels which part is kept and where it lands, translates that part
 * back to stored pixels, has the scaler crop and resize it there, and turns it last with
 * placeTurned. displaySize supplies the shown size that all of this is measured in. Nothing is
 * kept here between calls; the conversion context that is reused from frame to frame lives in the
 * scaler passed in.
 */
#include "input/picture_fit.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

#include "support/ffmpeg_ptr.h"
#include "support/render_error.h"

namespace {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

int rounded(double v)
{
    return static_cast<int>(std::lround(v));
}

}  // namespace

void placeTurned(const Picture &source, int turns, Picture &out, int x, int y)
{
    // For odd turns the written area is h wide and w high. With a 3x2 source and one turn, pixel
    // (0, 0) goes to (1, 0) and pixel (2, 1) to (0, 2), so the top left corner ends up at the top
    // right.
    const int w = source.size.width, h = source.size.height;
    for (int sy = 0; sy < h; ++sy) {
        const uint8_t *from = source.row(sy);
        for (int sx = 0; sx < w; ++sx, from += 4) {
            int dx = sx, dy = sy;
            switch (turns) {
            case 1: dx = h - 1 - sy; dy = sx; break;
            case 2: dx = w - 1 - sx; dy = h - 1 - sy; break;
            case 3: dx = sy; dy = w - 1 - sx; break;
            default: break;
            }
            std::memcpy(out.row(y + dy) + static_cast<size_t>(x + dx) * 4, from, 4);
        }
    }
}

std::optional<Fit> parseFit(const std::string &text)
{
    if (text == "pad")
        return Fit::Pad;
    if (text == "crop")
        return Fit::Crop;
    if (text == "stretch")
        return Fit::Stretch;
    return std::nullopt;
}

Size displaySize(Size stored, const FrameShape &shape)
{
    // Only the width takes up the pixel shape, before the turn swaps the sides: 720x576 with 16:15
    // pixels is shown as 768x576, or as 576x768 after a quarter turn. The product is taken as a
    // double so that it cannot overflow an int, and a very narrow picture keeps one column.
    Size shown{std::max(1, rounded(static_cast<double>(stored.width) * shape.sarNum / shape.sarDen)),
               stored.height};
    if (shape.quarterTurns % 2)
        std::swap(shown.width, shown.height);
    return shown;
}

Picture fitFrame(RgbaScaler &scaler, const AVFrame &frame, const FrameShape &shape, Size target, Fit fit,
                 const std::string &file)
{
    const Size stored{frame.width, frame.height};
    const Size shown = displaySize(stored, shape);
    // Stretch can go straight to the scaler at any target size, since the whole picture fills the
    // whole output. Pad and crop can do so only when no scaling is needed.
    if (shape.quarterTurns == 0 && shown == stored && (stored == target || fit == Fit::Stretch))
        return scaler.convert(frame, target, file);

    // Where the picture lands in the output, and which part of it (in
    // shown pixels) lands there.
    Rect place{0, 0, target.width, target.height};
    double keepW = shown.width, keepH = shown.height;
    const double scaleW = static_cast<double>(target.width) / shown.width;
    const double scaleH = static_cast<double>(target.height) / shown.height;
    if (fit == Fit::Pad) {
        // The smaller scale makes both sides fit: 1600x900 into 800x800 scales by 0.5 to 800x450,
        // placed at y = 175. The clamp keeps a very thin picture at least one pixel thick and
        // stops rounding from passing the target.
        const double scale = std::min(scaleW, scaleH);
        place.w = std::clamp(rounded(shown.width * scale), 1, target.width);
        place.h = std::clamp(rounded(shown.height * scale), 1, target.height);
        place.x = (target.width - place.w) / 2;
        place.y = (target.height - place.h) / 2;
    } else if (fit == Fit::Crop) {
        // The larger scale covers both sides: 1600x900 into 900x900 scales by 1 and keeps the
        // middle 900x900. The minimum stops a division's rounding error from keeping more than
        // there is.
        const double scale = std::max(scaleW, scaleH);
        keepW = std::min<double>(shown.width, target.width / scale);
        keepH = std::min<double>(shown.height, target.height / scale);
    }

    // The kept part in stored pixels: undo the turn, then the pixel shape.
    double cropW = shape.quarterTurns % 2 ? keepH : keepW;
    double cropH = shape.quarterTurns % 2 ? keepW : keepH;
    // The stored width alone carries the pixel shape. For 720x576 with 16:15 pixels cropped to a
    // square, 576 shown columns are 540 stored ones, which leaves 90 to cut on each side.
    cropW = cropW * shape.sarDen / shape.sarNum;
    const int cw = std::clamp(rounded(cropW), 1, stored.width), ch = std::clamp(rounded(cropH), 1, stored.height);
    // Centred; when the remainder is odd, the extra column or row is cut on the right or at the
    // bottom.
    const int left = (stored.width - cw) / 2, top = (stored.height - ch) / 2;

    // The clone shares the pixels but has crop fields of its own, so the caller's frame stays as
    // it was for others that use it.
    const FramePtr kept(av_frame_clone(&frame));
    if (!kept)
        throw RenderError(file, "out of memory");
    kept->crop_left = static_cast<size_t>(left);
    kept->crop_right = static_cast<size_t>(stored.width - cw - left);
    kept->crop_top = static_cast<size_t>(top);
    kept->crop_bottom = static_cast<size_t>(stored.height - ch - top);
    // Moves the data pointers and shrinks the size without copying pixels. Without the flag FFmpeg
    // may cut less on the left to keep the pointers aligned, and the kept part would sit off
    // centre.
    if (av_frame_apply_cropping(kept.get(), AV_FRAME_CROP_UNALIGNED) < 0)
        throw RenderError(file, "cannot crop its frames");

    // Scaling comes before the turn, so for odd turns the sides of the place are swapped here, and
    // the scaled picture still lies as it was stored until placeTurned moves it.
    const Size scaled = shape.quarterTurns % 2 ? Size{place.h, place.w} : Size{place.w, place.h};
    const Picture upright = scaler.convert(*kept, scaled, file);
    Picture out(target);
    // Sets the alpha of the whole output, bars included; the picture's own pixels are written over
    // it afterwards.
    for (size_t i = 3; i < out.bytes.size(); i += 4)
        out.bytes[i] = 255;
    placeTurned(upright, shape.quarterTurns, out, place.x, place.y);
    return out;
}
