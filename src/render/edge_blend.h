// The soft inner edge of a curtain, blended through tables instead of
// divisions.
#ifndef LORVANTESSIMA_EDGE_BLEND_H
#define LORVANTESSIMA_EDGE_BLEND_H

#include <cstdint>

// The four soft weights are 51 x n for distance n = 1..4, and the background
// share 255 - 51 n is 51 x (5 - n): both sides draw from the same four rows.
// Entry [n - 1][x] is (51 n) x (x / 255.0), the very double blendPixel forms
// for a byte x at weight 51 n (the compiler rounds each constant operation
// exactly as the processor does).
struct EdgeProducts {
    double row[4][256];
};

constexpr EdgeProducts makeEdgeProducts()
{
    EdgeProducts t{};
    for (int n = 1; n <= 4; ++n)
        for (int x = 0; x < 256; ++x)
            t.row[n - 1][x] = static_cast<double>(51 * n) * (static_cast<double>(x) / 255.0);
    return t;
}

inline constexpr EdgeProducts kEdgeProducts = makeEdgeProducts();

// Writes `frame` as blendPixel would leave `background` under `curtain` at
// the edge weight of `distance` (1..4); byte 3 comes from `background`.
// The three pixels may not overlap.
inline void blendEdgePixel(uint8_t *frame, const uint8_t *curtain, const uint8_t *background,
                           int32_t distance)
{
    const double *curtainShare = kEdgeProducts.row[distance - 1];
    const double *backgroundShare = kEdgeProducts.row[4 - distance];
    for (int k = 0; k < 3; ++k) {
        const int r = static_cast<int>(curtainShare[curtain[k]] + backgroundShare[background[k]]);
        frame[k] = static_cast<uint8_t>(r > 255 ? 255 : r);  // never above 255; kept as blendPixel has it
    }
    frame[3] = background[3];
}

#endif
