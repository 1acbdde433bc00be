#include "curtain_model.h"

#include <cstring>

uint8_t modelBlendByte(uint8_t frameByte, uint8_t curtainByte, uint8_t weight)
{
    const double a = weight;
    const double b = 255.0 - a;
    const double s = curtainByte / 255.0;
    const double f = frameByte / 255.0;
    const double v = a * s + b * f;
    return static_cast<uint8_t>(static_cast<int>(v));
}

Pixel modelBlend(Pixel background, Pixel curtain, uint8_t weight)
{
    Pixel p = background;
    for (int k = 0; k < 3; ++k)
        p.b[k] = modelBlendByte(background.b[k], curtain.b[k], weight);
    return p;
}

int32_t modelOpening(double time, double duration, int32_t width)
{
    double q = time / duration;
    q *= width;
    q *= 0.5;
    return static_cast<int32_t>(q);
}

namespace {

const uint8_t kWeights[] = {51, 102, 153, 204};

uint8_t weightAt(int32_t distance)
{
    return distance >= 5 ? 255 : kWeights[distance - 1];
}

}  // namespace

std::vector<uint8_t> modelFrame(const Picture &curtains, const Picture &background,
                                int32_t opening)
{
    const int32_t w = background.width(), h = background.height();
    const int32_t centre = w / 2;
    const int32_t step = curtains.stride() / 4 * 4;
    std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 4);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t *curtainRow = curtains.top() + static_cast<ptrdiff_t>(y) * step;
        for (int32_t x = 0; x < w; ++x) {
            Pixel p = background.at(x, y);
            // Input 0's column k moves to k - opening (left half) or k + opening (right half).
            int32_t source = -1;
            if (x + opening < centre)
                source = x + opening;
            else if (x - opening > centre)
                source = x - opening;
            if (source >= 0) {
                const int32_t distance =
                    source < centre ? centre - source : source - centre;
                Pixel c;
                std::memcpy(c.b, curtainRow + 4 * source, 4);
                p = modelBlend(p, c, weightAt(distance));
            }
            std::memcpy(&frame[(static_cast<size_t>(y) * w + x) * 4], p.b, 4);
        }
    }
    return frame;
}
