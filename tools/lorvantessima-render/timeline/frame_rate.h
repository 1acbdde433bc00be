// Frame rates as exact ratios: NTSC rates are 30000/1001 and the like, not
// 29.97, so that frame k falls at k x den / num seconds without drift.
#ifndef LORVANTESSIMA_RENDER_FRAME_RATE_H
#define LORVANTESSIMA_RENDER_FRAME_RATE_H

#include <cstdint>
#include <optional>
#include <string>

struct FrameRate {
    int num = 25;  // frames ...
    int den = 1;   // ... per this many seconds
    double perSecond() const { return static_cast<double>(num) / den; }
    // The time of frame k.
    double timeOf(std::int64_t k) const { return static_cast<double>(k) * den / num; }
    bool operator==(const FrameRate &o) const { return num == o.num && den == o.den; }
    std::string text() const;  // "25", "30000/1001"
};

// The highest rate the tool accepts, in frames per second.
constexpr int kMaxFps = 1000;

// "30", "12.5", "29.97", "30000/1001": whole numbers and ratios are taken as
// written; 23.976, 29.97, 59.94 (any N x 1000/1001 to two or three decimals)
// mean that exact ratio. Nothing for any other text or a rate outside
// (0, kMaxFps].
std::optional<FrameRate> parseFrameRate(const std::string &text);

// The whole number or N x 1000/1001 nearest to `num`/`den` when it lies
// within `tolerance` of it (relative); nothing otherwise.
std::optional<FrameRate> standardRateNear(int num, int den, double tolerance);

// A rate a container states, `num`/`den`, the way a player counts it: a
// rate within 0.05% of a whole number or of N x 1000/1001 is that one.
// Nothing when it is unset or out of range.
std::optional<FrameRate> statedFrameRate(int num, int den);

#endif
