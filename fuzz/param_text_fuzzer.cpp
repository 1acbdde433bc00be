// Parameter value texts, differentially: the library's readers (the double
// one both through the C++ library's from_chars and through its own exact
// conversion) against the plain reader, bit for bit (the sign of a zero
// included), and the same text through mfilter_setParam into the instance's
// fields. The process runs in a
// comma-decimal locale where one is installed, which must change nothing.

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "filter/info_store.h"
#include "filter/param_text.h"
#include "lorvantessima.h"
#include "plain_number_reader.h"

namespace {

void showText(const std::string &text)
{
    std::fprintf(stderr, "text (%zu bytes): \"", text.size());
    for (size_t i = 0; i < text.size() && i < 200; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\')
            std::fputc(c, stderr);
        else
            std::fprintf(stderr, "\\x%02x", c);
    }
    std::fprintf(stderr, "%s\"\n", text.size() > 200 ? "..." : "");
}

[[noreturn]] void mismatch(const std::string &text, const char *what)
{
    std::fprintf(stderr, "param_text_fuzzer: %s\n", what);
    showText(text);
    std::abort();
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

InfoStore *instance()
{
    static InfoStore *const handle = [] {
        InfoStore *h = nullptr;
        if (mfilter_initInfoStore(&h) != 0 || !h)
            std::abort();
        return h;
    }();
    return handle;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::setlocale(LC_ALL, "de_DE.UTF-8");  // stays "C" where it is missing
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The value is the input up to its first zero byte, as a C host passes it.
    const char *bytes = reinterpret_cast<const char *>(data);
    const std::string text = size == 0 ? std::string() : std::string(bytes, strnlen(bytes, size));
    const char *value = text.c_str();

    const int32_t integer = textToInt32(value);
    const int32_t plainInteger = plainInt32(value);
    if (integer != plainInteger) {
        std::fprintf(stderr, "integer: library %d, plain reader %d\n", integer, plainInteger);
        mismatch(text, "the integer readers disagree");
    }

    const double real = textToDouble(value);
    const double plainReal = plainDouble(value);
    if (!sameBits(real, plainReal)) {
        std::fprintf(stderr, "double: library %a (%.17g), plain reader %a (%.17g)\n", real, real,
                     plainReal, plainReal);
        mismatch(text, "the double readers disagree");
    }
    if (std::isnan(real))
        mismatch(text, "a value text gave not-a-number");
    // The library's own digit conversion, the one of builds whose C++
    // library lacks a floating-point from_chars.
    const double exact = textToDoubleExactly(value);
    if (!sameBits(exact, plainReal)) {
        std::fprintf(stderr, "double: exact conversion %a (%.17g), plain reader %a (%.17g)\n", exact,
                     exact, plainReal, plainReal);
        mismatch(text, "the exact conversion and the plain reader disagree");
    }

    // Through the entry point: each key's field takes the text's value, and
    // the same text as a name changes a field only when it is that key.
    InfoStore *h = instance();
    if (mfilter_setParam(h, "width", value) != 0 || mfilter_setParam(h, "height", value) != 0 ||
        mfilter_setParam(h, "duration", value) != 0)
        mismatch(text, "mfilter_setParam failed");
    if (h->width != integer || h->height != integer || !sameBits(h->duration, real))
        mismatch(text, "mfilter_setParam stored another value than the reader gives");

    if (mfilter_setParam(h, value, "77") != 0)
        mismatch(text, "mfilter_setParam failed for the text as a name");
    const bool isWidth = text == "width", isHeight = text == "height";
    const bool isDuration = text == "duration";
    if (h->width != (isWidth ? 77 : integer) || h->height != (isHeight ? 77 : integer) ||
        !sameBits(h->duration, isDuration ? 77.0 : real))
        mismatch(text, "a name matched a key it does not equal byte for byte, or missed one");
    if (h->lastError[0] != '\0')
        mismatch(text, "mfilter_setParam wrote the error text");
    return 0;
}
