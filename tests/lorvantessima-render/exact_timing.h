// The render tool's timing rules worked out in exact fractions, apart from
// the tool's own code: which source frame an output frame shows, and where
// a join's transition lies. The tests compare what the tool wrote with
// these.
#ifndef LORVANTESSIMA_TEST_RENDER_EXACT_TIMING_H
#define LORVANTESSIMA_TEST_RENDER_EXACT_TIMING_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// A fraction of seconds (or of anything), always in lowest terms, den > 0.
struct Exact {
    int64_t num = 0, den = 1;
    Exact() = default;
    Exact(int64_t n, int64_t d = 1);
    double seconds() const { return static_cast<double>(num) / static_cast<double>(den); }
};
Exact operator+(Exact a, Exact b);
Exact operator-(Exact a, Exact b);
Exact operator*(Exact a, Exact b);
Exact operator/(Exact a, Exact b);
bool operator<(Exact a, Exact b);
bool operator==(Exact a, Exact b);
inline bool operator<=(Exact a, Exact b) { return !(b < a); }
inline bool operator>(Exact a, Exact b) { return b < a; }
inline bool operator>=(Exact a, Exact b) { return !(a < b); }
std::ostream &operator<<(std::ostream &os, Exact e);

// "30000/1001", "25", "0.4" exactly as written.
Exact exactFrom(const std::string &text);
// The integer nearest to `e`, halves away from zero; and the least integer
// not below it.
int64_t nearest(Exact e);
int64_t ceiling(Exact e);

// A clip's frames as a player shows them: their times from the first
// shown frame, in the order shown, and the tick of the time base they are
// stamped in.
struct ClipFrames {
    std::vector<Exact> times;
    Exact tick;
    Exact frameDuration;  // the last frame's: the clip ends where it ends
    Exact length() const { return times.back() + frameDuration; }
};

// The index of the frame shown at `t`: the nearest, the earlier of two
// equally near; the first before the first frame, the last after the last.
size_t frameShownAt(const ClipFrames &clip, Exact t);

// Where the output of a join of clip 0 (from `in`) and clip 1 puts its
// frames at `fps` with a transition of `duration`: clip 0's alone before
// `transitionStart`, the transition's frames `transitionStart` ..
// `transitionStart + lastTransitionFrame`, clip 1 from transitionStart on at
// its own times (n - transitionStart) / fps, up to `frames` in all: those
// before clip 1's end, which is known only to its tick.
struct JoinTiming {
    int64_t transitionStart = 0, lastTransitionFrame = 0, frames = 0;
};
JoinTiming joinTiming(Exact clip0Length, Exact in, Exact clip1Length, Exact clip1Tick, Exact fps, Exact duration);

#endif
