// The processor-specific loops of the fast composition, as one set per
// instruction set. The set is chosen per instance when it opens, from the
// processor it runs on, and travels with each frame's job: the library
// keeps no choice of its own between calls.
#ifndef LORVANTESSIMA_ROW_KERNELS_H
#define LORVANTESSIMA_ROW_KERNELS_H

#include <cstddef>
#include <cstdint>

#include "merge_curtain_row.h"

struct RowKernels {
    const char *name;
    // Full-weight pixels with ordinary stores (mergeCurtainRow_*).
    void (*mergeRow)(uint8_t *frame, const uint8_t *curtain, const uint8_t *background, size_t pixels);
#if defined(LORVANTESSIMA_HAS_STREAM_LINES)
    // Whole 64-byte lines with non-temporal stores (streamMergeLines_*,
    // streamCopyLines_*).
    void (*streamMergeLines)(uint8_t *line, const uint8_t *curtain, const uint8_t *background, size_t lines,
                             const uint8_t *curtainEnd, const uint8_t *curtainNext);
    void (*streamCopyLines)(uint8_t *line, const uint8_t *background, size_t lines, const uint8_t *next,
                            size_t nextLines);
#endif
};

// The set every processor the build targets runs: SSE2 on x86 (the
// x86-64 baseline, and what 32-bit x86 requires), NEON on ARM, SIMD128 in
// WebAssembly built with it, else the plain loops.
RowKernels baselineRowKernels();

#if defined(LORVANTESSIMA_HAS_ROW_AVX2)
// 32 bytes at a time: for processors with AVX2 whose system saves the
// 256-bit registers.
RowKernels avx2RowKernels();
// Asks the processor (cpuid, xgetbv) each time; the caller keeps the answer.
bool processorRunsAvx2();
#endif

// The fastest set this processor runs.
RowKernels rowKernelsForThisProcessor();

#endif
