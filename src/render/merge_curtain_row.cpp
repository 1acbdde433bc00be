#include "merge_curtain_row.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)

// x86 is little-endian: byte 3 of a pixel is the top byte of its 32-bit lane.
inline __m128i mergeFour(const uint8_t *curtain, const uint8_t *background, __m128i colour)
{
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(curtain));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(background));
    return _mm_or_si128(_mm_and_si128(colour, c), _mm_andnot_si128(colour, b));
}

inline void storeFour(uint8_t *frame, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(frame), v);
}

#else

// Mask of bytes 0-2 of a pixel loaded as a 32-bit word, in either byte order.
inline uint32_t colourMask()
{
    const uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0x00};
    uint32_t m;
    std::memcpy(&m, bytes, 4);
    return m;
}

#endif

}  // namespace

void mergeCurtainRow(uint8_t *frame, const uint8_t *curtain, const uint8_t *background,
                     size_t pixels)
{
#if defined(__SSE2__)
    if (pixels < 4) {
        mergeCurtainRow_C(frame, curtain, background, pixels);
        return;
    }
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    // The first four pixels unaligned, then on from the frame's next 16-byte
    // boundary (when the frame is pixel-aligned, as the frame buffer is), and
    // the last four again unaligned; overlapped pixels are written twice with
    // the same bytes, since the frame overlaps neither source.
    storeFour(frame, mergeFour(curtain, background, colour));
    const uintptr_t misalign = reinterpret_cast<uintptr_t>(frame) & 15;
    size_t i = (misalign % 4 == 0) ? ((16 - misalign) & 15) / 4 : 4;
    if (i == 0)
        i = 4;
    for (; i + 8 <= pixels; i += 8) {
        const __m128i lo = mergeFour(curtain + 4 * i, background + 4 * i, colour);
        const __m128i hi = mergeFour(curtain + 4 * i + 16, background + 4 * i + 16, colour);
        storeFour(frame + 4 * i, lo);
        storeFour(frame + 4 * i + 16, hi);
    }
    if (i + 4 <= pixels) {
        storeFour(frame + 4 * i, mergeFour(curtain + 4 * i, background + 4 * i, colour));
        i += 4;
    }
    if (i < pixels) {
        const size_t last = pixels - 4;
        storeFour(frame + 4 * last, mergeFour(curtain + 4 * last, background + 4 * last, colour));
    }
#else
    const uint32_t colour = colourMask();
    for (size_t i = 0; i < pixels; ++i) {
        uint32_t c, b;
        std::memcpy(&c, curtain + 4 * i, 4);
        std::memcpy(&b, background + 4 * i, 4);
        const uint32_t m = (c & colour) | (b & ~colour);
        std::memcpy(frame + 4 * i, &m, 4);
    }
#endif
}
