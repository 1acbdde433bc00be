// The soft inner edge of a curtain, blended through tables instead of
// divisions.
#ifndef LORVANTESSIMA_EDGE_BLEND_H
#define LORVANTESSIMA_EDGE_BLEND_H

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// blendPixel's two products for channel k of a pixel at the edge weight of
// `distance`, the curtain's first, as kEdgeProducts holds them.
struct EdgeRows {
    const double *curtain, *background;
};

inline EdgeRows edgeRows(int32_t distance)
{
    return EdgeRows{kEdgeProducts.row[distance - 1], kEdgeProducts.row[4 - distance]};
}

// The sums of two channels (lane 0, lane 1), truncated to integers in lanes
// 0 and 1: addpd adds each lane with the rounding of addsd, and cvttpd2dq
// truncates each as cvttsd2si does, so the lanes hold what
// blendEdgeChannel gives.
inline __m128i edgeChannelPairSSE2(EdgeRows a, const uint8_t *curtainA, const uint8_t *backgroundA, EdgeRows b,
                                   const uint8_t *curtainB, const uint8_t *backgroundB)
{
    const __m128d s = _mm_loadh_pd(_mm_load_sd(a.curtain + *curtainA), b.curtain + *curtainB);
    const __m128d f = _mm_loadh_pd(_mm_load_sd(a.background + *backgroundA), b.background + *backgroundB);
    return _mm_cvttpd_epi32(_mm_add_pd(s, f));
}

// Four consecutive soft pixels, pixel p at the edge weight of distance
// firstDistance + p x step (each 1..4), as the four lanes blendEdgePixelWord
// gives them: the doubles of the scalar blend two lanes at a time.
inline __m128i blendEdgeFourSSE2(const uint8_t *curtain, const uint8_t *background, int32_t firstDistance,
                                 int32_t step)
{
    EdgeRows rows[4];
    for (int p = 0; p < 4; ++p)
        rows[p] = edgeRows(firstDistance + p * step);
    const uint8_t *c = curtain, *b = background;
    const auto channels01 = [&](int p) {
        return edgeChannelPairSSE2(rows[p], c + 4 * p, b + 4 * p, rows[p], c + 4 * p + 1, b + 4 * p + 1);
    };
    const auto channels2 = [&](int p) {  // channel 2 of pixels p and p + 1
        return edgeChannelPairSSE2(rows[p], c + 4 * p + 2, b + 4 * p + 2, rows[p + 1], c + 4 * p + 6, b + 4 * p + 6);
    };
    // 32-bit lanes [p0 c0, p0 c1, p1 c0, p1 c1], [p2 c0, ...], [p0 c2, p1 c2, p2 c2, p3 c2].
    const __m128i c01Low = _mm_unpacklo_epi64(channels01(0), channels01(1));
    const __m128i c01High = _mm_unpacklo_epi64(channels01(2), channels01(3));
    const __m128i c2 = _mm_unpacklo_epi64(channels2(0), channels2(2));
    // Every value lies in 0..255 (the limit of blendPixel never acts), so the
    // saturating packs change none; bytes c0 c1 of pixel p in 16-bit lane p.
    const __m128i c01 = _mm_packus_epi16(_mm_packs_epi32(c01Low, c01High), _mm_setzero_si128());
    const __m128i c2Words = _mm_unpacklo_epi8(_mm_packus_epi16(_mm_packs_epi32(c2, c2), _mm_setzero_si128()),
                                              _mm_setzero_si128());
    const __m128i colour = _mm_unpacklo_epi16(c01, c2Words);
    const __m128i byte3 = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i backgroundFour = _mm_loadu_si128(reinterpret_cast<const __m128i *>(background));
    return _mm_or_si128(colour, _mm_and_si128(byte3, backgroundFour));
}
#endif

#endif
