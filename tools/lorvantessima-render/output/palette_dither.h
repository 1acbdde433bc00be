// Frames of packed RGB to a palette's indices, with Floyd-Steinberg error
// diffusion in raster order, so that gradients keep their shape. A pixel
// whose colour is exactly the one it had in the frame before keeps the
// index it had, passing on the error that index leaves: still areas stay
// the same from frame to frame (no crawling dither, and nothing for the
// GIF to store again), while the error around them still diffuses.
// The frame is diffused in bands of rows, each starting without error from
// above, so that bands run on several threads at once; the bands are the
// same however many threads there are. Integer arithmetic: the same
// indices from the same frames on every build, with any number of threads.
#ifndef LORVANTESSIMA_RENDER_PALETTE_DITHER_H
#define LORVANTESSIMA_RENDER_PALETTE_DITHER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/rgba_picture.h"

class PaletteDither {
public:
    // `palette`: 1 to 256 colours, 0xRRGGBB; bands of rows on up to `threads` threads.
    PaletteDither(const std::vector<uint32_t> &palette, Size size, int threads = 1);
    // The bytes it holds for a frame of `size`, for the memory budget.
    static uint64_t bytesFor(Size size, int threads);

    // One frame, in order; `indices` takes one byte a pixel.
    void map(const uint8_t *rgb, ptrdiff_t rgbStride, uint8_t *indices, ptrdiff_t indexStride);

private:
    struct Entry {
        int r, g, b, index;
    };
    void listCandidates();
    int nearest(int r, int g, int b) const;
    // Rows [y0, y1), with `errors` for two rows of the thread's own.
    void mapBand(int y0, int y1, const uint8_t *rgb, ptrdiff_t rgbStride, uint8_t *indices, ptrdiff_t indexStride,
                 int32_t *errors);

    std::vector<Entry> colours_;  // by index
    // For each cell of 8 x 8 x 8 colours, the entries that can be the
    // nearest to some colour in it: [cellStart_[cell], cellStart_[cell + 1]) of candidates_.
    std::vector<uint32_t> cellStart_;
    std::vector<uint8_t> candidates_;
    Size size_;
    int threads_;
    std::vector<uint8_t> lastRgb_;    // the frame before, and
    std::vector<uint8_t> lastIndex_;  // its indices
    bool firstFrame_ = true;
    // Errors times 16 for a row and the next, a pixel of margin each side:
    // two rows for each thread.
    size_t rowErrors_;
    std::vector<int32_t> errors_;
};

#endif
