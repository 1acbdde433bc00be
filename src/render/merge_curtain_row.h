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

// The best twin the build targets; chosen at compile time, no run-time probe.
inline void mergeCurtainRow(uint8_t *frame, const uint8_t *curtain, const uint8_t *background,
                            size_t pixels)
{
#if defined(LORVANTESSIMA_HAS_MERGE_SSE2)
    mergeCurtainRow_SSE2(frame, curtain, background, pixels);
#elif defined(LORVANTESSIMA_HAS_MERGE_NEON)
    mergeCurtainRow_NEON(frame, curtain, background, pixels);
#elif defined(LORVANTESSIMA_HAS_MERGE_WASM128)
    mergeCurtainRow_WASM128(frame, curtain, background, pixels);
#else
    mergeCurtainRow_C(frame, curtain, background, pixels);
#endif
}

#endif
