// Which source frame each output frame shows: the nearest in time, the
// earlier of two exactly equally near. The cases walk the very function a
// clip's frame lookup calls (showNearest) over frame stamps as containers
// store them, and compare it with a plain search for the nearest frame.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "timeline/clip_time.h"
#include "timeline/frame_choice.h"

namespace {

// Stamps as a decoder hands them over, one after another.
class StampedFrames : public PassingFrames {
public:
    explicit StampedFrames(const std::vector<std::int64_t> &stamps) : stamps_(stamps) {}
    std::optional<std::int64_t> shown() const override
    {
        return shown_ ? std::optional<std::int64_t>(stamps_[*shown_]) : std::nullopt;
    }
    std::optional<std::int64_t> next() const override
    {
        return next_ < stamps_.size() ? std::optional<std::int64_t>(stamps_[next_]) : std::nullopt;
    }
    void showNext() override { shown_ = next_++; }
    std::size_t shownIndex() const { return *shown_; }

private:
    const std::vector<std::int64_t> &stamps_;
    std::optional<std::size_t> shown_;
    std::size_t next_ = 0;
};

struct ChoiceCase {
    const char *what;
    std::vector<std::int64_t> stamps;  // in ticks of `base` from the clip's start, presentation order
    TimeBase base;
    FrameRate rate;                    // the output's
    int outputs;                       // output frames 0 .. outputs - 1
    std::map<int, std::size_t> shown;  // output frame -> source frame shown, where the case names it
    ClipTime in{};                     // output frame k falls at in + k / rate
};

void PrintTo(const ChoiceCase &c, std::ostream *os)
{
    *os << c.what;
}

// Frame k at k / rate on `base`'s clock, rounded to the tick as a muxer
// rounds it, and moved by `jitter` seconds (alternately late and early,
// each third frame on time) as a phone records.
std::vector<std::int64_t> stamped(int count, FrameRate rate, TimeBase base, double jitter = 0)
{
    std::vector<std::int64_t> stamps;
    for (int k = 0; k < count; ++k) {
        const double wobble = k % 3 ? (k % 2 ? jitter : -jitter) : 0;
        const double seconds = static_cast<double>(k) * rate.den / rate.num + wobble;
        stamps.push_back(std::llround(seconds * static_cast<double>(base.den) / static_cast<double>(base.num)));
    }
    return stamps;
}

std::map<int, std::size_t> identity(int count)
{
    std::map<int, std::size_t> shown;
    for (int k = 0; k < count; ++k)
        shown[k] = static_cast<std::size_t>(k);
    return shown;
}

std::map<int, std::size_t> listed(const std::vector<std::size_t> &frames)
{
    std::map<int, std::size_t> shown;
    for (std::size_t k = 0; k < frames.size(); ++k)
        shown[static_cast<int>(k)] = frames[k];
    return shown;
}

// The plain search: of all frames, the first whose distance to output frame
// k is least, in integers (the cases' figures are small enough for 64 bits).
std::size_t nearestBySearch(const ChoiceCase &c, int k)
{
    // t = in.num / in.den + k x rate.den / rate.num; a stamp s is s x base.num
    // / base.den; over the denominator in.den x rate.num x base.den.
    const std::int64_t t = (c.in.num() * c.rate.num + k * c.rate.den * c.in.den()) * c.base.den;
    std::size_t best = 0;
    std::int64_t bestDistance = INT64_MAX;
    for (std::size_t i = 0; i < c.stamps.size(); ++i) {
        const std::int64_t s = c.stamps[i] * c.base.num * c.in.den() * c.rate.num;
        const std::int64_t distance = std::llabs(t - s);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

class FrameChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(FrameChoice, ShowsTheNearestFrameTheEarlierOnATie)
{
    const ChoiceCase &c = GetParam();
    StampedFrames frames(c.stamps);
    for (int k = 0; k < c.outputs; ++k) {
        showNearest(c.in + ClipTime::ofFrame(k, c.rate), c.base, frames);
        EXPECT_EQ(frames.shownIndex(), nearestBySearch(c, k)) << "output frame " << k;
        const auto named = c.shown.find(k);
        if (named != c.shown.end()) {
            EXPECT_EQ(frames.shownIndex(), named->second) << "output frame " << k;
        }
    }
}

constexpr TimeBase k90kHz{1, 90000};
constexpr TimeBase kMillisecond{1, 1000};
constexpr TimeBase kNtscTick{1, 30000};
constexpr FrameRate k30{30, 1}, kNtsc{30000, 1001}, k25{25, 1}, k24{24, 1}, k50{50, 1};

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameChoice,
    testing::Values(
        // At its own rate, every frame once, whatever the clock.
        ChoiceCase{"30 fps stamped on 1/30, as an AVI is", stamped(91, k30, {1, 30}), {1, 30}, k30, 91, identity(91)},
        ChoiceCase{"30 fps on 90 kHz", stamped(91, k30, k90kHz), k90kHz, k30, 91, identity(91)},
        ChoiceCase{"30000/1001 on 1/30000", stamped(91, kNtsc, kNtscTick), kNtscTick, kNtsc, 91, identity(91)},
        // Matroska keeps milliseconds: 30 fps is stamped 0, 33, 67, 100 ms.
        ChoiceCase{"30 fps in Matroska's milliseconds", stamped(91, k30, kMillisecond), kMillisecond, k30, 91,
                   identity(91)},
        ChoiceCase{"30000/1001 in Matroska's milliseconds", stamped(91, kNtsc, kMillisecond), kMillisecond, kNtsc, 91,
                   identity(91)},
        // A phone's clip: frames up to 4 ms, or 12 ms, off their places.
        ChoiceCase{"30 fps jittery by 4 ms", stamped(91, k30, k90kHz, 0.004), k90kHz, k30, 91, identity(91)},
        ChoiceCase{"30 fps jittery by 12 ms", stamped(91, k30, {1, 600}, 0.012), {1, 600}, k30, 91, identity(91)},
        ChoiceCase{"30000/1001 jittery by 4 ms in milliseconds", stamped(91, kNtsc, kMillisecond, 0.004), kMillisecond,
                   kNtsc, 91, identity(91)},
        // Frame 3 dropped (frames at 0, 1, 2, 4, 5 x 40 ms): output frame 3
        // is exactly as near to 2 as to 4 and shows 2; a tick early, 4 is nearer.
        ChoiceCase{"a dropped frame", {0, 3600, 7200, 14400, 18000}, k90kHz, k25, 6, listed({0, 1, 2, 2, 3, 4})},
        ChoiceCase{"a dropped frame, the next a tick early", {0, 3600, 7200, 14399, 18000}, k90kHz, k25, 6,
                   listed({0, 1, 2, 3, 3, 4})},
        ChoiceCase{"two dropped frames in milliseconds", {0, 33, 133, 167}, kMillisecond, k30, 6,
                   listed({0, 1, 1, 2, 2, 3})},
        // An edit list's pre-roll is decoded before the clip's start: never shown.
        ChoiceCase{"pre-roll before an edit list's start", {-7200, -3600, 0, 3600, 7200}, k90kHz, k25, 4,
                   listed({2, 3, 4, 4})},
        // An edit's in point: the clip from 0.48 s, frame 12 of 25 fps, on.
        ChoiceCase{"from an in point of 0.48 s", stamped(40, k25, {1, 12800}), {1, 12800}, k25, 20,
                   {{0, 12}, {1, 13}, {19, 31}}, ClipTime::ofSeconds(0.48)},
        // An in point halfway between frames: the earlier, then on the grid.
        ChoiceCase{"from an in point between two frames", stamped(20, k25, {1, 25}), {1, 25}, k25, 5,
                   listed({2, 3, 4, 5, 6}), ClipTime::ofSeconds(0.1)},
        // Up: 25 fps at 50 shows each frame twice, the tie at the midpoint to the earlier.
        ChoiceCase{"25 fps at 50", {0, 1, 2}, {1, 25}, k50, 6, listed({0, 0, 1, 1, 2, 2})},
        // 24 at 30: output 2 (66.7 ms) is nearer 83.3 ms than 41.7, and so
        // is output 3 (100 ms) than 125: frame 2 twice.
        ChoiceCase{"24 fps at 30", stamped(25, k24, {1, 24}), {1, 24}, k30, 30, listed({0, 1, 2, 2, 3, 4})},
        // 30000/1001 in Matroska at 60000/1001: output 1 (16.68 ms) is
        // 16.68 ms from frame 0 and 16.32 ms from frame 1 as stamped (33 ms),
        // output 5 (83.42 ms) 16.42 from frame 2 (67 ms) and 16.58 from
        // frame 3: the milliseconds are all the file tells.
        ChoiceCase{"30000/1001 in milliseconds at 60000/1001", {0, 33, 67, 100}, kMillisecond, {60000, 1001}, 7,
                   listed({0, 1, 1, 2, 2, 2, 3})},
        // Down: 50 fps at 25 shows every other frame.
        ChoiceCase{"50 fps at 25", stamped(11, k50, k90kHz), k90kHz, k25, 6, listed({0, 2, 4, 6, 8, 10})},
        // 30000/1001 at 25: output 83 (3.32 s, tick 99600) is 501 ticks from
        // frame 99 (99099) and 500 from frame 100 (100100).
        ChoiceCase{"30000/1001 on 1/30000 at 25", stamped(120, kNtsc, kNtscTick), kNtscTick, k25, 100,
                   {{82, 98}, {83, 100}, {84, 101}}},
        ChoiceCase{"30 fps on 1/30 at 25", stamped(60, k30, {1, 30}), {1, 30}, k25, 50, listed({0, 1, 2, 4, 5, 6})},
        ChoiceCase{"25 fps on 90 kHz at 30000/1001", stamped(50, k25, k90kHz), k90kHz, kNtsc, 60, {}},
        // Before the first frame the first is on show, after the last the last.
        ChoiceCase{"before the first frame, after the last", {9000, 18000}, k90kHz, {10, 1}, 6,
                   listed({0, 0, 1, 1, 1, 1})}),
    [](const testing::TestParamInfo<ChoiceCase> &info) {
        std::string name;
        for (const char *p = info.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// The rule at a tie and one tick off it, with stamps and times far beyond
// what 64-bit products hold.
TEST(FrameChoiceRule, TiesOnlyWhereTheDistancesAreEqual)
{
    const std::int64_t big = std::int64_t(1) << 52;  // 1.6 years of 90 kHz ticks
    const TimeBase base{1, 90000};
    EXPECT_FALSE(laterFrameIsNearer(ClipTime(big + 1, 90000), big, big + 2, base));  // a tie
    // A 1001st of a tick past the midpoint.
    EXPECT_TRUE(laterFrameIsNearer(ClipTime((big + 1) * 1001 + 1, 90000 * 1001), big, big + 2, base));
    EXPECT_FALSE(laterFrameIsNearer(ClipTime((big + 1) * 1001 - 1, 90000 * 1001), big, big + 2, base));
    // A time base of 1001/30000: 2 x 1001 / 30000 s is the midpoint of frames 1 and 3.
    EXPECT_FALSE(laterFrameIsNearer(ClipTime(2002, 30000), 1, 3, {1001, 30000}));
    EXPECT_TRUE(laterFrameIsNearer(ClipTime(2003, 30000), 1, 3, {1001, 30000}));
    // Stamps before the clip's start.
    EXPECT_FALSE(laterFrameIsNearer(ClipTime(0, 1), -2, 2, base));
    EXPECT_TRUE(laterFrameIsNearer(ClipTime(1, 90000), -2, 2, base));
    // Near the ends of the 64-bit range.
    const std::int64_t huge = INT64_MAX - 10;
    EXPECT_FALSE(laterFrameIsNearer(ClipTime(huge - 1, 1), huge - 2, huge, {1, 1}));
    EXPECT_TRUE(laterFrameIsNearer(ClipTime(huge, 7), huge - 2, huge, {1, 7}));
}

// Whether the lookup must go back for an earlier frame.
TEST(FrameChoiceRule, GoesBackOnlyForAnEarlierFrameAsNearOrNearer)
{
    const TimeBase base{1, 25};  // frames at 0, 40, 80 ms: stamps 0, 1, 2
    EXPECT_FALSE(earlierFrameIsNearer(ClipTime(2, 25), 1, 2, base));  // on the frame on show
    EXPECT_FALSE(earlierFrameIsNearer(ClipTime(3, 25), 1, 2, base));  // after it
    EXPECT_TRUE(earlierFrameIsNearer(ClipTime(3, 50), 1, 2, base));   // the midpoint: the earlier
    EXPECT_FALSE(earlierFrameIsNearer(ClipTime(31, 500), 1, 2, base));  // 62 ms: nearer 80
    EXPECT_TRUE(earlierFrameIsNearer(ClipTime(29, 500), 1, 2, base));   // 58 ms: nearer 40
    // After a seek the frame before is not known: any earlier time may want
    // it, except before the clip's first frame, which stands for all of them.
    EXPECT_TRUE(earlierFrameIsNearer(ClipTime(39, 1000), std::nullopt, 1, base));
    EXPECT_FALSE(earlierFrameIsNearer(ClipTime(-1, 1000), std::nullopt, 0, base));
}

TEST(ClipTime, HoldsFrameTimesAndWrittenSecondsExactly)
{
    EXPECT_EQ(ClipTime::ofFrame(3, {30000, 1001}), ClipTime(3003, 30000));
    EXPECT_EQ(ClipTime::ofFrame(30, {30, 1}), ClipTime(1, 1));
    EXPECT_EQ(ClipTime::ofSeconds(0.7), ClipTime(7, 10));
    EXPECT_EQ(ClipTime::ofSeconds(12.5) + ClipTime::ofFrame(1, {30000, 1001}), ClipTime(375000 + 1001, 30000));
    EXPECT_EQ(ClipTime::ofSeconds(1.5).scaled(2, 3), ClipTime(1, 1));
    // The double is the correctly rounded value of the ratio, as the
    // frame's time in doubles (k x den / num) always was.
    EXPECT_EQ(ClipTime::ofFrame(7, {30000, 1001}).seconds(), 7.0 * 1001 / 30000);
}

}  // namespace
