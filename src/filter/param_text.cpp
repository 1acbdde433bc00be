#include "param_text.h"

#include <charconv>
#include <cstddef>
#include <limits>
#include <system_error>

#include "decimal_to_double.h"

// A C++ library with a floating-point std::from_chars says so by this macro;
// emscripten's (3.1.6) has none, and its builds convert digits themselves.
#if defined(__cpp_lib_to_chars)
#define LORVANTESSIMA_HAS_FLOAT_FROM_CHARS 1
#endif

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

const char *skipSpace(const char *p)
{
    while (isSpace(*p))
        ++p;
    return p;
}

// Correct rounding of a double needs at most 767 significant decimal digits;
// whatever lies beyond the kept ones only matters as "some non-zero digit",
// which one sticky digit stands for.
constexpr int kKeptDigits = 800;
// The kept digits, a sticky one, and room for "e" and an exponent after them.
constexpr int kDigitBuffer = kKeptDigits + 1 + 32;
static_assert(kKeptDigits + 1 <= int(kMaxDecimalDigits), "the sticky digit fits the conversion");

constexpr int64_t kExponentLimit = 100000000000000000;  // 10^17

// Decimal magnitudes beyond these give infinity or zero outright.
constexpr int64_t kOverflowMagnitude = 400;
constexpr int64_t kUnderflowMagnitude = -400;
static_assert(kOverflowMagnitude <= kMaxDecimalMagnitude && -kUnderflowMagnitude <= kMaxDecimalMagnitude,
              "every magnitude left to a conversion is one it takes");

// The nearest double to digits x 10^exponent, for `kept` digits, the first
// non-zero, and a magnitude kept + exponent within the limits above.
using DigitConversion = double (*)(char *digits, int kept, int64_t exponent);

#if defined(LORVANTESSIMA_HAS_FLOAT_FROM_CHARS)
// "<digits>e<exponent>" through the C++ library. `digits` is a buffer of
// kDigitBuffer bytes.
double convertWithFromChars(char *digits, int kept, int64_t exponent)
{
    char *end = digits + kept;
    *end++ = 'e';
    end = std::to_chars(end, digits + kDigitBuffer, exponent).ptr;
    double value;
    const std::from_chars_result result = std::from_chars(digits, end, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
        value = kept + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return value;
}
#endif

double convertExactly(char *digits, int kept, int64_t exponent)
{
    return decimalToDouble(digits, size_t(kept), exponent);
}

double readDouble(const char *text, DigitConversion convert)
{
    const char *p = skipSpace(text);
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }

    // The number is rebuilt as "<significant digits>e<exponent>": that form
    // takes the d/D exponent letters, a leading "+" and any length of text.
    char buffer[kDigitBuffer];
    int kept = 0;
    bool sticky = false;
    bool anyDigit = false;
    int64_t exponent = 0;  // value = kept digits x 10^exponent

    for (; isDigit(*p); ++p) {
        anyDigit = true;
        if (kept == 0 && *p == '0')
            continue;
        if (kept < kKeptDigits) {
            buffer[kept++] = *p;
        } else {
            ++exponent;
            sticky |= *p != '0';
        }
    }
    if (*p == '.') {
        for (++p; isDigit(*p); ++p) {
            anyDigit = true;
            if (kept < kKeptDigits) {
                if (kept != 0 || *p != '0')
                    buffer[kept++] = *p;
                --exponent;
            } else {
                sticky |= *p != '0';
            }
        }
    }
    if (!anyDigit)
        return 0.0;

    if (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D') {
        const char *q = p + 1;
        bool exponentNegative = false;
        if (*q == '+' || *q == '-') {
            exponentNegative = *q == '-';
            ++q;
        }
        int64_t written = 0;
        for (; isDigit(*q); ++q) {
            // Held below 10^18: far past any count of digits a text in memory
            // can have, so the exponent still cancels the longest run of them.
            if (written < kExponentLimit)
                written = written * 10 + (*q - '0');
        }
        exponent += exponentNegative ? -written : written;
    }

    double value;
    const int64_t magnitude = kept + exponent;  // value < 10^magnitude
    if (kept == 0) {
        value = 0.0;
    } else if (magnitude > kOverflowMagnitude) {
        value = std::numeric_limits<double>::infinity();
    } else if (magnitude < kUnderflowMagnitude) {
        value = 0.0;
    } else {
        if (sticky) {
            buffer[kept++] = '1';
            --exponent;
        }
        value = convert(buffer, kept, exponent);
    }
    return negative ? -value : value;
}

}  // namespace

double textToDouble(const char *text)
{
#if defined(LORVANTESSIMA_HAS_FLOAT_FROM_CHARS)
    return readDouble(text, convertWithFromChars);
#else
    return readDouble(text, convertExactly);
#endif
}

double textToDoubleExactly(const char *text)
{
    return readDouble(text, convertExactly);
}

int32_t textToInt32(const char *text)
{
    const char *p = skipSpace(text);
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    constexpr int64_t kBeyond = int64_t{1} << 32;  // past both limits
    int64_t value = 0;
    for (; isDigit(*p); ++p) {
        if (value < kBeyond)
            value = value * 10 + (*p - '0');
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}
