// An edit's plan and sound: the inputs follow each other on the output's
// frame grid with each clip whole and each picture held (two inputs, the
// join of two, in render_plan_test and audio_mix_test).

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "support/render_error.h"
#include "timeline/audio_mix.h"
#include "timeline/edit_plan.h"
#include "timeline/edit_sound.h"
#include "timeline/music_mix.h"
#include "ramp_sound.h"

namespace {

using Kind = FrameStep::Kind;

// Which input each output frame shows on its own, and at which of its
// times; a transition frame as -1.
struct Shown {
    int input;
    double time;
};

std::vector<Shown> shownFrames(const EditPlan &edit)
{
    std::vector<Shown> shown;
    for (size_t k = 0; k < edit.segments.size(); ++k) {
        const RenderPlan plan = segmentPlan(edit.segments[k]);
        for (std::int64_t i = 0; i < plan.frames; ++i) {
            const FrameStep step = plan.step(i);
            if (step.kind == Kind::Transition)
                shown.push_back({-1, step.filterTime});
            else
                shown.push_back({static_cast<int>(step.kind == Kind::Input0 ? k : k + 1),
                                 step.kind == Kind::Input0 ? step.time0 : step.time1});
        }
    }
    return shown;
}

TEST(EditPlan, EachClipPlaysWholeAndEachPictureStandsForItsHold)
{
    const Timing timing{0.4, {10, 1}};  // transitions of frames 0 .. 4
    // A clip of 2 s, a picture held 0.5 s, a clip of 1.5 s trimmed by 0.3 s, a picture held 0.2 s.
    const std::vector<EditItem> items = {
        {"a", 2.0}, {"p", std::nullopt, 0.5}, {"b", 1.5, 0, 0.3}, {"q", std::nullopt, 0.2}};
    const EditPlan edit = planEdit(items, std::vector<Timing>(3, timing));
    const std::vector<Shown> shown = shownFrames(edit);
    ASSERT_EQ(static_cast<std::int64_t>(shown.size()), edit.frames);

    std::vector<int> expected;  // input per frame, -1 in a transition
    auto add = [&](int input, int count) { expected.insert(expected.end(), static_cast<size_t>(count), input); };
    add(0, 16);  // a's frames 0 .. 15; its last 0.4 s is the transition
    add(-1, 5);
    add(1, 4);   // p's hold of 5 frames, the transition's last frame its first
    add(-1, 5);
    add(2, 6);   // b's frames 5 .. 10 (b plays 1.5 s from its 0.3 s)
    add(-1, 5);
    add(3, 1);   // q's hold of 2 frames, the transition's last frame its first
    ASSERT_EQ(shown.size(), expected.size());
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i].input, expected[i]) << "frame " << i;
    // b is shown from the frame after the transition into it, in its own
    // time after the trim, one frame of it for each of the output's.
    for (int m = 0; m < 6; ++m)
        EXPECT_DOUBLE_EQ(shown[16 + 5 + 4 + 5 + static_cast<size_t>(m)].time, 0.3 + (5 + m) / 10.0);
    // The transitions into and out of b meet no frame of it twice:
    // the transition out of it starts at b's own frame 11.
    const FrameStep out = segmentPlan(edit.segments[2]).step(6);
    EXPECT_EQ(out.kind, Kind::Transition);
    EXPECT_DOUBLE_EQ(out.time0, 0.3 + 1.1);
}

// A cut joins two inputs with no transition frame: each clip up to its
// out point, the next from its in point, a picture for its hold alone.
TEST(EditPlan, ACutShowsEachInputWholeWithNoFrameBetween)
{
    const Timing cut{0.0, {10, 1}}, fade{0.4, {10, 1}};
    // A clip of 2 s, a clip of 1.5 s trimmed by 0.3 s, a picture held 0.5 s, a clip of 1 s.
    const std::vector<EditItem> items = {
        {"a", 2.0}, {"b", 1.5, 0, 0.3}, {"p", std::nullopt, 0.5}, {"c", 1.0}};
    const EditPlan edit = planEdit(items, {cut, cut, fade});
    const std::vector<Shown> shown = shownFrames(edit);
    ASSERT_EQ(static_cast<std::int64_t>(shown.size()), edit.frames);
    // a 20, b 15, p 5, the fade 5 (p into c), c's frames 5 .. 9.
    ASSERT_EQ(shown.size(), 20u + 15 + 5 + 5 + 5);
    for (size_t i = 0; i < 20; ++i)
        EXPECT_EQ(shown[i].input, 0) << "frame " << i;
    for (int m = 0; m < 15; ++m) {
        EXPECT_EQ(shown[20 + static_cast<size_t>(m)].input, 1) << "frame " << 20 + m;
        EXPECT_DOUBLE_EQ(shown[20 + static_cast<size_t>(m)].time, 0.3 + m / 10.0);
    }
    EXPECT_DOUBLE_EQ(shown[19].time, 1.9);  // a up to its last frame
    for (size_t i = 35; i < 40; ++i)
        EXPECT_EQ(shown[i].input, 2) << "frame " << i;
    for (size_t i = 40; i < 45; ++i)
        EXPECT_EQ(shown[i].input, -1) << "frame " << i;
    EXPECT_EQ(edit.segments[0].transitionStart(), 20);
    EXPECT_EQ(edit.segments[1].transitionStart(), 35);
    // A cut between two short clips is no transition that could not fit.
    EXPECT_NO_THROW(planEdit({{"a", 0.1}, {"b", 0.1}, {"c", 0.1}}, {cut, cut}));
}

TEST(EditPlan, RefusesAClipTooShortForItsTwoTransitionsNamingIt)
{
    const Timing timing{1.0, {25, 1}};
    try {
        planEdit({{"a.mp4", 3.0}, {"middle.mp4", 1.9}, {"c.mp4", 3.0}}, std::vector<Timing>(2, timing));
        FAIL() << "a 1.9 s clip between two 1 s transitions was planned";
    } catch (const RenderError &e) {
        EXPECT_NE(std::string(e.what()).find("middle.mp4"), std::string::npos) << e.what();
    }
    EXPECT_NO_THROW(planEdit({{"a.mp4", 3.0}, {"middle.mp4", 2.1}, {"c.mp4", 3.0}}, std::vector<Timing>(2, timing)));
}


std::vector<float> readAll(SoundSource &sound, int64_t total)
{
    std::vector<float> left(static_cast<size_t>(total)), right(left.size());
    const int pieces[] = {1024, 960, 37, 4096};
    for (size_t at = 0, p = 0; at < left.size(); ++p) {
        const int n = static_cast<int>(std::min<size_t>(pieces[p % 4], left.size() - at));
        sound.read(left.data() + at, right.data() + at, n);
        at += static_cast<size_t>(n);
    }
    return left;
}

TEST(EditSound, OpensEachSoundWhenItsPartStartsAndClosesItAfter)
{
    // Three clips, 1 s each apart, fades of 0.25 s; a picture (no sound) in the middle.
    int open = 0, most = 0;
    struct Counted : Ramp {
        Counted(double base, int &open, int &most) : Ramp(base), open_(open)
        {
            most = std::max(most, ++open_);
        }
        ~Counted() override { --open_; }
        int &open_;
    };
    std::vector<EditVoice> voices;
    for (int k = 0; k < 5; ++k) {
        EditVoice voice;
        if (k != 2)
            voice.open = [&, k] { return std::make_unique<Counted>(k, open, most); };
        else
            voice.open = [] { return std::unique_ptr<SoundSource>(); };
        voice.start = k;
        voice.fadeInEnd = k == 0 ? 0 : k + 0.25;
        voice.fadeOutStart = k == 4 ? 5.25 : k + 1;
        voice.end = k == 4 ? 5.25 : k + 1.25;
        voices.push_back(std::move(voice));
    }
    EditSound sound(std::move(voices), 1000);
    const std::vector<float> left = readAll(sound, 5250);
    EXPECT_LE(most, 2);
    EXPECT_FLOAT_EQ(left[500], 0.0f + 500e-6f);        // clip 0 alone
    EXPECT_FLOAT_EQ(left[2500], 0.0f);                  // the picture: silence
    EXPECT_FLOAT_EQ(left[3500], 3.0f + 500e-6f);        // clip 3 alone, from its own start
    // Half-way through the first fade: clip 0's sample 1125 out, clip 1's sample 125 in.
    double gain0 = 0, gain1 = 0;
    crossfadeGains(125.5 / 250, gain0, gain1);
    EXPECT_FLOAT_EQ(left[1125], static_cast<float>(static_cast<float>(0.0 + 1125e-6) * gain0 +
                                                   static_cast<float>(1.0 + 125e-6) * gain1));
}

// At a cut one voice stops whole and the next starts whole, no sample
// of either faded.
TEST(EditSound, CutsFromOneVoiceToTheNextWithNoFade)
{
    const EditPlan edit = planEdit({{"a", 1.0}, {"b", 1.0}}, {Timing{0.0, {10, 1}}});
    std::vector<EditVoice> voices;
    for (size_t k = 0; k < 2; ++k) {
        EditVoice voice;
        voice.open = [k] { return std::make_unique<Ramp>(static_cast<double>(k) + 1); };
        placeVoice(edit, k, 2, voice);
        voices.push_back(std::move(voice));
    }
    EXPECT_DOUBLE_EQ(voices[1].start, 1.0);
    EXPECT_DOUBLE_EQ(voices[0].end, 1.0);
    EditSound sound(std::move(voices), 1000);
    const std::vector<float> left = readAll(sound, 2000);
    EXPECT_FLOAT_EQ(left[999], 1.0f + 999e-6f);  // a's last sample, whole
    EXPECT_FLOAT_EQ(left[1000], 2.0f);           // b's first, whole
    EXPECT_FLOAT_EQ(left[1001], 2.0f + 1e-6f);
}

// Five voices at 1000 samples a second, 1 s apart with fades of 0.25 s, a
// picture (no sound) in the middle and voice 3 delayed by 7 samples.
std::unique_ptr<EditSound> delayedEdit()
{
    std::vector<EditVoice> voices;
    for (int k = 0; k < 5; ++k) {
        EditVoice voice;
        if (k != 2)
            voice.open = [k] { return std::make_unique<Ramp>(k); };
        else
            voice.open = [] { return std::unique_ptr<SoundSource>(); };
        voice.start = k;
        voice.fadeInEnd = k == 0 ? 0 : k + 0.25;
        voice.fadeOutStart = k == 4 ? 5.25 : k + 1;
        voice.end = k == 4 ? 5.25 : k + 1.25;
        voices.push_back(std::move(voice));
    }
    auto sound = std::make_unique<EditSound>(std::move(voices), 1000);
    sound->delayVoice(3, 7);
    return sound;
}

TEST(EditSound, PassesOverAnyStretchToTheSamplesItWouldHaveRead)
{
    const std::vector<float> whole = readAll(*delayedEdit(), 5250);
    EXPECT_FLOAT_EQ(whole[3003], 0.0f) << "voice 3's delay is silence";
    EXPECT_FLOAT_EQ(whole[3500], 3.0f + 493e-6f) << "then its sound, 7 samples late";
    struct Skips {
        const char *what;
        std::vector<std::pair<int64_t, int>> steps;  // passed over, then read
    };
    const Skips cases[] = {
        {"within voice 0 alone", {{500, 100}}},
        {"into a fade", {{1100, 50}}},
        {"across a fade and the picture", {{900, 10}, {1600, 500}}},
        {"over a delay", {{2990, 100}}},
        {"to the last sample", {{0, 1}, {5248, 1}}},
    };
    for (const Skips &c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<EditSound> sound = delayedEdit();
        size_t at = 0;
        for (const auto &[skip, n] : c.steps) {
            sound->skip(skip);
            at += static_cast<size_t>(skip);
            std::vector<float> left(static_cast<size_t>(n)), right(left.size());
            sound->read(left.data(), right.data(), n);
            EXPECT_TRUE(std::equal(left.begin(), left.end(), whole.begin() + static_cast<long>(at)))
                << "read from sample " << at;
            at += static_cast<size_t>(n);
        }
    }
}

TEST(PlacedMusic, IsCutToTheEditAndFadedOverItsLastSecond)
{
    PlacedMusic music(std::make_unique<Ramp>(0.5), 3.0, MusicPlacement{}, 1000);
    const std::vector<float> left = readAll(music, 3500);
    EXPECT_FLOAT_EQ(left[1999], static_cast<float>(0.5 + 1999e-6));
    EXPECT_NEAR(left[2500], 0.5 * (0.5 + 2500e-6), 1e-3);
    EXPECT_GT(left[2999], 0.0f);
    EXPECT_LT(left[2999], 0.01f);
    for (size_t i = 3000; i < left.size(); ++i)
        ASSERT_EQ(left[i], 0.0f) << "sample " << i;
}

}  // namespace
