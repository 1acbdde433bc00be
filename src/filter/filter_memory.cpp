#include "filter_memory.h"

#include <cstdlib>

#ifdef LORVANTESSIMA_ALLOCATION_HOOK
// Test builds only: the test decides which allocations fail.
extern "C" int lorvantessimaAllocationFails(size_t bytes);
#endif

void *allocateZeroed(size_t bytes)
{
#ifdef LORVANTESSIMA_ALLOCATION_HOOK
    if (lorvantessimaAllocationFails(bytes))
        return nullptr;
#endif
    return std::calloc(1, bytes);
}

void releaseMemory(void *block)
{
    std::free(block);
}
