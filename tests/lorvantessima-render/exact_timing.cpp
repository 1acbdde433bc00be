#include "exact_timing.h"

#include <cstdlib>
#include <numeric>
#include <stdexcept>

namespace {

// 64-bit arithmetic that refuses to overflow (the i386 build has no wider
// integer); common factors are cancelled first, so the clips' fractions,
// small denominators over a few seconds, stay far inside the range.
int64_t times(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        throw std::overflow_error("a fraction too large");
    return r;
}

int64_t plus(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        throw std::overflow_error("a fraction too large");
    return r;
}

Exact reduced(int64_t num, int64_t den)
{
    if (den == 0)
        throw std::domain_error("a fraction over 0");
    if (den < 0)
        num = times(num, -1), den = times(den, -1);
    const int64_t g = std::gcd(num, den);
    Exact e;
    e.num = g > 1 ? num / g : num;
    e.den = g > 1 ? den / g : den;
    return e;
}

}  // namespace

Exact::Exact(int64_t n, int64_t d) { *this = reduced(n, d); }

Exact operator+(Exact a, Exact b)
{
    const int64_t g = std::gcd(a.den, b.den);
    return reduced(plus(times(a.num, b.den / g), times(b.num, a.den / g)), times(a.den / g, b.den));
}
Exact operator-(Exact a, Exact b) { return a + Exact(times(b.num, -1), b.den); }
Exact operator*(Exact a, Exact b)
{
    const int64_t g1 = std::gcd(a.num, b.den), g2 = std::gcd(b.num, a.den);
    const int64_t d1 = g1 ? g1 : 1, d2 = g2 ? g2 : 1;
    return reduced(times(a.num / d1, b.num / d2), times(a.den / d2, b.den / d1));
}
Exact operator/(Exact a, Exact b)
{
    if (b.num == 0)
        throw std::domain_error("a fraction over 0");
    return a * Exact(b.den, b.num);
}
bool operator<(Exact a, Exact b) { return (a - b).num < 0; }
bool operator==(Exact a, Exact b) { return a.num == b.num && a.den == b.den; }

std::ostream &operator<<(std::ostream &os, Exact e)
{
    return e.den == 1 ? os << e.num : os << e.num << "/" << e.den << " (" << e.seconds() << ")";
}

Exact exactFrom(const std::string &text)
{
    const size_t slash = text.find('/');
    if (slash != std::string::npos)
        return Exact(std::stoll(text.substr(0, slash)), std::stoll(text.substr(slash + 1)));
    const size_t point = text.find('.');
    if (point == std::string::npos)
        return Exact(std::stoll(text));
    const std::string digits = text.substr(0, point) + text.substr(point + 1);
    int64_t den = 1;
    for (size_t i = point + 1; i < text.size(); ++i)
        den *= 10;
    return Exact(std::stoll(digits), den);
}

int64_t nearest(Exact e)
{
    // floor(|e| + 1/2), signed back
    const int64_t n = e.num < 0 ? times(e.num, -1) : e.num;
    const int64_t r = n / e.den + (times(n % e.den, 2) >= e.den ? 1 : 0);
    return e.num < 0 ? -r : r;
}

int64_t ceiling(Exact e)
{
    const int64_t q = e.num / e.den, r = e.num % e.den;
    return r > 0 ? q + 1 : q;
}

size_t frameShownAt(const ClipFrames &clip, Exact t)
{
    const std::vector<Exact> &times = clip.times;
    size_t after = 0;  // the first frame later than t
    while (after < times.size() && times[after] <= t)
        ++after;
    if (after == 0)
        return 0;
    const size_t before = after - 1;
    if (after == times.size())
        return before;
    const Exact toBefore = t - times[before], toAfter = times[after] - t;
    // The later one only when it is nearer: of two equally near, the earlier.
    return toAfter < toBefore ? after : before;
}

JoinTiming joinTiming(Exact clip0Length, Exact in, Exact clip1Length, Exact clip1Tick, Exact fps, Exact duration)
{
    JoinTiming t;
    t.lastTransitionFrame = nearest(duration * fps);
    t.transitionStart = nearest((clip0Length - in - duration) * fps);
    // Clip 1's frames until its end, known only to a tick: a frame whose
    // time falls within a tick before the end starts no frame of its own.
    int64_t clip1Frames = 0;
    while (clip1Length - Exact(clip1Frames * fps.den, fps.num) >= clip1Tick)
        ++clip1Frames;
    t.frames = t.transitionStart + clip1Frames;
    return t;
}
