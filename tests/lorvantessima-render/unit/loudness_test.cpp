// The loudness measure against BS.1770's own reference (a 997 Hz sine at
// full scale in one channel reads -3.01 LUFS), its gates, and the gain's
// limits.

#include <gtest/gtest.h>

#include <cmath>

#include "timeline/loudness.h"

namespace {

constexpr int kRate = 48000;

// A sine of `amplitude` on the left (and the right when `both`), silent
// from sample `silentFrom` on.
class Sine : public SoundSource {
public:
    Sine(double amplitude, bool both, int64_t silentFrom = INT64_MAX)
        : amplitude_(amplitude), both_(both), silentFrom_(silentFrom) {}
    void read(float *left, float *right, int n) override
    {
        for (int i = 0; i < n; ++i, ++next_) {
            const double v = next_ < silentFrom_ ? amplitude_ * std::sin(2 * M_PI * 997 * double(next_) / kRate) : 0;
            left[i] = static_cast<float>(v);
            right[i] = both_ ? left[i] : 0.0f;
        }
    }

private:
    double amplitude_;
    bool both_;
    int64_t silentFrom_, next_ = 0;
};

TEST(Loudness, MeasuresTheReferenceSineAndGatesSilenceOut)
{
    const struct {
        Sine sine;
        double expected, within;
        const char *what;
    } cases[] = {
        {Sine(1.0, false), -3.01, 0.05, "997 Hz at 0 dBFS in one channel"},
        {Sine(1.0, true), -0.0, 0.05, "... in both: 3 dB more"},
        {Sine(0.1, false), -23.01, 0.05, "20 dB lower"},
        // 6 s of silence gated out; only the three blocks across the
        // tone's end, partly silent, pull it down a little.
        {Sine(0.1, false, 4 * kRate), -23.2, 0.1, "silence after it"},
    };
    for (auto c : cases) {
        const LoudnessMeasure measure = measureLoudness(c.sine, 10 * kRate, kRate);
        ASSERT_TRUE(measure.integrated) << c.what;
        EXPECT_NEAR(*measure.integrated, c.expected, c.within) << c.what;
    }
    Sine silence(0, true);
    EXPECT_FALSE(measureLoudness(silence, kRate, kRate).integrated);
}

TEST(Loudness, TheGainReachesTheTargetWithinItsLimits)
{
    const struct {
        LoudnessMeasure measure;
        double target, expected;
        const char *what;
    } cases[] = {
        {{-30.0, 0.1}, -23, 7, "up"},
        {{-10.0, 0.9}, -23, -13, "down"},
        {{-60.0, 0.001}, -23, kMaxLoudnessGainDb, "at most 20 dB up"},
        {{-5.0, 1.0}, -70, -kMaxLoudnessGainDb, "at most 20 dB down"},
        {{-30.0, 0.5}, -16, 20 * std::log10(2.0), "no peak past full scale"},
        {{std::nullopt, 0.0}, -23, 0, "silence left as it is"},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(loudnessGainDb(c.measure, c.target), c.expected, 1e-9) << c.what;
}

}  // namespace
