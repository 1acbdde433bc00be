// The curtain in OBS: what the transition draws, read back from its own
// render, against the library driven directly on the same pixels, at fixed
// progress in manual mode, plainly and in each shape; its settings through
// a saved scene collection; a refused frame; a scene switch in automatic
// mode; what OBS's dialog shows of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include "headless_obs.h"
#include "scene_pictures.h"

namespace {

constexpr const char *kTransitionId = "lorvantessima_curtain";

// A curtain transition of cx x cy between two sources, released with it.
class Curtain {
public:
    Curtain(uint32_t cx, uint32_t cy, obs_data_t *settings = nullptr)
        : source_(obs_source_create_private(kTransitionId, "curtain", settings))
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

struct ShapeCase {
    const char *easing;
    bool closing, down;
};

std::string describe(const ShapeCase &c)
{
    return std::string(c.easing) + (c.closing ? ", closing" : ", opening") +
           (c.down ? ", down" : ", across");
}

lorvantessima_shape shapeOf(const ShapeCase &c)
{
    lorvantessima_shape shape;
    shape.easing = static_cast<lorvantessima_easing>(lorvantessima_easing_named(c.easing));
    shape.closing = c.closing;
    shape.down = c.down;
    return shape;
}

// The settings the properties dialog saves for a shape.
obs_data_t *settingsOf(const ShapeCase &c)
{
    obs_data_t *settings = obs_data_create();
    obs_data_set_string(settings, "easing", c.easing);
    obs_data_set_bool(settings, "closing", c.closing);
    obs_data_set_bool(settings, "down", c.down);
    return settings;
}

// One Curtain per shape, all between the same two scenes at once and drawn
// in turn at each progress: each frame is the library's at its shaped time
// of its swapped or transposed pictures, and no Curtain's settings reach
// another's frames. 3x5 down: fewer columns than the bands composed at once.
TEST(CurtainShapes, EachCurtainsFramesAreTheLibrarysOfItsShapedPictures)
{
    const ShapeCase shapes[] = {
        {"linear", false, false},     {"ease-in", false, false},  {"ease-out", true, false},
        {"ease-in-out", false, true}, {"linear", true, true},     {"ease-in", true, true},
    };
    const float progresses[] = {0.0f, 0.25f, 0.6f, 0.9f};
    for (const auto &size : {std::pair{641, 361}, std::pair{3, 5}}) {
        const int32_t width = size.first, height = size.second;
        const ScenePicture leaving(width, height, 51, Alpha::Random);
        const ScenePicture coming(width, height, 52, Alpha::Random);
        std::vector<std::unique_ptr<Curtain>> curtains;
        for (const ShapeCase &shape : shapes) {
            obs_data_t *settings = settingsOf(shape);
            curtains.push_back(std::make_unique<Curtain>(width, height, settings));
            obs_data_release(settings);
            ASSERT_NE(curtains.back()->get(), nullptr);
            ASSERT_TRUE(curtains.back()->startManual(leaving.source, coming.source));
        }
        for (const float progress : progresses) {
            for (size_t i = 0; i < curtains.size(); ++i) {
                SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + ", " +
                             describe(shapes[i]) + ", progress " + std::to_string(progress));
                const std::vector<uint8_t> shown = curtains[i]->frameAt(progress, width, height);
                const std::vector<uint8_t> expected =
                    shapedLibraryFrame(leaving.picture, coming.picture, progress, shapeOf(shapes[i]));
                EXPECT_TRUE(shown == expected) << describeDifference(shown, expected, width);
            }
        }
    }
}

// A scene collection keeps a transition as obs_save_source's data, written
// as JSON; loaded back, the Curtain has the same settings and frames, and
// takes a change as the dialog makes it. One made without settings has the
// defaults, which are the plain curtain's.
TEST(CurtainShapes, SettingsSurviveTheSceneCollectionAndDefaultToThePlainCurtain)
{
    constexpr int32_t kWidth = 64, kHeight = 36;
    const ShapeCase shape = {"ease-out", true, true};
    obs_data_t *settings = settingsOf(shape);
    obs_source_t *saved = obs_source_create(kTransitionId, "saved curtain", settings, nullptr);
    obs_data_release(settings);
    ASSERT_NE(saved, nullptr);
    obs_data_t *data = obs_save_source(saved);
    const std::string json = obs_data_get_json(data);
    obs_data_release(data);
    obs_source_release(saved);

    obs_data_t *reread = obs_data_create_from_json(json.c_str());
    obs_source_t *restored = obs_load_source(reread);
    obs_data_release(reread);
    ASSERT_NE(restored, nullptr) << json;
    EXPECT_STREQ(obs_source_get_id(restored), kTransitionId);
    obs_data_t *restoredSettings = obs_source_get_settings(restored);
    EXPECT_STREQ(obs_data_get_string(restoredSettings, "easing"), "ease-out");
    EXPECT_TRUE(obs_data_get_bool(restoredSettings, "closing"));
    EXPECT_TRUE(obs_data_get_bool(restoredSettings, "down"));
    obs_data_release(restoredSettings);

    const ScenePicture leaving(kWidth, kHeight, 53, Alpha::Random);
    const ScenePicture coming(kWidth, kHeight, 54, Alpha::Random);
    obs_transition_set_size(restored, kWidth, kHeight);
    obs_transition_set(restored, leaving.source);
    ASSERT_TRUE(obs_transition_start(restored, OBS_TRANSITION_MODE_MANUAL, 1000, coming.source));
    obs_transition_set_manual_torque(restored, 0.0f, 0.0f);
    obs_transition_set_manual_time(restored, 0.4f);
    headless_obs::waitTicks(1);
    const std::vector<uint8_t> shown = headless_obs::renderToMemory(restored, kWidth, kHeight);
    const std::vector<uint8_t> expected =
        shapedLibraryFrame(leaving.picture, coming.picture, 0.4f, shapeOf(shape));
    EXPECT_TRUE(shown == expected) << describeDifference(shown, expected, kWidth);

    // Changed in the dialog while it runs: the next frame has the new shape.
    obs_data_t *changed = obs_data_create();
    obs_data_set_bool(changed, "down", false);
    obs_source_update(restored, changed);
    obs_data_release(changed);
    headless_obs::waitTicks(1);  // OBS applies a video source's update at its next tick
    const std::vector<uint8_t> across = headless_obs::renderToMemory(restored, kWidth, kHeight);
    const std::vector<uint8_t> expectedAcross = shapedLibraryFrame(
        leaving.picture, coming.picture, 0.4f, shapeOf(ShapeCase{"ease-out", true, false}));
    EXPECT_TRUE(across == expectedAcross) << describeDifference(across, expectedAcross, kWidth);
    obs_source_release(restored);

    Curtain plain(kWidth, kHeight);
    obs_data_t *defaults = obs_source_get_settings(plain.get());
    EXPECT_STREQ(obs_data_get_string(defaults, "easing"), "linear");
    EXPECT_FALSE(obs_data_get_bool(defaults, "closing"));
    EXPECT_FALSE(obs_data_get_bool(defaults, "down"));
    obs_data_release(defaults);
}

// What the properties dialog offers: the four curves by name, closing and down.
TEST(CurtainShapes, PropertiesOfferTheCurvesClosingAndDown)
{
    obs_properties_t *properties = obs_get_source_properties(kTransitionId);
    ASSERT_NE(properties, nullptr);
    obs_property_t *easing = obs_properties_get(properties, "easing");
    ASSERT_NE(easing, nullptr);
    EXPECT_EQ(obs_property_get_type(easing), OBS_PROPERTY_LIST);
    EXPECT_EQ(obs_property_list_format(easing), OBS_COMBO_FORMAT_STRING);
    const char *names[] = {"linear", "ease-in", "ease-out", "ease-in-out"};
    ASSERT_EQ(obs_property_list_item_count(easing), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_STREQ(obs_property_list_item_string(easing, i), names[i]);
    for (const char *name : {"closing", "down"}) {
        obs_property_t *property = obs_properties_get(properties, name);
        ASSERT_NE(property, nullptr) << name;
        EXPECT_EQ(obs_property_get_type(property), OBS_PROPERTY_BOOL) << name;
    }
    obs_properties_destroy(properties);
}

// A canvas wider than the GPU's textures: no frame can be composed, the new
// scene is drawn as a cut would, and OBS's log says so. Back at a size the
// GPU takes, the same Curtain composes again.
TEST(CurtainTransition, ARefusedFrameIsACutThatTheLogReports)
{
    constexpr int32_t kWidth = 64, kHeight = 36;
    const ScenePicture leaving(kWidth, kHeight, 55, Alpha::Opaque);
    const ScenePicture coming(kWidth, kHeight, 56, Alpha::Opaque);
    Curtain curtain(40000, 2);
    ASSERT_TRUE(curtain.startManual(leaving.source, coming.source));
    headless_obs::takeWarnings();
    curtain.frameAt(0.5f, kWidth, kHeight);
    const auto refused = [](const std::vector<std::string> &lines) {
        return std::count_if(lines.begin(), lines.end(), [](const std::string &line) {
            return line.find("[lorvantessima-obs]") != std::string::npos &&
                   line.find("could not be composed") != std::string::npos;
        });
    };
    const std::vector<std::string> lines = headless_obs::takeWarnings();
    EXPECT_GE(refused(lines), 1) << lines.size() << " lines logged";

    obs_transition_set_size(curtain.get(), kWidth, kHeight);
    const std::vector<uint8_t> shown = curtain.frameAt(0.5f, kWidth, kHeight);
    const std::vector<uint8_t> expected = libraryFrame(leaving.picture, coming.picture, 0.5f);
    EXPECT_TRUE(shown == expected) << describeDifference(shown, expected, kWidth);
    EXPECT_EQ(refused(headless_obs::takeWarnings()), 0);
}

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
