// The full-weight merge of four (or one) pixels in an SSE2 register: bytes
// 0-2 from the curtain, byte 3 from the background. Shared by the row kernel
// and the frame stream.
#ifndef LORVANTESSIMA_MERGE_PIXELS_SSE2_H
#define LORVANTESSIMA_MERGE_PIXELS_SSE2_H

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

// x86 is little-endian: byte 3 of a pixel is the top byte of its 32-bit lane.
inline __m128i colourMaskSSE2()
{
    return _mm_set1_epi32(0x00FFFFFF);
}

inline __m128i loadFourSSE2(const uint8_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// One pixel in lane 0, the other lanes 0.
inline __m128i loadOneSSE2(const uint8_t *p)
{
    int word;
    std::memcpy(&word, p, 4);
    return _mm_cvtsi32_si128(word);
}

inline __m128i mergeSSE2(__m128i colour, __m128i curtain, __m128i background)
{
    return _mm_or_si128(_mm_and_si128(colour, curtain), _mm_andnot_si128(colour, background));
}

inline __m128i mergeFourSSE2(const uint8_t *curtain, const uint8_t *background, __m128i colour)
{
    return mergeSSE2(colour, loadFourSSE2(curtain), loadFourSSE2(background));
}

inline __m128i mergeOneSSE2(const uint8_t *curtain, const uint8_t *background, __m128i colour)
{
    return mergeSSE2(colour, loadOneSSE2(curtain), loadOneSSE2(background));
}

#endif

#endif
