/*
 * Turns RGB frames into palette indices by error diffusion. The constructor sizes the buffers and
 * lists, for each coarse cell of RGB space, the entries that could win there, so that nearest()
 * searches that list rather than the whole palette. map() shares out bands of rows among threads,
 * and mapBand() diffuses one band and records its input and indices for the next call to compare
 * with. Each map() thus depends on the one before, and two must not overlap on one object.
 */
#include "output/palette_dither.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

constexpr int kCellShift = 3;  // cells of 8 levels a channel
constexpr int kCellBits = 8 - kCellShift;
constexpr int kCells = 1 << (3 * kCellBits);
constexpr int kCellMask = (1 << kCellBits) - 1;
// Rows a band: enough that the error lost at its top edge does not show,
// few enough that a frame has bands for every thread.
constexpr int kBandRows = 32;

int clampChannel(int v)
{
    return std::clamp(v, 0, 255);
}

}  // namespace

// errors_ is sized from threads_ and rowErrors_, so both must stay declared before it in the
// class. More threads than bands would find no work: 100 rows make 4 bands, so at most 4 threads.
PaletteDither::PaletteDither(const std::vector<uint32_t> &palette, Size size, int threads)
    : size_(size),
      threads_(std::clamp(threads, 1, (size.height + kBandRows - 1) / kBandRows)),
      lastRgb_(static_cast<size_t>(size.width) * size.height * 3),
      lastIndex_(static_cast<size_t>(size.width) * size.height),
      rowErrors_(static_cast<size_t>(size.width + 2) * 3),
      errors_(rowErrors_ * 2 * static_cast<size_t>(threads_))
{
    for (size_t i = 0; i < palette.size(); ++i)
        colours_.push_back(Entry{int(palette[i] >> 16 & 0xff), int(palette[i] >> 8 & 0xff), int(palette[i] & 0xff),
                                 static_cast<int>(i)});
    listCandidates();
}

uint64_t PaletteDither::bytesFor(Size size, int threads)
{
    const uint64_t pixels = static_cast<uint64_t>(size.width) * size.height;
    // Four bytes a pixel are the last frame's RGB and index; each cell counts a start offset and,
    // at worst, all 256 entries as candidates.
    return pixels * 4 + 2 * static_cast<uint64_t>(std::max(threads, 1)) * (size.width + 2) * 3 * 4 + kCells * (4 + 256);
}

// An entry can be the nearest (or one of equals) to a colour of a cell
// only if the least distance from it to the cell is at most the greatest
// distance from the cell to the entry nearest to all of it.
void PaletteDither::listCandidates()
{
    cellStart_.assign(kCells + 1, 0);
    std::vector<int> least(colours_.size());
    for (int cell = 0; cell < kCells; ++cell) {
        const int lo[3] = {(cell >> (2 * kCellBits)) << kCellShift, (cell >> kCellBits & kCellMask) << kCellShift,
                          (cell & kCellMask) << kCellShift};
        int bound = 1 << 30;
        for (size_t i = 0; i < colours_.size(); ++i) {
            const int v[3] = {colours_[i].r, colours_[i].g, colours_[i].b};
            int nearestPart = 0, farthestPart = 0;
            for (int c = 0; c < 3; ++c) {
                const int hi = lo[c] + (1 << kCellShift) - 1;
                // Per channel, the gap to the cell and the reach to its far side: for a cell of 8
                // to 15, a value of 20 gives below = 5 and far = 12.
                const int below = v[c] < lo[c] ? lo[c] - v[c] : v[c] > hi ? v[c] - hi : 0;
                const int far = std::max(std::abs(v[c] - lo[c]), std::abs(v[c] - hi));
                nearestPart += below * below;
                farthestPart += far * far;
            }
            least[i] = nearestPart;
            bound = std::min(bound, farthestPart);
        }
        for (size_t i = 0; i < colours_.size(); ++i)
            if (least[i] <= bound)
                candidates_.push_back(static_cast<uint8_t>(i));
        cellStart_[cell + 1] = static_cast<uint32_t>(candidates_.size());
    }
}

// The nearest colour: squared distance in RGB, the lowest index of equals.
int PaletteDither::nearest(int r, int g, int b) const
{
    const int cell = (r >> kCellShift) << (2 * kCellBits) | (g >> kCellShift) << kCellBits | (b >> kCellShift);
    int best = 0, bestDistance = 1 << 30;
    for (uint32_t i = cellStart_[cell]; i < cellStart_[cell + 1]; ++i) {  // in index order
        const Entry &e = colours_[candidates_[i]];
        const int dr = e.r - r, dg = e.g - g, db = e.b - b;
        const int d = dr * dr + dg * dg + db * db;
        // Strictly less, with candidates in rising index order, keeps the lowest index on a tie.
        if (d < bestDistance) {
            bestDistance = d;
            best = e.index;
        }
    }
    return best;
}

void PaletteDither::map(const uint8_t *rgb, ptrdiff_t rgbStride, uint8_t *indices, ptrdiff_t indexStride)
{
    const int bands = (size_.height + kBandRows - 1) / kBandRows;
    // Threads take the next band as they finish one. Which thread gets a band cannot change the
    // result, since bands touch separate rows and each thread has its own error rows.
    std::atomic<int> nextBand{0};
    auto work = [&](int thread) {
        int32_t *errors = errors_.data() + rowErrors_ * 2 * static_cast<size_t>(thread);
        for (int band; (band = nextBand.fetch_add(1)) < bands;)
            mapBand(band * kBandRows, std::min(size_.height, (band + 1) * kBandRows), rgb, rgbStride, indices,
                    indexStride, errors);
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads_; ++t)
        helpers.emplace_back(work, t);
    // The calling thread works as thread 0, so one thread starts no helpers.
    work(0);
    for (std::thread &helper : helpers)
        helper.join();
    // Only after the joins, because every band reads this flag.
    firstFrame_ = false;
}

void PaletteDither::mapBand(int y0, int y1, const uint8_t *rgb, ptrdiff_t rgbStride, uint8_t *indices,
                            ptrdiff_t indexStride, int32_t *errors)
{
    const int w = size_.width;
    std::fill(errors, errors + rowErrors_, 0);  // nothing from above the band
    for (int y = y0; y < y1; ++y) {
        const uint8_t *in = rgb + y * rgbStride;
        uint8_t *out = indices + y * indexStride;
        uint8_t *lastRgb = lastRgb_.data() + static_cast<size_t>(y) * w * 3;
        uint8_t *lastIndex = lastIndex_.data() + static_cast<size_t>(y) * w;
        // The two error rows swap roles by parity within the band: what was written as below is
        // read as here one row later.
        int32_t *here = errors + rowErrors_ * ((y - y0) & 1) + 3;  // pixel x at here[3 * x]
        int32_t *below = errors + rowErrors_ * ((y - y0 + 1) & 1) + 3;
        // Clears the errors used up two rows ago, margins included, before this row adds its own.
        std::fill(below - 3, below + 3 * (w + 1), 0);
        for (int x = 0; x < w; ++x) {
            int value[3];
            // For example, a sum of 70 adds 4 to the channel and -70 takes 4 off.
            for (int c = 0; c < 3; ++c)  // (e + 8) >> 4 rounds the errors, the same for either sign
                value[c] = clampChannel(in[3 * x + c] + ((here[3 * x + c] + 8) >> 4));
            // Compares the input colours, not the values with error added, which can differ even
            // in a still area.
            const bool still = !firstFrame_ && in[3 * x] == lastRgb[3 * x] && in[3 * x + 1] == lastRgb[3 * x + 1] &&
                               in[3 * x + 2] == lastRgb[3 * x + 2];
            const int index = still ? lastIndex[x] : nearest(value[0], value[1], value[2]);
            out[x] = static_cast<uint8_t>(index);
            lastIndex[x] = static_cast<uint8_t>(index);
            const Entry &chosen = colours_[index];
            // Measured from the clamped value, so what clamping cut off is not carried on.
            const int error[3] = {value[0] - chosen.r, value[1] - chosen.g, value[2] - chosen.b};
            for (int c = 0; c < 3; ++c) {
                // The weights 7, 3, 5 and 1 add up to the 16 divided out above. At the row's ends
                // the shares for x = -1 and x = w land in the margins, which no pixel reads.
                here[3 * (x + 1) + c] += error[c] * 7;
                below[3 * (x - 1) + c] += error[c] * 3;
                below[3 * x + c] += error[c] * 5;
                below[3 * (x + 1) + c] += error[c];
                lastRgb[3 * x + c] = in[3 * x + c];
            }
        }
    }
}
