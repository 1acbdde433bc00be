/*
 * Computes reference frames by plain per-pixel arithmetic. modelOpening turns a time into how many
 * columns each curtain half has moved; modelFrame then shifts the halves apart by that much and
 * blends them over the background through modelBlend. Keep the floating-point steps and their
 * order, since results are compared as exact bytes.
 */
#include "curtain_model.h"

#include <cstring>

uint8_t modelBlendByte(uint8_t frameByte, uint8_t curtainByte, uint8_t weight)
{
    const double a = weight;
    const double b = 255.0 - a;
    const double s = curtainByte / 255.0;
    const double f = frameByte / 255.0;
    const double v = a * s + b * f;
    // Truncated, not rounded: frame 1 under curtain 0 at weight 51 gives 204 / 255 = 0.8, so 0.
    return static_cast<uint8_t>(static_cast<int>(v));
}

Pixel modelBlend(Pixel background, Pixel curtain, uint8_t weight)
{
    // Starting from the background keeps its alpha; the curtain's alpha is never used.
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
    const int32_t centre = width / 2;
    // Negated so that NaN, as from 0 / 0, also lands here. Both bounds come before the cast, which
    // is undefined for values outside int32_t. Width 641 at a quarter gives 80.125, so 80.
    if (!(q > 0.0))
        return 0;
    if (q >= centre)
        return centre;
    return static_cast<int32_t>(q);
}

namespace {

const uint8_t kWeights[] = {51, 102, 153, 204};

// Distance must be at least 1. modelFrame keeps to that, as it never picks the centre column as a
// source.
uint8_t weightAt(int32_t distance)
{
    return distance >= 5 ? 255 : kWeights[distance - 1];
}

}  // namespace

std::vector<uint8_t> modelFrame(ModelInput curtains, ModelInput background, int32_t width,
                                int32_t height, int32_t opening)
{
    const int32_t centre = width / 2;
    const ptrdiff_t curtainStep = curtains.stride / 4 * 4;
    std::vector<uint8_t> frame(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int32_t y = 0; y < height && width > 0; ++y) {
        const uint8_t *curtainRow = curtains.top + static_cast<ptrdiff_t>(y) * curtainStep;
        const uint8_t *backgroundRow =
            background.top + static_cast<ptrdiff_t>(y) * background.stride;
        for (int32_t x = 0; x < width; ++x) {
            Pixel p;
            std::memcpy(p.b, backgroundRow + 4 * x, 4);
            // Input 0's column k moves to k - opening (left half) or k + opening (right half).
            int32_t source = -1;
            // Width 10, opening 2: columns 0 to 2 show sources 2 to 4, columns 8 and 9 show 6 and
            // 7, and 3 to 7 stay background.
            if (x + opening < centre)
                source = x + opening;
            else if (x - opening > centre)
                source = x - opening;
            if (source >= 0) {
                // Measured in the source picture, so the soft edge travels with the curtain.
                const int32_t distance = source < centre ? centre - source : source - centre;
                Pixel c;
                std::memcpy(c.b, curtainRow + 4 * source, 4);
                p = modelBlend(p, c, weightAt(distance));
            }
            std::memcpy(&frame[(static_cast<size_t>(y) * width + x) * 4], p.b, 4);
        }
    }
    return frame;
}

std::vector<uint8_t> modelFrame(const Picture &curtains, const Picture &background,
                                int32_t opening)
{
    return modelFrame({curtains.top(), curtains.stride()}, {background.top(), background.stride()},
                      background.width(), background.height(), opening);
}
