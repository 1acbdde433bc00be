// Which source frame each output frame shows: the nearest in time, the
// earlier of two equally near, with times known to a tick.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "timeline/frame_choice.h"

namespace {

struct ChoiceCase {
    const char *what;
    std::vector<double> frames;  // source frame times, seconds from the clip's start
    double rate;                 // output frames per second (num / den)
    double tick;                 // the source's time base
    std::vector<std::size_t> shown;  // the frame each output frame shows, from output frame 0
};

void PrintTo(const ChoiceCase &c, std::ostream *os)
{
    *os << c.what;
}

std::vector<double> steady(int count, double num, double den, double jitterMs = 0)
{
    std::vector<double> times;
    for (int k = 0; k < count; ++k) {
        // ±jitter: alternately late and early, then rounded to the 90 kHz tick.
        const double wobble = (k % 2 ? 1 : -1) * (k % 3 ? jitterMs : 0) / 1000;
        times.push_back(std::round((k * den / num + (k ? wobble : 0)) * 90000) / 90000);
    }
    return times;
}

std::vector<std::size_t> identity(std::size_t count)
{
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < count; ++i)
        shown.push_back(i);
    return shown;
}

std::vector<double> outputTimes(std::size_t count, double rate)
{
    std::vector<double> times;
    for (std::size_t k = 0; k < count; ++k)
        times.push_back(static_cast<double>(k) / rate);
    return times;
}

class FrameChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(FrameChoice, ShowsTheNearestFrameTheEarlierOnATie)
{
    const ChoiceCase &c = GetParam();
    EXPECT_EQ(framesShown(c.frames, outputTimes(c.shown.size(), c.rate), c.tick), c.shown);
}

constexpr double k90kHz = 1.0 / 90000;
constexpr double kMillisecond = 0.001;

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameChoice,
    testing::Values(
        ChoiceCase{"steady 30 fps at its own rate", steady(91, 30, 1), 30, k90kHz, identity(91)},
        ChoiceCase{"steady 30000/1001 at its own rate", steady(91, 30000, 1001), 30000.0 / 1001, k90kHz, identity(91)},
        // A phone's clip: each frame up to 1 ms or 4 ms off its place.
        ChoiceCase{"jittery by 1 ms at its own rate", steady(91, 30, 1, 1), 30, k90kHz, identity(91)},
        ChoiceCase{"jittery by 4 ms at its own rate", steady(91, 30, 1, 4), 30, k90kHz, identity(91)},
        // Frame 3 dropped (frames at 0, 1, 2, 4, 5 x 40 ms): output frame 3
        // is as near to 2 as to 4 and shows 2; late by a millisecond, 4 is nearer.
        ChoiceCase{"a dropped frame", {0, 0.04, 0.08, 0.16, 0.20}, 25, k90kHz, {0, 1, 2, 2, 3, 4}},
        ChoiceCase{"a dropped frame, its neighbour early", {0, 0.04, 0.08, 0.159, 0.20}, 25, k90kHz,
                   {0, 1, 2, 3, 3, 4}},
        // An edit list's pre-roll is decoded before time 0: never shown.
        ChoiceCase{"pre-roll before an edit list's start", {-0.08, -0.04, 0, 0.04, 0.08}, 25, k90kHz, {2, 3, 4, 4}},
        // 25 fps shown at 50: each frame twice, the tie at the midpoint to the earlier.
        ChoiceCase{"25 fps at 50", {0, 0.04, 0.08}, 50, k90kHz, {0, 0, 1, 1, 2, 2}},
        // 50 fps at 25: every other frame.
        ChoiceCase{"50 fps at 25", {0, 0.02, 0.04, 0.06, 0.08, 0.10}, 25, k90kHz, {0, 2, 4}},
        // 24 at 30: output 2 (66.7 ms) is nearer 83.3 ms than 41.7, and so
        // is output 3 (100 ms) than 125: frame 2 twice.
        ChoiceCase{"24 fps at 30", steady(6, 24, 1), 30, k90kHz, {0, 1, 2, 2, 3, 4}},
        // Matroska keeps milliseconds: 30000/1001 stored as 0, 33, 67, 100 ms.
        // At 60000/1001 output frame 1 (16.68 ms) is exactly between frames
        // 0 and 1 before rounding; within a tick, it stays a tie.
        ChoiceCase{"Matroska's milliseconds, a tie within a tick", {0, 0.033, 0.067, 0.100}, 60000.0 / 1001,
                   kMillisecond, {0, 0, 1, 1, 2, 2, 3}},
        ChoiceCase{"Matroska's milliseconds at the clip's own rate", {0, 0.033, 0.067, 0.100, 0.133}, 30000.0 / 1001,
                   kMillisecond, {0, 1, 2, 3, 4}},
        // Before the first frame the first is on show, after the last the last.
        ChoiceCase{"before the first frame, after the last", {0.1, 0.2}, 10, k90kHz, {0, 0, 1, 1, 1, 1}}),
    [](const testing::TestParamInfo<ChoiceCase> &info) {
        std::string name;
        for (const char *p = info.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// The rule itself at a tie and just off one.
TEST(FrameChoiceRule, TheLaterFrameOnlyWhenNearerByMoreThanATick)
{
    EXPECT_FALSE(laterFrameIsNearer(0.5, 0, 1, k90kHz));                // a tie
    EXPECT_FALSE(laterFrameIsNearer(0.5 + 0.4 * k90kHz, 0, 1, k90kHz));  // within the times' rounding
    EXPECT_TRUE(laterFrameIsNearer(0.5 + k90kHz, 0, 1, k90kHz));
    EXPECT_FALSE(laterFrameIsNearer(0.4, 0, 1, k90kHz));
    EXPECT_TRUE(laterFrameIsNearer(0.9, 0, 1, k90kHz));
}

}  // namespace
