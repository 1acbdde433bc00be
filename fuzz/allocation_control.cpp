/*
 * Keeps a byte cap and a one-shot failure flag in globals; each query from the library checks both
 * and spends the flag, even when the cap alone would have refused the request.
 */
#include "allocation_control.h"

#include <limits>

namespace {

size_t cap = std::numeric_limits<size_t>::max();
bool failNext = false;

}  // namespace

void setAllocationCap(size_t bytes)
{
    cap = bytes;
}

void failNextAllocation()
{
    failNext = true;
}

bool allocationWouldFail(size_t bytes)
{
    return failNext || bytes > cap;
}

void resetAllocationControl()
{
    cap = std::numeric_limits<size_t>::max();
    failNext = false;
}

// The library's test build asks this before every allocation.
extern "C" int lorvantessimaAllocationFails(size_t bytes)
{
    const bool fails = allocationWouldFail(bytes);
    failNext = false;
    return fails ? 1 : 0;
}
