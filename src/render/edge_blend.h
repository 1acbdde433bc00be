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

// Channel k (0..2) of the pixel blendPixel leaves of `background` under
// `curtain` at the edge weight of `distance` (1..4).
inline uint8_t blendEdgeChannel(const uint8_t *curtain, const uint8_t *background, int32_t distance, int k)
{
    const int r = static_cast<int>(kEdgeProducts.row[distance - 1][curtain[k]] +
                                   kEdgeProducts.row[4 - distance][background[k]]);
    return static_cast<uint8_t>(r > 255 ? 255 : r);  // never above 255; kept as blendPixel has it
}

// Writes `frame` as blendPixel would leave `background` under `curtain` at
// the edge weight of `distance` (1..4); byte 3 comes from `background`.
// The three pixels may not overlap.
inline void blendEdgePixel(uint8_t *frame, const uint8_t *curtain, const uint8_t *background,
                           int32_t distance)
{
    for (int k = 0; k < 3; ++k)
        frame[k] = blendEdgeChannel(curtain, background, distance, k);
    frame[3] = background[3];
}

// The same pixel as a 32-bit word that holds byte k in bits 8k to 8k + 7:
// stored on a little-endian processor, its bytes are the pixel's. Built in
// a register, it spares a store and reload of four single bytes.
inline uint32_t blendEdgePixelWord(const uint8_t *curtain, const uint8_t *background, int32_t distance)
{
    return uint32_t(blendEdgeChannel(curtain, background, distance, 0)) |
           uint32_t(blendEdgeChannel(curtain, background, distance, 1)) << 8 |
           uint32_t(blendEdgeChannel(curtain, background, distance, 2)) << 16 |
           uint32_t(background[3]) << 24;
}

#endif
