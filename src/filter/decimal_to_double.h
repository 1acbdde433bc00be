// Decimal digits to the nearest double, in exact integer arithmetic: the
// conversion of builds whose C++ library has no floating-point
// std::from_chars (emscripten's), and a second one that the others check
// against theirs. No allocation, no locale, no floating-point environment.
#ifndef LORVANTESSIMA_DECIMAL_TO_DOUBLE_H
#define LORVANTESSIMA_DECIMAL_TO_DOUBLE_H

#include <cstddef>
#include <cstdint>

// The most digits and the widest decimal magnitude the conversion takes.
constexpr size_t kMaxDecimalDigits = 801;
constexpr int64_t kMaxDecimalMagnitude = 400;

// The double nearest to digits x 10^exponent (ties to even), for `count`
// ASCII digits, 1 <= count <= kMaxDecimalDigits, the first one non-zero,
// and |count + exponent| <= kMaxDecimalMagnitude. Past the largest double it
// gives infinity, below the smallest subnormal's half zero.
double decimalToDouble(const char *digits, size_t count, int64_t exponent);

#endif
