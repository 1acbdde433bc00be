// The music as an editor lays it under the clips: its place, fades and
// level on the output's timeline, the ducking keyed by the clips' sound
// (its depth, its attack and its release, sample by sample), and each
// clip's own level or mute.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "timeline/edit_sound.h"
#include "timeline/music_mix.h"
#include "ramp_sound.h"

namespace {

constexpr int kRate = 1000;  // a sample a millisecond: times read as sample numbers

// `level` on both channels from sample `from` up to `to`, silence elsewhere.
class Step : public SoundSource {
public:
    Step(double level, int64_t from, int64_t to) : level_(level), from_(from), to_(to) {}
    void read(float *left, float *right, int n) override
    {
        for (int i = 0; i < n; ++i, ++next_)
            left[i] = right[i] = next_ >= from_ && next_ < to_ ? static_cast<float>(level_) : 0.0f;
    }

private:
    double level_;
    int64_t from_, to_, next_ = 0;
};

std::vector<float> readAll(SoundSource &sound, int64_t total, std::vector<float> *right = nullptr)
{
    std::vector<float> left(static_cast<size_t>(total)), scratch(left.size());
    std::vector<float> &r = right ? *right : scratch;
    r.resize(left.size());
    const int pieces[] = {1024, 960, 37, 4096, 1};
    for (size_t at = 0, p = 0; at < left.size(); ++p) {
        const int n = static_cast<int>(std::min<size_t>(pieces[p % 5], left.size() - at));
        sound.read(left.data() + at, r.data() + at, n);
        at += static_cast<size_t>(n);
    }
    return left;
}

TEST(PlacedMusic, ComesInAtItsStartRisesOverItsFadeInAndPlaysAtItsLevel)
{
    // In at 0.5 s, up over 0.5 s, at -6.02 dB (half), out over the last 1 s of 3.
    PlacedMusic music(std::make_unique<Step>(1.0, 0, 1 << 30), 3.0, MusicPlacement{0.5, 0.5, 1.0, -6.0206}, kRate);
    const std::vector<float> left = readAll(music, 3200);
    const struct {
        int sample;
        double expected;
    } cases[] = {
        {0, 0}, {499, 0}, {500, 0.5 * 0.5 / 500}, {749, 0.5 * 249.5 / 500}, {999, 0.5 * 499.5 / 500},
        {1000, 0.5}, {1999, 0.5}, {2500, 0.5 * (1 - 500.5 / 1000)}, {2999, 0.5 * 0.5 / 1000}, {3000, 0}, {3199, 0},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(left[static_cast<size_t>(c.sample)], c.expected, 1e-4) << "sample " << c.sample;
}

TEST(PlacedMusic, TheMusicsOwnFirstSampleIsHeardAtItsStart)
{
    PlacedMusic music(std::make_unique<Ramp>(0.25), 2.0, MusicPlacement{0.3, 0, 0.0, 0}, kRate);
    const std::vector<float> left = readAll(music, 2000);
    EXPECT_EQ(left[299], 0.0f);
    EXPECT_FLOAT_EQ(left[300], 0.25f);
    EXPECT_FLOAT_EQ(left[1300], static_cast<float>(0.25 + 1000e-6));
}

// The music's gain in dB at each sample of a mix whose clips' sound is
// `clips` and whose music is a steady 0.1.
std::vector<double> duckedMusicDb(std::unique_ptr<SoundSource> clips, std::unique_ptr<SoundSource> clipsAgain,
                                  const Ducking &ducking, int64_t total)
{
    MusicUnderClips mix(std::move(clips), std::make_unique<Step>(0.1, 0, 1 << 30), ducking, kRate);
    const std::vector<float> mixed = readAll(mix, total);
    const std::vector<float> alone = readAll(*clipsAgain, total);
    std::vector<double> db(mixed.size());
    for (size_t i = 0; i < mixed.size(); ++i)
        db[i] = 20 * std::log10((double(mixed[i]) - double(alone[i])) / 0.1);
    return db;
}

TEST(MusicUnderClips, IsDuckedByItsDepthOverTheAttackAndRisesOverTheRelease)
{
    // The clips sound from 1 s to 2 s; 12 dB down over 0.1 s, up over 0.5 s,
    // once the 20 ms hold after the sound has passed.
    const Ducking ducking{12, -40, 0.1, 0.5};
    const std::vector<double> db = duckedMusicDb(std::make_unique<Step>(0.5, 1000, 2000),
                                                 std::make_unique<Step>(0.5, 1000, 2000), ducking, 3000);
    const struct {
        int sample;
        double expected;
        const char *what;
    } cases[] = {
        {999, 0, "before the clips' sound"},
        {1000, -12.0 / 100, "its first sample: one step of the attack"},
        {1049, -6, "half way through the attack"},
        {1099, -12, "the attack's end"},
        {1500, -12, "held down while the sound lasts"},
        {2018, -12, "still held just after it"},
        {2019 + 250, -6, "half way through the release"},
        {2019 + 500, 0, "the release's end"},
        {2999, 0, "at the end"},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(db[static_cast<size_t>(c.sample)], c.expected, 0.05) << c.what << ", sample " << c.sample;
}

TEST(MusicUnderClips, SoundBelowTheThresholdLeavesTheMusicAsItIsAndNoDuckingAddsPlainly)
{
    const struct {
        Ducking ducking;
        double clipLevel;
        const char *what;
    } cases[] = {
        {Ducking{12, -20, 0.1, 0.5}, 0.05, "clips at -26 dBFS under a -20 dB threshold"},
        {Ducking{0, -40, 0.1, 0.5}, 0.5, "no ducking"},
    };
    for (const auto &c : cases) {
        const std::vector<double> db = duckedMusicDb(std::make_unique<Step>(c.clipLevel, 100, 900),
                                                     std::make_unique<Step>(c.clipLevel, 100, 900), c.ducking, 1000);
        for (size_t i = 0; i < db.size(); ++i)
            ASSERT_NEAR(db[i], 0, 1e-5) << c.what << ", sample " << i;
    }
}

TEST(MusicUnderClips, AnAttackOfNoLengthDucksAtOnce)
{
    const std::vector<double> db = duckedMusicDb(std::make_unique<Step>(0.5, 100, 200),
                                                 std::make_unique<Step>(0.5, 100, 200), Ducking{20, -40, 0, 0}, 400);
    EXPECT_NEAR(db[99], 0, 1e-5);
    EXPECT_NEAR(db[100], -20, 1e-4);
    EXPECT_NEAR(db[218], -20, 1e-4);  // the hold, up to 20 ms after the last loud sample
    EXPECT_NEAR(db[219], 0, 1e-5);
}

TEST(MusicUnderClips, WithoutClipsSoundIsTheMusicAlone)
{
    MusicUnderClips mix(nullptr, std::make_unique<Ramp>(0.2), Ducking{12, -40, 0.1, 0.5}, kRate);
    const std::vector<float> left = readAll(mix, 500);
    EXPECT_FLOAT_EQ(left[0], 0.2f);
    EXPECT_FLOAT_EQ(left[499], static_cast<float>(0.2 + 499e-6));
}

// Two voices: 0 alone up to 1 s, crossing into 1 over 1 s to 1.5 s, 1 alone to 2.5 s.
std::vector<float> levelledPair(double gain0, double gain1)
{
    const auto opener = [](double base) { return [base] { return std::unique_ptr<SoundSource>(new Ramp(base)); }; };
    std::vector<EditVoice> voices(2);
    voices[0] = {opener(1.0), 0, 0, 1.0, 1.5};
    voices[1] = {opener(2.0), 1.0, 1.5, 2.5, 2.5};
    EditSound sound(std::move(voices), kRate);
    sound.setVoiceGain(0, gain0);
    sound.setVoiceGain(1, gain1);
    return readAll(sound, 2500);
}

TEST(EditSoundLevels, EachVoiceIsAtItsOwnGainAloneAndThroughTheCrossfade)
{
    const std::vector<float> plain = levelledPair(1, 1);
    const struct {
        double gain0, gain1;
    } cases[] = {{0.5, 1}, {1, 0}, {0, 0.25}};
    for (const auto &c : cases) {
        const std::vector<float> levelled = levelledPair(c.gain0, c.gain1);
        SCOPED_TRACE(testing::Message() << "gains " << c.gain0 << ", " << c.gain1);
        EXPECT_FLOAT_EQ(levelled[500], static_cast<float>(plain[500] * c.gain0));
        EXPECT_FLOAT_EQ(levelled[2000], static_cast<float>(plain[2000] * c.gain1));
        // Through the crossfade: voice 0 at cos, voice 1 at sin, each at its gain.
        const double u = 250.5 / 500, ramp0 = 1.0 + 1250e-6, ramp1 = 2.0 + 250e-6;
        EXPECT_NEAR(levelled[1250], ramp0 * std::cos(u * M_PI / 2) * c.gain0 + ramp1 * std::sin(u * M_PI / 2) * c.gain1,
                    1e-5);
    }
}

}  // namespace
