#include "blend_pixel.h"

void blendPixel(uint8_t *framePixel, const uint8_t *curtainPixel, uint8_t weight)
{
    const double a = weight;
    const double b = 255.0 - a;
    for (int k = 0; k < 3; ++k) {
        const double s = curtainPixel[k] / 255.0;
        const double f = framePixel[k] / 255.0;
        const double v = (a * s) + (b * f);
        const int r = static_cast<int>(v);
        // v never exceeds 255.0 (a + b is 255 and each share is at most its
        // weight), so the limit never changes a value; it is part of the
        // blend's definition and stays.
        framePixel[k] = static_cast<uint8_t>(r > 255 ? 255 : r);
    }
}
