#include "output/palette_dither.h"

#include <algorithm>

namespace {

constexpr int kCacheBits = 16;
constexpr uint32_t kNoKey = 0xffffffff;

int clampChannel(int v)
{
    return std::clamp(v, 0, 255);
}

}  // namespace

PaletteDither::PaletteDither(const std::vector<uint32_t> &palette, Size size)
    : size_(size),
      lastRgb_(static_cast<size_t>(size.width) * size.height * 3),
      lastIndex_(static_cast<size_t>(size.width) * size.height),
      cacheKey_(size_t(1) << kCacheBits, kNoKey),
      cacheIndex_(size_t(1) << kCacheBits)
{
    for (size_t i = 0; i < palette.size(); ++i)
        byGreen_.push_back(Entry{int(palette[i] >> 16 & 0xff), int(palette[i] >> 8 & 0xff), int(palette[i] & 0xff),
                                 static_cast<int>(i)});
    colours_ = byGreen_;
    std::sort(byGreen_.begin(), byGreen_.end(), [](const Entry &a, const Entry &b) {
        return a.g != b.g ? a.g < b.g : a.index < b.index;
    });
    for (auto &row : errors_)
        row.assign(static_cast<size_t>(size.width + 2) * 3, 0);
}

uint64_t PaletteDither::bytesFor(Size size)
{
    const uint64_t pixels = static_cast<uint64_t>(size.width) * size.height;
    return pixels * 4 + static_cast<uint64_t>(size.width + 2) * 3 * 4 * 2 + (uint64_t(1) << kCacheBits) * 5;
}

// The nearest colour (squared distance in RGB; the lowest index of equals),
// searching out from the entries of the nearest green until green alone
// is farther than the best found.
int PaletteDither::search(int r, int g, int b) const
{
    const auto start = std::lower_bound(byGreen_.begin(), byGreen_.end(), g,
                                        [](const Entry &e, int green) { return e.g < green; });
    int best = -1, bestDistance = 1 << 30;
    auto consider = [&](const Entry &e) {
        const int dr = e.r - r, dg = e.g - g, db = e.b - b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance || (d == bestDistance && e.index < best)) {
            bestDistance = d;
            best = e.index;
        }
    };
    for (auto up = start; up != byGreen_.end(); ++up) {
        const int dg = up->g - g;
        if (dg * dg > bestDistance)
            break;
        consider(*up);
    }
    for (auto down = start; down != byGreen_.begin();) {
        --down;
        const int dg = g - down->g;
        if (dg * dg > bestDistance)
            break;
        consider(*down);
    }
    return best;
}

int PaletteDither::nearest(int r, int g, int b)
{
    const uint32_t key = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    const uint32_t slot = (key * 2654435761u) >> (32 - kCacheBits);
    if (cacheKey_[slot] != key) {
        cacheKey_[slot] = key;
        cacheIndex_[slot] = static_cast<uint8_t>(search(r, g, b));
    }
    return cacheIndex_[slot];
}

void PaletteDither::map(const uint8_t *rgb, ptrdiff_t rgbStride, uint8_t *indices, ptrdiff_t indexStride)
{
    const int w = size_.width;
    std::fill(errors_[0].begin(), errors_[0].end(), 0);
    for (int y = 0; y < size_.height; ++y) {
        const uint8_t *in = rgb + y * rgbStride;
        uint8_t *out = indices + y * indexStride;
        uint8_t *lastRgb = lastRgb_.data() + static_cast<size_t>(y) * w * 3;
        uint8_t *lastIndex = lastIndex_.data() + static_cast<size_t>(y) * w;
        int32_t *here = errors_[y & 1].data() + 3;  // pixel x at here[3 * x]
        int32_t *below = errors_[(y + 1) & 1].data() + 3;
        std::fill(below - 3, below + 3 * (w + 1), 0);
        for (int x = 0; x < w; ++x) {
            int value[3];
            for (int c = 0; c < 3; ++c) {
                // Errors are kept times 16; (e + 8) >> 4 rounds them, the same for either sign.
                value[c] = clampChannel(in[3 * x + c] + ((here[3 * x + c] + 8) >> 4));
            }
            const bool still = !first_ && in[3 * x] == lastRgb[3 * x] && in[3 * x + 1] == lastRgb[3 * x + 1] &&
                               in[3 * x + 2] == lastRgb[3 * x + 2];
            const int index = still ? lastIndex[x] : nearest(value[0], value[1], value[2]);
            out[x] = static_cast<uint8_t>(index);
            lastIndex[x] = static_cast<uint8_t>(index);
            const Entry &chosen = colours_[index];
            for (int c = 0; c < 3; ++c) {
                const int error = value[c] - (c == 0 ? chosen.r : c == 1 ? chosen.g : chosen.b);
                here[3 * (x + 1) + c] += error * 7;
                below[3 * (x - 1) + c] += error * 3;
                below[3 * x + c] += error * 5;
                below[3 * (x + 1) + c] += error;
                lastRgb[3 * x + c] = in[3 * x + c];
            }
        }
    }
    first_ = false;
}
