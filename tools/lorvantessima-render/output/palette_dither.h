// Frames of packed RGB to a palette's indices, with Floyd-Steinberg error
// diffusion in raster order, so that gradients keep their shape. A pixel
// whose colour is exactly the one it had in the frame before keeps the
// index it had, passing on the error that index leaves: still areas stay
// the same from frame to frame (no crawling dither, and nothing for the
// GIF to store again), while the error around them still diffuses.
// Integer arithmetic: the same indices from the same frames on every build.
#ifndef LORVANTESSIMA_RENDER_PALETTE_DITHER_H
#define LORVANTESSIMA_RENDER_PALETTE_DITHER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compose/picture.h"

class PaletteDither {
public:
    // `palette`: 1 to 256 colours, 0xRRGGBB.
    PaletteDither(const std::vector<uint32_t> &palette, Size size);
    // The bytes it holds for a frame of `size`, for the memory budget.
    static uint64_t bytesFor(Size size);

    // One frame, in order; `indices` takes one byte a pixel.
    void map(const uint8_t *rgb, ptrdiff_t rgbStride, uint8_t *indices, ptrdiff_t indexStride);

private:
    int nearest(int r, int g, int b);
    int search(int r, int g, int b) const;

    struct Entry {
        int r, g, b, index;
    };
    std::vector<Entry> colours_;  // by index
    std::vector<Entry> byGreen_;  // the palette sorted by green, for a search that stops early
    Size size_;
    std::vector<uint8_t> lastRgb_;    // the frame before, and
    std::vector<uint8_t> lastIndex_;  // its indices
    bool first_ = true;
    // Errors times 16 for this row and the next, a pixel of margin each side.
    std::vector<int32_t> errors_[2];
    // Recently found colours: a flat area asks the same colour again and again.
    std::vector<uint32_t> cacheKey_;
    std::vector<uint8_t> cacheIndex_;
};

#endif
