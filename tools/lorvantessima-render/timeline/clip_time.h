// A time on a clip's clock, held exactly as a ratio of seconds. Output
// frame k falls at k x den / num seconds, which a double cannot hold for
// 30000/1001 or 1/30; which source frame it shows is decided by comparing
// that time with the frames' integer stamps, where a double's rounding
// would turn ties into near misses and near misses into ties.
#ifndef LORVANTESSIMA_RENDER_CLIP_TIME_H
#define LORVANTESSIMA_RENDER_CLIP_TIME_H

#include <cstdint>

#include "timeline/frame_rate.h"

class ClipTime {
public:
    ClipTime() = default;
    // num / den seconds; den > 0.
    ClipTime(std::int64_t num, std::int64_t den);

    // Frame k of `rate`: k x rate.den / rate.num seconds.
    static ClipTime ofFrame(std::int64_t k, FrameRate rate);
    // Seconds a person wrote (an in point, a transition's duration): taken
    // to the microsecond, so that a decimal such as 0.7 is exactly 7/10.
    static ClipTime ofSeconds(double seconds);

    std::int64_t num() const { return num_; }
    std::int64_t den() const { return den_; }
    double seconds() const { return static_cast<double>(num_) / static_cast<double>(den_); }
    // Read as seconds wherever a double is wanted: seeking, frame counts,
    // messages. Only the frame choice needs the exact figure.
    operator double() const { return seconds(); }

    // The sum, exact while its terms fit 64 bits (every render up to
    // --max-length at any rate the tool takes with an in point to the
    // microsecond); beyond that, to the nanosecond.
    ClipTime operator+(const ClipTime &other) const;
    // This time x mul / div (div > 0), as exact as the sum.
    ClipTime scaled(std::int64_t mul, std::int64_t div) const;

    bool operator==(const ClipTime &other) const { return num_ == other.num_ && den_ == other.den_; }
    bool operator!=(const ClipTime &other) const { return !(*this == other); }

private:
    std::int64_t num_ = 0, den_ = 1;  // in lowest terms
};

#endif
