#include "exact_timing.h"

#include <cstdlib>
#include <numeric>
#include <stdexcept>

namespace {

using Wide = __int128;

Exact reduced(Wide num, Wide den)
{
    if (den == 0)
        throw std::domain_error("a fraction over 0");
    if (den < 0)
        num = -num, den = -den;
    Wide a = num < 0 ? -num : num, b = den;
    while (b) {
        const Wide r = a % b;
        a = b, b = r;
    }
    if (a > 1)
        num /= a, den /= a;
    if (num > INT64_MAX || num < INT64_MIN || den > INT64_MAX)
        throw std::overflow_error("a fraction too large");
    Exact e;
    e.num = static_cast<int64_t>(num), e.den = static_cast<int64_t>(den);
    return e;
}

}  // namespace

Exact::Exact(int64_t n, int64_t d) { *this = reduced(n, d); }

Exact operator+(Exact a, Exact b) { return reduced(Wide(a.num) * b.den + Wide(b.num) * a.den, Wide(a.den) * b.den); }
Exact operator-(Exact a, Exact b) { return reduced(Wide(a.num) * b.den - Wide(b.num) * a.den, Wide(a.den) * b.den); }
Exact operator*(Exact a, Exact b) { return reduced(Wide(a.num) * b.num, Wide(a.den) * b.den); }
Exact operator/(Exact a, Exact b) { return reduced(Wide(a.num) * b.den, Wide(a.den) * b.num); }
bool operator<(Exact a, Exact b) { return Wide(a.num) * b.den < Wide(b.num) * a.den; }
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
    const Wide n = e.num < 0 ? -Wide(e.num) : Wide(e.num);
    const Wide r = (2 * n + e.den) / (2 * Wide(e.den));
    return static_cast<int64_t>(e.num < 0 ? -r : r);
}

int64_t ceiling(Exact e)
{
    const Wide q = e.num / e.den, r = e.num % e.den;
    return static_cast<int64_t>(r > 0 ? q + 1 : q);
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
