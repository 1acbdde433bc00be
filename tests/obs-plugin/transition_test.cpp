// The curtain in OBS: what the transition draws, read back from its own
// render, against the library driven directly on the same pixels, at fixed
// progress in manual mode; a scene switch in automatic mode; what OBS's
// dialog shows of it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>

#include "headless_obs.h"
#include "scene_pictures.h"

namespace {

constexpr const char *kTransitionId = "lorvantessima_curtain";

// A curtain transition of cx x cy between two sources, released with it.
class Curtain {
public:
    Curtain(uint32_t cx, uint32_t cy)
        : source_(obs_source_create_private(kTransitionId, "curtain", nullptr))
    {
        if (source_)
            obs_transition_set_size(source_, cx, cy);
    }
    ~Curtain() { obs_source_release(source_); }
    Curtain(const Curtain &) = delete;
    Curtain &operator=(const Curtain &) = delete;
    obs_source_t *get() const { return source_; }

    // In manual mode with no inertia: each set time is the next tick's.
    bool startManual(obs_source_t *from, obs_source_t *to)
    {
        if (from)
            obs_transition_set(source_, from);
        if (!obs_transition_start(source_, OBS_TRANSITION_MODE_MANUAL, 1000, to))
            return false;
        obs_transition_set_manual_torque(source_, 0.0f, 0.0f);
        return true;
    }

    std::vector<uint8_t> frameAt(float progress, uint32_t cx, uint32_t cy)
    {
        obs_transition_set_manual_time(source_, progress);
        headless_obs::waitTicks(1);
        return headless_obs::renderToMemory(source_, cx, cy);
    }

private:
    obs_source_t *source_;
};

struct FrameCase {
    int32_t width, height;
    Alpha alpha;
};

class CurtainFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(CurtainFrames, EqualTheLibrarysAtEveryTenth)
{
    const FrameCase c = GetParam();
    const ScenePicture leaving(c.width, c.height, 11, c.alpha);
    const ScenePicture coming(c.width, c.height, 12, c.alpha);
    Curtain curtain(c.width, c.height);
    ASSERT_NE(curtain.get(), nullptr);
    ASSERT_TRUE(curtain.startManual(leaving.source, coming.source));

    for (int tenth = 0; tenth <= 10; ++tenth) {
        const float progress = static_cast<float>(tenth / 10.0);
        SCOPED_TRACE("progress " + std::to_string(progress));
        const std::vector<uint8_t> shown = curtain.frameAt(progress, c.width, c.height);
        const std::vector<uint8_t> expected =
            libraryFrame(leaving.picture, coming.picture, progress);
        EXPECT_TRUE(shown == expected) << describeDifference(shown, expected, c.width);
    }
    // At progress 1 OBS has ended the transition and shows the new scene itself.
    EXPECT_EQ(obs_transition_get_active_source(curtain.get()), coming.source);
    obs_source_release(coming.source);  // the reference get_active_source took
}

INSTANTIATE_TEST_SUITE_P(
    SizesAndAlpha, CurtainFrames,
    ::testing::Values(FrameCase{1920, 1080, Alpha::Opaque}, FrameCase{1920, 1080, Alpha::Random},
                      FrameCase{641, 361, Alpha::Opaque}, FrameCase{641, 361, Alpha::Random},
                      FrameCase{1, 1, Alpha::Opaque}, FrameCase{1, 1, Alpha::Random},
                      // fewer rows than the bands the module composes at once
                      FrameCase{5, 3, Alpha::Random}),
    [](const ::testing::TestParamInfo<FrameCase> &info) {
        return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
               (info.param.alpha == Alpha::Opaque ? "_opaque" : "_random_alpha");
    });

// With no scene before it (OBS's first switch), OBS hands the transition a
// placeholder for the leaving scene: the curtains are transparent black.
TEST(CurtainTransition, FromNoSceneOpensTransparentCurtains)
{
    constexpr int32_t kWidth = 64, kHeight = 36;
    const ScenePicture coming(kWidth, kHeight, 21, Alpha::Random);
    Picture transparent(kWidth, kHeight);
    transparent.fill([](int32_t, int32_t) { return Pixel{{0, 0, 0, 0}}; });
    Curtain curtain(kWidth, kHeight);
    ASSERT_TRUE(curtain.startManual(nullptr, coming.source));
    const std::vector<uint8_t> shown = curtain.frameAt(0.25f, kWidth, kHeight);
    const std::vector<uint8_t> expected = libraryFrame(transparent, coming.picture, 0.25f);
    EXPECT_TRUE(shown == expected) << describeDifference(shown, expected, kWidth);
}

// A switch as a streamer makes it: automatic mode over a duration, the
// transition on OBS's output, drawn by OBS's own graphics thread each frame.
TEST(CurtainTransition, AutomaticSwitchEndsShowingTheNewScene)
{
    constexpr int32_t kWidth = 320, kHeight = 180;
    const ScenePicture leaving(kWidth, kHeight, 31, Alpha::Opaque);
    const ScenePicture coming(kWidth, kHeight, 32, Alpha::Opaque);
    Curtain curtain(kWidth, kHeight);
    obs_transition_set(curtain.get(), leaving.source);

    // The signal comes from OBS's graphics thread.
    struct StopSignal {
        std::mutex mutex;
        bool seen = false;
        static void handle(void *data, calldata_t *)
        {
            auto *stop = static_cast<StopSignal *>(data);
            std::lock_guard<std::mutex> lock(stop->mutex);
            stop->seen = true;
        }
        bool wasSeen()
        {
            std::lock_guard<std::mutex> lock(mutex);
            return seen;
        }
    } stop;
    signal_handler_t *signals = obs_source_get_signal_handler(curtain.get());
    signal_handler_connect(signals, "transition_stop", StopSignal::handle, &stop);

    obs_set_output_source(0, curtain.get());
    ASSERT_TRUE(obs_transition_start(curtain.get(), OBS_TRANSITION_MODE_AUTO, 300, coming.source));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!stop.wasSeen() && std::chrono::steady_clock::now() < deadline)
        headless_obs::waitTicks(1);
    const bool ended = stop.wasSeen();
    obs_set_output_source(0, nullptr);
    signal_handler_disconnect(signals, "transition_stop", StopSignal::handle, &stop);
    ASSERT_TRUE(ended) << "the transition did not end within 20 s";

    obs_source_t *active = obs_transition_get_active_source(curtain.get());
    EXPECT_EQ(active, coming.source);
    obs_source_release(active);
    EXPECT_TRUE(headless_obs::renderToMemory(curtain.get(), kWidth, kHeight) == coming.rgba);
}

// OBS's transition list shows it by its locale's name.
TEST(CurtainTransition, IsListedAsCurtain)
{
    bool listed = false;
    const char *id = nullptr;
    for (size_t i = 0; obs_enum_transition_types(i, &id); ++i)
        listed = listed || std::strcmp(id, kTransitionId) == 0;
    EXPECT_TRUE(listed);
    const char *name = obs_source_get_display_name(kTransitionId);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "Curtain");
}

}  // namespace
