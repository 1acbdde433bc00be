// The AVX2 twins, the one file compiled with -mavx2. Everything it defines
// beside the twins themselves lies in the unnamed namespace, and it
// includes no header with inline functions of the library: an inline
// function compiled here would hold AVX instructions, and the linker could
// keep that copy for callers on processors without them
// (library.avx2_contained checks both).

#include "merge_curtain_row.h"

#if defined(LORVANTESSIMA_HAS_ROW_AVX2) && defined(__AVX2__)
#include <immintrin.h>

namespace {

// x86 is little-endian: byte 3 of a pixel is the top byte of its 32-bit lane.
inline __m256i colourMaskAVX2()
{
    return _mm256_set1_epi32(0x00FFFFFF);
}

inline __m256i loadEightAVX2(const uint8_t *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

// vpblendvb takes each byte from its second operand where the mask byte's
// top bit is set: bytes 0-2 of every pixel from the curtain. One operation
// where and, and-not and or are three.
inline __m256i mergeEightAVX2(const uint8_t *curtain, const uint8_t *background, __m256i colour)
{
    return _mm256_blendv_epi8(loadEightAVX2(background), loadEightAVX2(curtain), colour);
}

inline void storeEightAVX2(uint8_t *frame, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(frame), v);
}

inline void streamEightAVX2(uint8_t *frame, __m256i v)
{
    _mm256_stream_si256(reinterpret_cast<__m256i *>(frame), v);
}

// Addresses to prefetch are integers: they may lie beyond the pictures.
inline void prefetchAVX2(uintptr_t address)
{
    _mm_prefetch(reinterpret_cast<const char *>(address), _MM_HINT_T0);
}

// Four pixels, for rows of four to seven.
inline void mergeFourAVX2(uint8_t *frame, const uint8_t *curtain, const uint8_t *background)
{
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(curtain));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(background));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(frame),
                     _mm_or_si128(_mm_and_si128(colour, c), _mm_andnot_si128(colour, b)));
}

// Of `lines` lines of the curtain from `curtain` on, how many have their
// prefetch, kPrefetchAhead bytes ahead, before `curtainEnd`.
size_t linesPrefetchingInRowAVX2(const uint8_t *curtain, size_t lines, const uint8_t *curtainEnd)
{
    const uintptr_t left = reinterpret_cast<uintptr_t>(curtainEnd) - reinterpret_cast<uintptr_t>(curtain);
    if (left <= kPrefetchAhead)
        return 0;
    const size_t prefetchingInRow = (left - kPrefetchAhead + 63) / 64;
    return prefetchingInRow < lines ? prefetchingInRow : lines;
}

// One 64-byte line of full-weight pixels, streamed, with the prefetch of
// both inputs for a later line.
inline void mergeLineAVX2(uint8_t *line, const uint8_t *curtain, const uint8_t *background, uintptr_t curtainAhead,
                          __m256i colour)
{
    prefetchAVX2(curtainAhead);
    prefetchAVX2(reinterpret_cast<uintptr_t>(background) + kPrefetchAhead);
    const __m256i lo = mergeEightAVX2(curtain, background, colour);
    const __m256i hi = mergeEightAVX2(curtain + 32, background + 32, colour);
    streamEightAVX2(line, lo);
    streamEightAVX2(line + 32, hi);
}

}  // namespace

void mergeCurtainRow_AVX2(uint8_t *frame, const uint8_t *curtain, const uint8_t *background,
                          size_t pixels)
{
    if (pixels < 4) {
        mergeCurtainRow_C(frame, curtain, background, pixels);
        return;
    }
    if (pixels < 8) {  // the first four and the last four, overlapped
        mergeFourAVX2(frame, curtain, background);
        const size_t last = pixels - 4;
        mergeFourAVX2(frame + 4 * last, curtain + 4 * last, background + 4 * last);
        return;
    }
    const __m256i colour = colourMaskAVX2();
    // The first eight pixels unaligned, then on from the frame's next
    // 32-byte boundary (when the frame is pixel-aligned, as the frame buffer
    // is), and the last eight again unaligned; overlapped pixels are written
    // twice with the same bytes, since the frame overlaps neither source.
    storeEightAVX2(frame, mergeEightAVX2(curtain, background, colour));
    const uintptr_t misalign = reinterpret_cast<uintptr_t>(frame) & 31;
    size_t i = (misalign % 4 == 0) ? ((32 - misalign) & 31) / 4 : 8;
    if (i == 0)
        i = 8;
    for (; i + 16 <= pixels; i += 16) {
        const __m256i lo = mergeEightAVX2(curtain + 4 * i, background + 4 * i, colour);
        const __m256i hi = mergeEightAVX2(curtain + 4 * i + 32, background + 4 * i + 32, colour);
        storeEightAVX2(frame + 4 * i, lo);
        storeEightAVX2(frame + 4 * i + 32, hi);
    }
    if (i + 8 <= pixels) {
        storeEightAVX2(frame + 4 * i, mergeEightAVX2(curtain + 4 * i, background + 4 * i, colour));
        i += 8;
    }
    if (i < pixels) {
        const size_t last = pixels - 8;
        storeEightAVX2(frame + 4 * last, mergeEightAVX2(curtain + 4 * last, background + 4 * last, colour));
    }
}

void streamMergeLines_AVX2(uint8_t *line, const uint8_t *curtain, const uint8_t *background,
                           size_t lines, const uint8_t *curtainEnd, const uint8_t *curtainNext)
{
    const __m256i colour = colourMaskAVX2();
    // Two loops instead of a choice per line: the lines whose curtain
    // prefetch still falls in the row, then those whose prefetch has jumped
    // to the next row's curtain. At 3840 x 2160 a line takes about ten
    // cycles, and the choice cost a frame at a quarter of the duration
    // about a tenth of memcpy's time (both loops side by side in one
    // process). The SSE2 loop keeps its choice: split the same way, it
    // lost as much at time 0 as it gained between.
    const size_t inRow = linesPrefetchingInRowAVX2(curtain, lines, curtainEnd);
    uintptr_t curtainAhead = reinterpret_cast<uintptr_t>(curtain) + kPrefetchAhead;
    size_t n = 0;
    for (; n < inRow; ++n, curtainAhead += 64)
        mergeLineAVX2(line + 64 * n, curtain + 64 * n, background + 64 * n, curtainAhead, colour);
    curtainAhead += reinterpret_cast<uintptr_t>(curtainNext) - reinterpret_cast<uintptr_t>(curtainEnd);  // modulo 2^N
    for (; n < lines; ++n, curtainAhead += 64)
        mergeLineAVX2(line + 64 * n, curtain + 64 * n, background + 64 * n, curtainAhead, colour);
}

void streamCopyLines_AVX2(uint8_t *line, const uint8_t *background, size_t lines, const uint8_t *next,
                          size_t nextLines)
{
    uintptr_t ahead = reinterpret_cast<uintptr_t>(next);
    for (size_t n = 0; n < lines; ++n, line += 64, background += 64) {
        if (n < nextLines) {
            prefetchAVX2(ahead);
            ahead += 64;
        }
        const __m256i lo = loadEightAVX2(background);
        const __m256i hi = loadEightAVX2(background + 32);
        streamEightAVX2(line, lo);
        streamEightAVX2(line + 32, hi);
    }
}

#endif
