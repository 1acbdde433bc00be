/*
 * Merges and copies rows sixteen bytes at a time with SSE2, in two families. The row merge uses
 * ordinary stores, takes a row of whatever length and hands fewer than four pixels to the plain
 * loop. The stream loops work on whole 64-byte lines with non-temporal stores, while prefetching
 * what the frame reads next. Both merges take their pixels from mergeFourSSE2, so they give the
 * same bytes for the same input.
 */
#include "merge_curtain_row.h"

#if defined(LORVANTESSIMA_HAS_MERGE_SSE2)
#include "merge_pixels_sse2.h"

namespace {

inline void storeFour(uint8_t *frame, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(frame), v);
}

// The stream instruction faults unless the address is 16-byte aligned, which the 64-byte alignment
// of `line` guarantees at offsets 0, 16, 32 and 48.
inline void streamFour(uint8_t *frame, __m128i v)
{
    _mm_stream_si128(reinterpret_cast<__m128i *>(frame), v);
}

// Addresses to prefetch are integers: they may lie beyond the pictures.
inline void prefetch(uintptr_t address)
{
    _mm_prefetch(reinterpret_cast<const char *>(address), _MM_HINT_T0);
}

}  // namespace

void mergeCurtainRow_SSE2(uint8_t *frame, const uint8_t *curtain, const uint8_t *background,
                          size_t pixels)
{
    if (pixels < 4) {
        mergeCurtainRow_C(frame, curtain, background, pixels);
        return;
    }
    const __m128i colour = colourMaskSSE2();
    // The first four pixels unaligned, then on from the frame's next 16-byte
    // boundary (when the frame is pixel-aligned, as the frame buffer is), and
    // the last four again unaligned; overlapped pixels are written twice with
    // the same bytes, since the frame overlaps neither source.
    storeFour(frame, mergeFourSSE2(curtain, background, colour));
    const uintptr_t misalign = reinterpret_cast<uintptr_t>(frame) & 15;
    // With misalign 4 this gives 12 / 4 = 3: pixel 3 starts at byte 12, on the boundary, and
    // pixels 0-2 are already written. An address that isn't a multiple of 4 never reaches a
    // boundary in whole pixels, so it goes on at 4.
    size_t i = (misalign % 4 == 0) ? ((16 - misalign) & 15) / 4 : 4;
    if (i == 0)
        i = 4;
    for (; i + 8 <= pixels; i += 8) {
        const __m128i lo = mergeFourSSE2(curtain + 4 * i, background + 4 * i, colour);
        const __m128i hi = mergeFourSSE2(curtain + 4 * i + 16, background + 4 * i + 16, colour);
        storeFour(frame + 4 * i, lo);
        storeFour(frame + 4 * i + 16, hi);
    }
    if (i + 4 <= pixels) {
        storeFour(frame + 4 * i, mergeFourSSE2(curtain + 4 * i, background + 4 * i, colour));
        i += 4;
    }
    // One to three pixels are left. For 6 pixels on an aligned frame, i is 4 and last is 2, so
    // pixels 2-5 are written; last can't wrap, as pixels is at least 4 here.
    if (i < pixels) {
        const size_t last = pixels - 4;
        storeFour(frame + 4 * last, mergeFourSSE2(curtain + 4 * last, background + 4 * last, colour));
    }
}

void streamMergeLines_SSE2(uint8_t *line, const uint8_t *curtain, const uint8_t *background,
                           size_t lines, const uint8_t *curtainEnd, const uint8_t *curtainNext)
{
    const uintptr_t end = reinterpret_cast<uintptr_t>(curtainEnd);
    // Added to an address at or past the row's end, this keeps its distance: end + 128 becomes
    // curtainNext + 128. Unsigned wraparound makes it work for a curtainNext below end too.
    const uintptr_t jump = reinterpret_cast<uintptr_t>(curtainNext) - end;  // modulo 2^N
    const __m128i colour = colourMaskSSE2();
    for (size_t n = 0; n < lines; ++n, line += 64, curtain += 64, background += 64) {
        const uintptr_t curtainAhead = reinterpret_cast<uintptr_t>(curtain) + kPrefetchAhead;
        prefetch(curtainAhead < end ? curtainAhead : curtainAhead + jump);
        prefetch(reinterpret_cast<uintptr_t>(background) + kPrefetchAhead);
        const __m128i v0 = mergeFourSSE2(curtain, background, colour);
        const __m128i v1 = mergeFourSSE2(curtain + 16, background + 16, colour);
        const __m128i v2 = mergeFourSSE2(curtain + 32, background + 32, colour);
        const __m128i v3 = mergeFourSSE2(curtain + 48, background + 48, colour);
        // The four stores fill one whole 64-byte line in ascending order, so write combining can
        // send it to memory in one piece.
        streamFour(line, v0);
        streamFour(line + 16, v1);
        streamFour(line + 32, v2);
        streamFour(line + 48, v3);
    }
}

void streamCopyLines_SSE2(uint8_t *line, const uint8_t *background, size_t lines, const uint8_t *next,
                          size_t nextLines)
{
    uintptr_t ahead = reinterpret_cast<uintptr_t>(next);
    for (size_t n = 0; n < lines; ++n, line += 64, background += 64) {
        // When nextLines exceeds lines, only the first `lines` of them are prefetched, one per
        // copied line.
        if (n < nextLines) {
            prefetch(ahead);
            ahead += 64;
        }
        const __m128i v0 = loadFourSSE2(background);
        const __m128i v1 = loadFourSSE2(background + 16);
        const __m128i v2 = loadFourSSE2(background + 32);
        const __m128i v3 = loadFourSSE2(background + 48);
        streamFour(line, v0);
        streamFour(line + 16, v1);
        streamFour(line + 32, v2);
        streamFour(line + 48, v3);
    }
}

#endif
