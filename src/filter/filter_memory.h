// Heap memory for the record and the frame buffer.
#ifndef LORVANTESSIMA_FILTER_MEMORY_H
#define LORVANTESSIMA_FILTER_MEMORY_H

#include <cstddef>

// Zero-filled block of `bytes` (> 0), or null when none can be had.
void *allocateZeroed(size_t bytes);
void releaseMemory(void *block);

#endif
