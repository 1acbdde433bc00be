#include "timeline/clip_time.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr std::int64_t kMicro = 1000000;
constexpr std::int64_t kNano = 1000000000;

// num / den to the nanosecond, for a sum whose exact terms overflow.
ClipTime nearestNanosecond(long double seconds)
{
    return ClipTime(static_cast<std::int64_t>(std::llround(seconds * kNano)), kNano);
}

}  // namespace

ClipTime::ClipTime(std::int64_t num, std::int64_t den) : num_(num), den_(den)
{
    const std::int64_t g = std::gcd(num_, den_);
    if (g > 1) {
        num_ /= g;
        den_ /= g;
    }
}

ClipTime ClipTime::ofFrame(std::int64_t k, FrameRate rate)
{
    std::int64_t num = 0;
    if (__builtin_mul_overflow(k, static_cast<std::int64_t>(rate.den), &num))
        return nearestNanosecond(static_cast<long double>(k) * rate.den / rate.num);
    return ClipTime(num, rate.num);
}

ClipTime ClipTime::ofSeconds(double seconds)
{
    // Held to 10^12 s either way (and NaN to 0), far beyond any render,
    // so that the microseconds fit.
    const double held = std::isnan(seconds) ? 0.0 : std::clamp(seconds, -1e12, 1e12);
    return ClipTime(std::llround(held * kMicro), kMicro);
}

ClipTime ClipTime::operator+(const ClipTime &other) const
{
    // a/b + c/d = (a x d/g + c x b/g) / (b/g x d), g = gcd(b, d).
    const std::int64_t g = std::gcd(den_, other.den_);
    std::int64_t left = 0, right = 0, num = 0, den = 0;
    if (__builtin_mul_overflow(num_, other.den_ / g, &left) || __builtin_mul_overflow(other.num_, den_ / g, &right) ||
        __builtin_add_overflow(left, right, &num) || __builtin_mul_overflow(den_ / g, other.den_, &den))
        return nearestNanosecond(static_cast<long double>(num_) / den_ + static_cast<long double>(other.num_) / other.den_);
    return ClipTime(num, den);
}

ClipTime ClipTime::scaled(std::int64_t mul, std::int64_t div) const
{
    // Cancelled crosswise first, so that the products stay small.
    // (den_ and div are positive, so neither divisor is 0.)
    const std::int64_t g1 = std::gcd(mul, den_), g2 = std::gcd(num_, div);
    std::int64_t num = 0, den = 0;
    if (__builtin_mul_overflow(num_ / g2, mul / g1, &num) || __builtin_mul_overflow(den_ / g1, div / g2, &den))
        return nearestNanosecond(static_cast<long double>(num_) * mul / (static_cast<long double>(den_) * div));
    return ClipTime(num, den);
}
