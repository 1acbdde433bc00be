/*
 * Turns a frame rate given as text or as a pair of integers into a fraction in lowest terms, or
 * into nothing when it can't be used. Every result is built by reduced, which holds the limits on
 * size. Rates close to N x 1000/1001 become that exact fraction, so that a rounded decimal does
 * not drift away from the rate it stands for.
 */
#include "timeline/frame_rate.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <system_error>

namespace {

std::optional<FrameRate> reduced(int64_t num, int64_t den)
{
    if (num <= 0 || den <= 0)
        return std::nullopt;
    // Dividing first lets the limits judge the lowest terms: 30000000/1000000 passes as 30/1.
    const int64_t g = std::gcd(num, den);
    num /= g;
    den /= g;
    if (num > int64_t(kMaxFps) * den || num > INT32_MAX || den > INT32_MAX)
        return std::nullopt;
    return FrameRate{static_cast<int>(num), static_cast<int>(den)};
}

// N x 1000/1001 when `rate` is that to within `tolerance` (relative) and
// not a whole number itself.
std::optional<FrameRate> ntscRate(double rate, double tolerance)
{
    const double n = std::round(rate * 1001.0 / 1000.0);
    if (n < 1 || std::fabs(rate - n * 1000.0 / 1001.0) > tolerance * rate ||
        std::fabs(rate - std::round(rate)) <= tolerance * rate)
        return std::nullopt;
    return reduced(static_cast<int64_t>(n) * 1000, 1001);
}

bool wholeNumber(const char *begin, const char *end, int64_t &value)
{
    // from_chars would take a minus sign, so the first character must be a digit. Empty text,
    // trailing characters and numbers too large for 64 bits fail too.
    if (begin == end || *begin < '0' || *begin > '9')
        return false;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && ptr == end;
}

}  // namespace

std::string FrameRate::text() const
{
    return den == 1 ? std::to_string(num) : std::to_string(num) + "/" + std::to_string(den);
}

std::optional<FrameRate> parseFrameRate(const std::string &text)
{
    const char *begin = text.data(), *end = begin + text.size();
    int64_t num = 0, den = 1;
    const size_t slash = text.find('/');
    if (slash != std::string::npos) {
        if (!wholeNumber(begin, begin + slash, num) || !wholeNumber(begin + slash + 1, end, den))
            return std::nullopt;
        return reduced(num, den);
    }
    const size_t dot = text.find('.');
    if (dot == std::string::npos)
        return wholeNumber(begin, end, num) ? reduced(num, 1) : std::nullopt;

    // A decimal: digits, a point, at most six digits.
    int64_t whole = 0, fraction = 0;
    const size_t decimals = text.size() - dot - 1;
    // ".5" is accepted with a whole part of 0, while "30." is refused for having no decimals.
    if (decimals < 1 || decimals > 6 || (dot > 0 && !wholeNumber(begin, begin + dot, whole)) ||
        !wholeNumber(begin + dot + 1, end, fraction) || whole > kMaxFps)
        return std::nullopt;
    int64_t scale = 1;
    for (size_t i = 0; i < decimals; ++i)
        scale *= 10;
    const int64_t exactNum = whole * scale + fraction;
    // 29.97 is 30000/1001 rounded to two decimals, 23.976 to three.
    const double rate = static_cast<double>(exactNum) / static_cast<double>(scale);
    // "29.97" gives 2997 over 100; 30000/1001 is within half of the last decimal, so it is
    // returned. "29.5" is too far from any such rate and becomes 59/2. With four decimals or more
    // the text is taken as exact: "29.9700" is 2997/100.
    if (decimals <= 3 && exactNum % scale != 0)
        if (std::optional<FrameRate> ntsc = ntscRate(rate, 0.6 / static_cast<double>(scale) / rate))
            if (std::fabs(ntsc->perSecond() - rate) * static_cast<double>(scale) <= 0.5 + 1e-9)
                return ntsc;
    return reduced(exactNum, scale);
}

std::optional<FrameRate> standardRateNear(int num, int den, double tolerance)
{
    if (num <= 0 || den <= 0)
        return std::nullopt;
    const double rate = static_cast<double>(num) / den;
    const double whole = std::max(1.0, std::round(rate));
    const double ntsc = std::max(1.0, std::round(rate * 1001.0 / 1000.0)) * 1000.0 / 1001.0;
    // 2997/100 is 0.03 from 30 but only 0.00003 from 30000/1001, so the latter wins; a tie goes to
    // the whole number.
    const bool wholeNearer = std::fabs(rate - whole) <= std::fabs(rate - ntsc);
    if (std::fabs(rate - (wholeNearer ? whole : ntsc)) > tolerance * rate)
        return std::nullopt;
    if (wholeNearer)
        return reduced(static_cast<int64_t>(whole), 1);
    // Undoes the 1000/1001 to get N back, rounded because the product of doubles may fall just
    // beside it.
    return reduced(static_cast<int64_t>(std::lround(ntsc * 1001.0 / 1000.0)) * 1000, 1001);
}

std::optional<FrameRate> statedFrameRate(int num, int den)
{
    // 15/2 is near no standard rate and is kept as it is.
    if (std::optional<FrameRate> standard = standardRateNear(num, den, 0.0005))
        return standard;
    return num > 0 && den > 0 ? reduced(num, den) : std::nullopt;
}
