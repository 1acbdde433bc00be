// Full-weight curtain pixels: at weight 255 the blend gives the curtain byte
// exactly, so such a pixel is bytes 0-2 of input 0 with byte 3 of input 1.
#ifndef LORVANTESSIMA_MERGE_CURTAIN_ROW_H
#define LORVANTESSIMA_MERGE_CURTAIN_ROW_H

#include <cstddef>
#include <cstdint>

// frame[i] = bytes 0-2 of curtain[i], byte 3 of background[i], for `pixels`
// consecutive pixels. The destination overlaps neither source. No address
// needs any alignment. Every twin reads and writes only the bytes of those
// pixels and gives the same bytes as the plain _C one.
void mergeCurtainRow_C(uint8_t *frame, const uint8_t *curtain, const uint8_t *background,
                       size_t pixels);
#if defined(__SSE2__)
#define LORVANTESSIMA_HAS_MERGE_SSE2 1
void mergeCurtainRow_SSE2(uint8_t *frame, const uint8_t *curtain, const uint8_t *background,
                          size_t pixels);
#endif
#if defined(__ARM_NEON)
#define LORVANTESSIMA_HAS_MERGE_NEON 1
void mergeCurtainRow_NEON(uint8_t *frame, const uint8_t *curtain, const uint8_t *background,
                          size_t pixels);
#endif
#if defined(__wasm_simd128__)
#define LORVANTESSIMA_HAS_MERGE_WASM128 1
void mergeCurtainRow_WASM128(uint8_t *frame, const uint8_t *curtain, const uint8_t *background,
                             size_t pixels);
#endif
// x86-64 builds compile the AVX2 twins in a file of their own with -mavx2
// (LORVANTESSIMA_HAS_ROW_AVX2 comes from the build); the rest of the
// library runs on any x86-64 processor, and an instance takes these only
// where the processor has AVX2 (row_kernels.h).
#if defined(LORVANTESSIMA_HAS_ROW_AVX2)
void mergeCurtainRow_AVX2(uint8_t *frame, const uint8_t *curtain, const uint8_t *background,
                          size_t pixels);
#endif

// The non-temporal loops of the frame stream (frame_stream.h), x86 only:
// `lines` whole 64-byte lines of the frame from `line` on, which must be
// 64-byte aligned; the sources take any alignment. Merge: as
// mergeCurtainRow_C, 16 pixels a line. Copy: the background's bytes as they
// are. They leave ordering the stores to the caller's fence.
//
// Both prefetch what the frame reads next, so that the processor's own
// prefetcher, which follows each input only while it is read, does not
// start over after every pause or jump. The merge kernels prefetch
// kPrefetchAhead bytes ahead in both inputs; in the curtain, what lies
// ahead from `curtainEnd` on, where the row's curtain pixels end, is taken
// from `curtainNext` on instead, where the next row's begin (the columns
// between are never read). The copy kernels prefetch line after line from
// `next`, for at most `nextLines` lines: the start of the next row's
// curtain, which the frame reads after a pause of the copy's length and
// the rest of the row. A prefetch reads nothing the frame depends on and
// never faults, so neither needs to stay inside the pictures.
#if defined(__SSE2__)
#define LORVANTESSIMA_HAS_STREAM_LINES 1
constexpr size_t kPrefetchAhead = 4096;  // of 2, 4 and 8 KiB the fastest at 3840 x 2160
void streamMergeLines_SSE2(uint8_t *line, const uint8_t *curtain, const uint8_t *background,
                           size_t lines, const uint8_t *curtainEnd, const uint8_t *curtainNext);
void streamCopyLines_SSE2(uint8_t *line, const uint8_t *background, size_t lines, const uint8_t *next,
                          size_t nextLines);
#endif
#if defined(LORVANTESSIMA_HAS_ROW_AVX2)
void streamMergeLines_AVX2(uint8_t *line, const uint8_t *curtain, const uint8_t *background,
                           size_t lines, const uint8_t *curtainEnd, const uint8_t *curtainNext);
void streamCopyLines_AVX2(uint8_t *line, const uint8_t *background, size_t lines, const uint8_t *next,
                          size_t nextLines);
#endif

#endif
