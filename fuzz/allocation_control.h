// The library's allocations, as a fuzz target's host decides them: each one
// fails when it asks for more than a cap (a host short of memory) or when a
// failure has been asked for (the next allocation only).
#ifndef LORVANTESSIMA_FUZZ_ALLOCATION_CONTROL_H
#define LORVANTESSIMA_FUZZ_ALLOCATION_CONTROL_H

#include <cstddef>

void setAllocationCap(size_t bytes);
void failNextAllocation();
// Whether an allocation of `bytes` made now would fail; changes nothing.
bool allocationWouldFail(size_t bytes);
// Back to no cap and no pending failure.
void resetAllocationControl();

#endif
