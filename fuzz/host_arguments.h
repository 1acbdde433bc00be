// Arguments a careless or hostile host passes, read off a fuzz input.
#ifndef LORVANTESSIMA_FUZZ_HOST_ARGUMENTS_H
#define LORVANTESSIMA_FUZZ_HOST_ARGUMENTS_H

#include <cstdint>
#include <string>

#include "fuzz_input.h"

// A parameter value text: small sizes mostly (they keep frames fast), texts
// at the edges of the grammar and of the sizes, any double, raw bytes.
std::string valueText(FuzzInput &in);

// A time: 0, the duration and fractions of it, just below 0, -0.0, NaN,
// infinities, +-1e308 and any double.
double timeFor(FuzzInput &in, double duration);

// A row stride for a picture `width` pixels wide: packed, padded (odd
// paddings included), negative, zero, shorter than a row, or huge.
int32_t strideFor(FuzzInput &in, int32_t width);

#endif
