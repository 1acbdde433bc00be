// The crossfade's shape: clip 0's sound alone up to the transition, clip
// 0 fading out and clip 1 fading in over it (equal power), clip 1's alone
// after it; each clip's sound read from its own start, in time.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "timeline/audio_mix.h"
#include "timeline/edit_sound.h"
#include "ramp_sound.h"

namespace {

struct AudioTimeline {
    double transitionStart;  // seconds into the output; clip 1's sound starts here
    double transition;       // seconds of crossfade
    double total;            // seconds of output
};

// The sound of two clips joined, as the render makes it: the edit's two
// voices, either of which may be silent (null).
AudioMix joinOfTwo(std::unique_ptr<SoundSource> sound0, std::unique_ptr<SoundSource> sound1,
                   const AudioTimeline &timeline)
{
    const auto opener = [](std::unique_ptr<SoundSource> sound) {
        auto held = std::make_shared<std::unique_ptr<SoundSource>>(std::move(sound));
        return [held] { return std::move(*held); };
    };
    const double start = timeline.transitionStart, end = start + timeline.transition;
    std::vector<EditVoice> voices(2);
    voices[0] = {opener(std::move(sound0)), 0, 0, start, end};
    voices[1] = {opener(std::move(sound1)), start, end, timeline.total, timeline.total};
    return AudioMix(std::make_unique<EditSound>(std::move(voices), AudioMix::kRate), timeline.total);
}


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
    AudioMix mix = joinOfTwo(std::make_unique<Ramp>(1.0), std::make_unique<Ramp>(2.0), AudioTimeline{0.25, 0.5, 1.0});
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
    AudioMix mix = joinOfTwo(nullptr, std::make_unique<Ramp>(2.0), AudioTimeline{0.25, 0.5, 1.0});
    std::vector<float> right;
    const std::vector<float> left = mixAll(mix, right);
    EXPECT_EQ(left[0], 0.0f);
    EXPECT_EQ(left[kRate / 4 - 1], 0.0f);
    EXPECT_NEAR(left[kRate / 2], 2.012 * std::sin(M_PI / 4), 1e-4);  // clip 1 fading in alone
    EXPECT_NEAR(left[kRate - 1], 2.0 + (3 * kRate / 4 - 1) * 1e-6, 1e-5);
}

}  // namespace
