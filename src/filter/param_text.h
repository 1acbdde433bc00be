// Conversion of parameter value texts. Both read a number from the start of
// the text after white space and ignore the rest; neither fails, and neither
// depends on the process locale.
#ifndef LORVANTESSIMA_PARAM_TEXT_H
#define LORVANTESSIMA_PARAM_TEXT_H

#include <cstdint>

// [sign] digits [. digits] [e|E|d|D [sign] digits], correctly rounded.
// Overflow gives infinity of the text's sign, underflow a subnormal or zero;
// a text without a mantissa digit gives 0.0. Never NaN.
double textToDouble(const char *text);

// The same reading with the library's own exact conversion of the digits
// (decimal_to_double.h) in place of the C++ library's std::from_chars. It is
// textToDouble itself where the C++ library lacks a floating-point
// from_chars, as emscripten's does; elsewhere the tests and the fuzzer hold
// the two to the same bits.
double textToDoubleExactly(const char *text);

// [sign] digits, saturated to the int32_t range; no digit gives 0.
int32_t textToInt32(const char *text);

#endif
