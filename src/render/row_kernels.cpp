#include "row_kernels.h"

#if defined(LORVANTESSIMA_HAS_ROW_AVX2)
#include <cpuid.h>
#endif

RowKernels baselineRowKernels()
{
    RowKernels k;
#if defined(LORVANTESSIMA_HAS_MERGE_SSE2)
    k.name = "SSE2";
    k.mergeRow = mergeCurtainRow_SSE2;
#elif defined(LORVANTESSIMA_HAS_MERGE_NEON)
    k.name = "NEON";
    k.mergeRow = mergeCurtainRow_NEON;
#elif defined(LORVANTESSIMA_HAS_MERGE_WASM128)
    k.name = "WASM128";
    k.mergeRow = mergeCurtainRow_WASM128;
#else
    k.name = "C";
    k.mergeRow = mergeCurtainRow_C;
#endif
#if defined(LORVANTESSIMA_HAS_STREAM_LINES)
    k.streamMergeLines = streamMergeLines_SSE2;
    k.streamCopyLines = streamCopyLines_SSE2;
#endif
    return k;
}

#if defined(LORVANTESSIMA_HAS_ROW_AVX2)
RowKernels avx2RowKernels()
{
    RowKernels k;
    k.name = "AVX2";
    k.mergeRow = mergeCurtainRow_AVX2;
    k.streamMergeLines = streamMergeLines_AVX2;
    k.streamCopyLines = streamCopyLines_AVX2;
    return k;
}

bool processorRunsAvx2()
{
    // The processor must have AVX and XSAVE enabled by the system (leaf 1,
    // ECX bits 28 and 27), the system must save the XMM and YMM halves of
    // the registers on a task switch (XCR0 bits 1 and 2), and the processor
    // must have AVX2 (leaf 7, EBX bit 5).
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    const unsigned osxsave = 1u << 27, avx = 1u << 28;
    if ((ecx & (osxsave | avx)) != (osxsave | avx))
        return false;
    unsigned xcr0Low, xcr0High;
    __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));  // xgetbv needs no -mxsave this way
    if ((xcr0Low & 6u) != 6u)
        return false;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    return (ebx & (1u << 5)) != 0;
}
#endif

RowKernels rowKernelsForThisProcessor()
{
#if defined(LORVANTESSIMA_HAS_ROW_AVX2)
    if (processorRunsAvx2())
        return avx2RowKernels();
#endif
    return baselineRowKernels();
}
