// A double written so that the library reads back exactly that double, in
// every locale: the shortest such text where the C++ library has a
// floating-point std::to_chars, else 17 significant digits in C's "%.17g"
// (emscripten's C library, which has no other locale, prints "." always).
#ifndef LORVANTESSIMA_TEST_DOUBLE_TEXT_H
#define LORVANTESSIMA_TEST_DOUBLE_TEXT_H

#include <charconv>
#include <cstddef>
#include <cstdio>

// Writes the text, NUL-terminated, into `text` of `size` bytes (32 suffice).
inline void exactDoubleText(char *text, size_t size, double value)
{
#if defined(__cpp_lib_to_chars)
    *std::to_chars(text, text + size - 1, value).ptr = '\0';
#else
    std::snprintf(text, size, "%.17g", value);
#endif
}

#endif
