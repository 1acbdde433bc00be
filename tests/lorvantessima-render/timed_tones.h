// Sound whose tones sit at known times: short bursts, each at a pitch of
// its own, so that a test can find where each burst landed in an output
// and which one it is.
#ifndef LORVANTESSIMA_TEST_RENDER_TIMED_TONES_H
#define LORVANTESSIMA_TEST_RENDER_TIMED_TONES_H

#include <string>
#include <vector>

struct ToneBurst {
    double start;  // seconds into the clip
    double hz;
};
constexpr double kBurstSeconds = 0.1, kBurstPeriod = 0.2, kBurstLevel = 0.3;

// The bursts of clip `id` (0 or 1) over its first `seconds`: one every
// 0.2 s, 0.05 s in, 0.1 s long; clip 0's from 500 Hz up, clip 1's from
// 1500 Hz up, 100 Hz higher each.
std::vector<ToneBurst> toneBursts(int id, double seconds);

// ffmpeg's source of those bursts on `channels` channels ("mono",
// "stereo", "5.1") at `rate`, for a sound track that starts `late` seconds
// into the clip (given to ffmpeg as -itsoffset): the bursts keep their
// places in the clip.
std::string toneBurstSource(int id, double seconds, const std::string &channels, int rate, double late);

// Where a burst of `hz` was found in `samples` (one channel at `rate`),
// searching from `from` to `to` seconds: its onset, the first 2 ms (in steps of 0.5 ms) whose
// level reaches half the burst's own, and how much of its middle is that
// pitch (1: all of it). onset < 0 when nothing was loud there.
struct BurstFound {
    double onset = -1, purity = 0, level = 0;
};
BurstFound findBurst(const std::vector<float> &samples, int rate, double hz, double from, double to);

// The level (root mean square, as a tone's amplitude) of `samples` from
// `from` to `to` seconds.
double soundLevel(const std::vector<float> &samples, int rate, double from, double to);

#endif
