// The instance record behind a filter handle.
#ifndef LORVANTESSIMA_INFO_STORE_H
#define LORVANTESSIMA_INFO_STORE_H

#include <cstddef>
#include <cstdint>

#include "../render/row_kernels.h"

struct InfoStore {
    const uint8_t *inputPixels[2];  // borrowed from the host, never written
    int32_t inputStride[2];         // bytes, as the host gave them
    int32_t width;                  // -1 until set
    int32_t height;                 // -1 until set
    uint8_t *frameBuffer;           // null while closed
    double duration;                // -1.0 until set
    char lastError[512];            // zero-terminated; empty until the first failure

    // Bookkeeping the frame path checks before it touches any memory.
    int32_t inputWidth[2];          // dimensions each input was registered at
    int32_t inputHeight[2];
    size_t framePixels;             // pixels the buffer holds, from its open
    RowKernels rowKernels;          // the loops for this processor, chosen at the open
};

// Replaces the error text with `message` (truncated to fit, always terminated).
void writeLastError(InfoStore &store, const char *message);

#endif
