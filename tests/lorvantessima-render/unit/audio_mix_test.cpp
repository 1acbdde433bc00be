// The crossfade's shape: clip 0's sound alone up to the transition, clip
// 0 fading out and clip 1 fading in over it (equal power), clip 1's alone
// after it; each clip's sound read from its own start, in time.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "timeline/audio_mix.h"

namespace {

// Sample n of the sound is `base` + n / 1e6 on the left, minus that on the
// right: which source and which of its samples is heard tells itself.
class Ramp : public SoundSource {
public:
    explicit Ramp(double base) : base_(base) {}
    void read(float *left, float *right, int n) override
    {
        for (int i = 0; i < n; ++i, ++next_) {
            left[i] = static_cast<float>(base_ + next_ * 1e-6);
            right[i] = -left[i];
        }
    }

private:
    double base_;
    long next_ = 0;
};

constexpr int kRate = AudioMix::kRate;

// The whole mix, read in uneven pieces as an encoder's frames take it.
std::vector<float> mixAll(AudioMix &mix, std::vector<float> &right)
{
    std::vector<float> left(static_cast<size_t>(mix.totalSamples()));
    right.resize(left.size());
    const int pieces[] = {1024, 960, 37, 4096};
    for (size_t done = 0, p = 0; done < left.size(); ++p) {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(pieces[p % 4]), left.size() - done));
        mix.mix(left.data() + done, right.data() + done, n);
        done += static_cast<size_t>(n);
    }
    return left;
}

TEST(AudioMixShape, ClipZeroFadesOutAndClipOneFadesInOverTheTransition)
{
    // 1 s of output; the transition from 0.25 s for 0.5 s: its windows
    // before and after are of different lengths, so a mix turned round
    // in time or between the clips cannot pass.
    AudioMix mix(std::make_unique<Ramp>(1.0), std::make_unique<Ramp>(2.0), AudioTimeline{0.25, 0.5, 1.0});
    std::vector<float> right;
    const std::vector<float> left = mixAll(mix, right);
    ASSERT_EQ(left.size(), static_cast<size_t>(kRate));
    const long fadeStart = kRate / 4, fadeEnd = 3 * kRate / 4;

    auto expected = [&](long n) {
        const double clip0 = 1.0 + n * 1e-6;                    // clip 0 from the output's start
        const double clip1 = 2.0 + (n - fadeStart) * 1e-6;      // clip 1 from the transition's start
        if (n < fadeStart)
            return clip0;
        if (n >= fadeEnd)
            return clip1;
        const double u = (static_cast<double>(n - fadeStart) + 0.5) / static_cast<double>(fadeEnd - fadeStart);
        return clip0 * std::cos(u * M_PI / 2) + clip1 * std::sin(u * M_PI / 2);
    };
    for (long n : {0L, fadeStart - 1, fadeStart, fadeStart + kRate / 8, long(kRate / 2), fadeEnd - kRate / 8 - 1,
                   fadeEnd - 1, fadeEnd, long(kRate - 1)}) {
        SCOPED_TRACE(n);
        EXPECT_NEAR(left[static_cast<size_t>(n)], expected(n), 1e-5);
        EXPECT_EQ(right[static_cast<size_t>(n)], -left[static_cast<size_t>(n)]);
    }
    // A quarter of the way through, clip 0 still leads; three quarters, clip 1.
    EXPECT_NEAR(left[static_cast<size_t>(fadeStart + kRate / 8)], 1.018 * std::cos(M_PI / 8) + 2.006 * std::sin(M_PI / 8),
                1e-3);
    // Equal power: the gains' squares sum to one all through.
    for (double u : {0.0, 0.1, 0.37, 0.5, 0.9, 1.0}) {
        double gain0 = 0, gain1 = 0;
        crossfadeGains(u, gain0, gain1);
        EXPECT_NEAR(gain0 * gain0 + gain1 * gain1, 1.0, 1e-12) << u;
        EXPECT_GE(gain0, 0);
        EXPECT_GE(gain1, 0);
    }
}

TEST(AudioMixShape, AClipWithoutSoundIsSilenceForItsPart)
{
    AudioMix mix(nullptr, std::make_unique<Ramp>(2.0), AudioTimeline{0.25, 0.5, 1.0});
    std::vector<float> right;
    const std::vector<float> left = mixAll(mix, right);
    EXPECT_EQ(left[0], 0.0f);
    EXPECT_EQ(left[kRate / 4 - 1], 0.0f);
    EXPECT_NEAR(left[kRate / 2], 2.012 * std::sin(M_PI / 4), 1e-4);  // clip 1 fading in alone
    EXPECT_NEAR(left[kRate - 1], 2.0 + (3 * kRate / 4 - 1) * 1e-6, 1e-5);
}

}  // namespace
