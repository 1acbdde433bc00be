/*
 * Reads numbers from text in two stages: scanNumber splits the text into signs and digit runs, and
 * plainInt32 and plainDouble turn those runs into values. The scan only moves forward and stops at
 * the first character that does not fit. The terminating zero is such a character, so the text
 * must have one.
 */
#include "plain_number_reader.h"

#include <locale.h>

#include <cstdlib>
#include <limits>

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string takeDigits(const char *&p)
{
    std::string digits;
    while (isDigit(*p))
        digits.push_back(*p++);
    return digits;
}

std::string withoutLeadingZeros(const std::string &digits)
{
    const size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? std::string() : digits.substr(first);
}

}  // namespace

ScannedNumber scanNumber(const char *text)
{
    ScannedNumber n;
    const char *p = text;
    while (isSpace(*p))
        ++p;
    if (*p == '+' || *p == '-')
        n.negative = *p++ == '-';
    n.wholeDigits = takeDigits(p);
    if (*p == '.') {
        ++p;
        n.fractionDigits = takeDigits(p);
    }
    if (n.wholeDigits.empty() && n.fractionDigits.empty())
        return n;
    if (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D') {
        // Looks ahead with a second pointer so that an exponent without digits is dropped whole:
        // "2e+" scans as 2.
        const char *q = p + 1;
        bool exponentNegative = false;
        if (*q == '+' || *q == '-')
            exponentNegative = *q++ == '-';
        const std::string digits = takeDigits(q);
        if (!digits.empty()) {
            n.exponentNegative = exponentNegative;
            n.exponentDigits = digits;
        }
    }
    return n;
}

int32_t plainInt32(const char *text)
{
    const ScannedNumber n = scanNumber(text);
    // Leading zeros go first so that the length test below counts significant digits:
    // "00000000042" has 11 digits yet is 42.
    const std::string digits = withoutLeadingZeros(n.wholeDigits);
    const int32_t limit = n.negative ? std::numeric_limits<int32_t>::min()
                                     : std::numeric_limits<int32_t>::max();
    if (digits.size() > 10)  // beyond either limit
        return limit;
    // At most ten digits remain, so neither strtoll nor the negation can overflow.
    long long value = digits.empty() ? 0 : std::strtoll(digits.c_str(), nullptr, 10);
    if (n.negative)
        value = -value;
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
        return limit;
    return static_cast<int32_t>(value);
}

double plainDouble(const char *text)
{
    const ScannedNumber n = scanNumber(text);
    // A sign without digits gives positive zero, whereas "-0" keeps its sign through strtod_l.
    if (n.wholeDigits.empty() && n.fractionDigits.empty())
        return 0.0;
    // Rebuilding the text keeps other notations away from strtod_l: ".5d2" becomes "0.5e2" and
    // gives 50, and "0x10" has been cut to its first 0, so it is not read as hexadecimal.
    std::string clean = n.negative ? "-" : "";
    clean += n.wholeDigits.empty() ? "0" : n.wholeDigits;
    clean += '.';
    clean += n.fractionDigits.empty() ? "0" : n.fractionDigits;
    if (!n.exponentDigits.empty()) {
        clean += n.exponentNegative ? "e-" : "e";
        clean += n.exponentDigits;
    }
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(clean.c_str(), nullptr, c);
}
