// --loudness's first pass over the decoding the render plays: what it
// read is played again from memory, byte for byte what a second decoding
// would give, and the sound is decoded once; past what was kept, the sound
// goes on (or is opened again and read up to there); the budget keeps it
// only where it leaves the most of itself to the encoder.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ramp_sound.h"
#include "timeline/kept_sound.h"
#include "timeline/loudness.h"
#include "timeline/music_mix.h"

namespace {

constexpr int kRate = AudioMix::kRate;

// A Ramp that counts the samples read from it and the times it is made.
struct CountedRamp : Ramp {
    CountedRamp(double base, int64_t &read, int &opened) : Ramp(base), read_(read) { ++opened; }
    void read(float *left, float *right, int n) override
    {
        read_ += n;
        Ramp::read(left, right, n);
    }
    int64_t &read_;
};

// `n` samples of `sound`, left then right, read `piece` at a time.
std::vector<float> readAll(SoundSource &sound, int64_t n, int piece)
{
    std::vector<float> left(static_cast<size_t>(n)), right(static_cast<size_t>(n));
    for (int64_t done = 0; done < n; done += piece) {
        const int count = static_cast<int>(std::min<int64_t>(piece, n - done));
        sound.read(left.data() + done, right.data() + done, count);
    }
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

bool sameBytes(const std::vector<float> &a, const std::vector<float> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(KeptSound, PlaysWhatTheFirstPassReadAndGoesOnFromTheSound)
{
    // 1.25 s measured, 2 s played, in pieces that do not meet the kept end.
    const int64_t measured = kRate * 5 / 4, played = 2 * kRate;
    Ramp fresh(3);
    const std::vector<float> expected = readAll(fresh, played, 1000);

    int64_t read = 0;
    int opened = 0;
    auto sound = std::make_unique<CountedRamp>(3, read, opened);
    auto kept = std::make_shared<KeptSamples>();
    Ramp again(3);
    const LoudnessMeasure first = measureLoudness(*sound, measured, kRate, kept.get());
    const LoudnessMeasure second = measureLoudness(again, measured, kRate);
    EXPECT_EQ(first.integrated, second.integrated) << "keeping changes nothing of the measure";
    ASSERT_EQ(kept->count(), measured);

    KeptSound replay(kept, KeptSound::goingOn(std::move(sound)));
    EXPECT_TRUE(sameBytes(readAll(replay, played, 777), expected));
    EXPECT_EQ(read, played) << "each sample decoded once";
    EXPECT_EQ(opened, 1);
}

TEST(KeptSound, PastWhatWasKeptOpensTheSoundAgainAtTheSampleAfter)
{
    const int64_t keptCount = 5000, played = 12000;
    Ramp fresh(7);
    const std::vector<float> expected = readAll(fresh, played, 1000);
    const struct {
        int64_t skipped;  // passed over first
        int piece;
        const char *what;
    } cases[] = {
        {0, 1000, "read through"},
        {1200, 333, "a skip within what was kept"},
        {4999, 1000, "a skip to its last sample"},
        {7000, 256, "a skip past it"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto kept = std::make_shared<KeptSamples>();
        Ramp first(7);
        measureLoudness(first, keptCount, kRate, kept.get());
        int64_t read = 0;
        int opened = 0;
        KeptSound replay(kept, KeptSound::reopenedAfter(
                                   [&] { return std::make_unique<CountedRamp>(7, read, opened); }, keptCount));
        replay.skip(c.skipped);
        const int64_t before = std::min(keptCount - c.skipped, played - c.skipped);
        if (before > 0) {
            readAll(replay, before, c.piece);
            EXPECT_EQ(opened, 0) << "opened while what was kept lasts";
        }
        const std::vector<float> tail = readAll(replay, played - c.skipped - std::max<int64_t>(before, 0), c.piece);
        EXPECT_EQ(opened, 1);
        const int64_t tailStart = c.skipped + std::max<int64_t>(before, 0), length = played - tailStart;
        std::vector<float> want(expected.begin() + tailStart, expected.begin() + played);
        want.insert(want.end(), expected.begin() + played + tailStart, expected.end());
        EXPECT_TRUE(sameBytes(tail, want)) << "from sample " << tailStart << ", " << length << " samples";
    }
}

TEST(KeptSound, TheBudgetKeepsItWithinAQuarterOfWhatIsLeft)
{
    MemoryBudget budget(4000);
    EXPECT_TRUE(keepDecodedSound(budget, "a.mp4", 1000));
    EXPECT_EQ(budget.left(), 3000u);
    EXPECT_FALSE(keepDecodedSound(budget, "b.mp4", 751)) << "decoded again instead";
    EXPECT_EQ(budget.left(), 3000u) << "nothing reserved for it";
    EXPECT_TRUE(keepDecodedSound(budget, "b.mp4", 750));
    EXPECT_EQ(keptBytes(kRate), uint64_t(kRate) * 8);
}

// Three voices of 1.5 s with fades of 0.5 s, measured: with room, each is
// decoded once; without, twice; the edit's sound the same to the byte
// either way, and the gain too.
TEST(KeptSound, AnEditsVoicesPlayAsDecodedAgainWithEachDecodedOnce)
{
    const int64_t total = kRate * 7 / 2;
    std::vector<float> outputs[2];
    double gains[2][3];
    for (const bool room : {false, true}) {
        SCOPED_TRACE(room ? "kept" : "decoded again");
        int64_t read = 0;
        int opened = 0;
        std::vector<EditVoice> voices;
        for (int k = 0; k < 3; ++k) {
            EditVoice voice;
            voice.open = [&, k] { return std::make_unique<CountedRamp>(0.01 * (k + 1), read, opened); };
            voice.start = k == 0 ? 0 : k;
            voice.fadeInEnd = k == 0 ? 0 : k + 0.5;
            voice.fadeOutStart = k == 2 ? 3.5 : k + 1;
            voice.end = k == 2 ? 3.5 : k + 1.5;
            voices.push_back(std::move(voice));
        }
        EditSound sound(std::move(voices), kRate);
        MemoryBudget budget(room ? uint64_t(1) << 30 : 0);
        for (size_t k = 0; k < 3; ++k) {
            gains[room][k] = voiceLoudnessGainDb(sound, k, -23, budget, "clip");
            sound.setVoiceGain(k, gainOfDecibels(gains[room][k]));
        }
        outputs[room] = readAll(sound, total, 960);
        // Each part (1.5 s) measured whole, and played.
        const int64_t parts = 3 * (3 * kRate / 2);
        EXPECT_EQ(opened, room ? 3 : 6);
        EXPECT_EQ(read, room ? parts : 2 * parts);
    }
    EXPECT_TRUE(sameBytes(outputs[0], outputs[1]));
    for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ(gains[0][k], gains[1][k]);
}

// The music measured through the sound the render plays: with room it is
// played on from what was kept, decoded once; without, a second opening
// of it is measured and the first plays untouched. The same gain and the
// same samples either way.
TEST(KeptSound, TheMusicIsMeasuredOnceWithRoomAndTwiceWithout)
{
    const int64_t measured = 3 * kRate, played = 4 * kRate;
    std::vector<float> outputs[2];
    double gains[2];
    for (const bool room : {false, true}) {
        SCOPED_TRACE(room ? "kept" : "decoded again");
        int64_t read = 0;
        int opened = 0;
        std::unique_ptr<SoundSource> music = std::make_unique<CountedRamp>(0.2, read, opened);
        MemoryBudget budget(room ? uint64_t(1) << 30 : 0);
        gains[room] = soundLoudnessGainDb(
            music, measured, -16, [&] { return std::make_unique<CountedRamp>(0.2, read, opened); }, budget, "music");
        outputs[room] = readAll(*music, played, 1024);
        EXPECT_EQ(opened, room ? 1 : 2);
        EXPECT_EQ(read, room ? played : measured + played);
    }
    EXPECT_EQ(gains[0], gains[1]);
    EXPECT_NE(gains[0], 0.0);
    EXPECT_TRUE(sameBytes(outputs[0], outputs[1]));
}

}  // namespace
