/*
 * Paints two pictures by formula, a stage curtain and a moonlit stage, at whatever size is asked
 * for. Each pixel's centre is turned into fractions u and v of the width and height, colours are
 * worked out as doubles on a 0 to 255 scale, and put rounds and stores them as opaque pixels.
 * Later layers blend over earlier ones, so their order matters.
 */
#include "input/embedded_default.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

uint8_t channel(double v)
{
    return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0) + 0.5);  // at most 255.5: fits
}

// Does no bounds check: x and y must lie inside the picture.
void put(Picture &p, int32_t x, int32_t y, double r, double g, double b)
{
    uint8_t *px = p.row(y) + 4 * x;
    px[0] = channel(r);
    px[1] = channel(g);
    px[2] = channel(b);
    px[3] = 255;
}

// Rises from 0 at e0 to 1 at e1, which must differ. Between 0.085 and 0.095, x = 0.09 gives t =
// 0.5 and a result of 0.5.
double smoothstep(double e0, double e1, double x)
{
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

}  // namespace

Picture embeddedCurtain(Size size)
{
    Picture p(size);
    const double w = size.width, h = size.height;
    const double folds = 14;  // across the whole width; each half keeps seven
    for (int32_t y = 0; y < size.height; ++y) {
        const double v = (y + 0.5) / h;
        for (int32_t x = 0; x < size.width; ++x) {
            const double u = (x + 0.5) / w;
            // Folds: light on the crests, deep shade in the troughs.
            const double fold = 0.5 + 0.5 * std::cos(2 * kPi * folds * u);
            // Runs from 0.35 in a trough to 1 on a crest, so red peaks near 225 at the bottom of
            // the curtain.
            double shade = 0.35 + 0.65 * std::pow(fold, 0.8);
            shade *= 0.75 + 0.25 * v;  // the top hangs in shadow
            double r = 40 + 185 * shade, g = 4 + 22 * shade, b = 12 + 30 * shade;

            // A gold fringe, scalloped with the folds.
            const double hem = 0.9 - 0.015 * std::cos(2 * kPi * folds * u);
            if (v > hem) {
                const double glint = 0.7 + 0.3 * std::sin(2 * kPi * 90 * u);
                r = 215 * glint * shade + 30;
                g = 165 * glint * shade + 20;
                b = 40 * shade;
            } else if (v > hem - 0.012) {
                r *= 0.55, g *= 0.55, b *= 0.55;
            }
            put(p, x, y, r, g, b);
        }
    }
    return p;
}

Picture embeddedStage(Size size)
{
    Picture p(size);
    const double w = size.width, h = size.height;
    const double floorTop = 0.68;
    for (int32_t y = 0; y < size.height; ++y) {
        const double v = (y + 0.5) / h;
        for (int32_t x = 0; x < size.width; ++x) {
            const double u = (x + 0.5) / w;
            double r, g, b;
            if (v < floorTop) {
                // Back wall: night blue, lighter towards the floor.
                const double t = v / floorTop;
                r = 12 + 40 * t, g = 20 + 60 * t, b = 60 + 110 * t;
                // A full moon, soft-edged, upper right.
                const double dx = (u - 0.72) * w / h, dy = v - 0.28;
                const double moon = 1 - smoothstep(0.085, 0.095, std::sqrt(dx * dx + dy * dy));
                r += (250 - r) * moon, g += (240 - g) * moon, b += (205 - b) * moon;
            } else {
                // Floor boards: warm wood, planks in perspective.
                const double depth = (v - floorTop) / (1 - floorTop);
                // The divisor grows from 0.35 at the wall to 1 at the front edge, so about 26
                // planks span the width at the back and 9 at the front.
                const double spread = (u - 0.5) / (0.35 + 0.65 * depth);
                // Subtracting the floor keeps this in 0 to 1 left of centre too: -0.45 gives 0.55.
                const double plank = spread * 9 - std::floor(spread * 9);
                const double seam = plank < 0.06 ? 0.6 : 1.0;
                const double grain = 0.92 + 0.08 * std::sin(2 * kPi * (spread * 40 + depth * 3));
                r = (120 + 70 * depth) * seam * grain;
                g = (70 + 40 * depth) * seam * grain;
                b = (35 + 15 * depth) * seam * grain;
            }
            // The spotlight on centre stage.
            const double sx = (u - 0.5) * w / h, sy = (v - 0.74) * 2.6;
            const double light = std::exp(-(sx * sx + sy * sy) / 0.06);
            r += (255 - r) * 0.55 * light, g += (235 - g) * 0.55 * light, b += (180 - b) * 0.45 * light;
            put(p, x, y, r, g, b);
        }
    }
    return p;
}
