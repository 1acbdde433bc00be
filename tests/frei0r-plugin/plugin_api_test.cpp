// The plugin driven directly through its frei0r entry points, as a host
// does: identity and parameters, the shapes, repeated init, out-of-range
// progress, empty sizes and concurrent bands of one instance, every frame
// against the library's.
extern "C" {
#include <frei0r.h>
}
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "support/library_frames.h"

namespace {

// The types come from frei0r's header through decltype, which does not evaluate its operand, so
// the test need not link against the functions; their addresses are looked up at run time.
struct Frei0rApi {
    decltype(&f0r_init) init;
    decltype(&f0r_deinit) deinit;
    decltype(&f0r_get_plugin_info) getPluginInfo;
    decltype(&f0r_get_param_info) getParamInfo;
    decltype(&f0r_construct) construct;
    decltype(&f0r_destruct) destruct;
    decltype(&f0r_set_param_value) setParamValue;
    decltype(&f0r_get_param_value) getParamValue;
    decltype(&f0r_update2) update2;
};

// Function is deduced from the member passed in, so the looked-up address is cast to exactly the
// type the header declares.
template <typename Function>
void lookUp(void *module, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(dlsym(module, name));
    if (!function)
        throw std::runtime_error(std::string("the plugin lacks ") + name);
}

// Loads the plugin on first use and shares the table between all tests. The module is not closed,
// so the pointers stay valid until the process ends.
const Frei0rApi &plugin()
{
    static const Frei0rApi api = [] {
        // RTLD_NOW resolves every symbol here, so an unresolved function fails the load and not
        // some later call.
        void *module = dlopen(LORVANTESSIMA_FREI0R_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        if (!module)
            throw std::runtime_error(dlerror());
        Frei0rApi a{};
        lookUp(module, "f0r_init", a.init);
        lookUp(module, "f0r_deinit", a.deinit);
        lookUp(module, "f0r_get_plugin_info", a.getPluginInfo);
        lookUp(module, "f0r_get_param_info", a.getParamInfo);
        lookUp(module, "f0r_construct", a.construct);
        lookUp(module, "f0r_destruct", a.destruct);
        lookUp(module, "f0r_set_param_value", a.setParamValue);
        lookUp(module, "f0r_get_param_value", a.getParamValue);
        lookUp(module, "f0r_update2", a.update2);
        return a;
    }();
    return api;
}

// One frei0r instance, destructed at the end of its scope.
class Mixer {
public:
    Mixer(unsigned width, unsigned height) : instance_(plugin().construct(width, height)) {}
    ~Mixer()
    {
        if (instance_)
            plugin().destruct(instance_);
    }
    f0r_instance_t get() const { return instance_; }
    void setProgress(double progress) { plugin().setParamValue(instance_, &progress, 0); }
    void setEasing(const char *name)
    {
        f0r_param_string value = const_cast<char *>(name);
        plugin().setParamValue(instance_, &value, 1);
    }
    void setBool(int index, bool on)
    {
        f0r_param_bool value = on ? 1.0 : 0.0;
        plugin().setParamValue(instance_, &value, index);
    }
    void setShape(const char *easing, bool closing, bool down)
    {
        setEasing(easing);
        setBool(2, closing);
        setBool(3, down);
    }
    std::string easing() const
    {
        const char *value = nullptr;
        plugin().getParamValue(instance_, &value, 1);
        return value ? value : "(null)";
    }
    double boolean(int index) const
    {
        double value = -7.0;
        plugin().getParamValue(instance_, &value, index);
        return value;
    }
    double progress() const
    {
        double value = -7.0;
        plugin().getParamValue(instance_, &value, 0);
        return value;
    }
    RgbaImage mix(const RgbaImage &curtains, const RgbaImage &background) const
    {
        RgbaImage out(curtains.width, curtains.height);
        plugin().update2(instance_, 0.0, pixels(curtains), pixels(background), nullptr,
                         reinterpret_cast<uint32_t *>(out.bytes.data()));
        return out;
    }
    static const uint32_t *pixels(const RgbaImage &image)
    {
        return reinterpret_cast<const uint32_t *>(image.bytes.data());
    }

private:
    f0r_instance_t instance_;
};

TEST(Plugin, IsAnRgbaMixer2WithProgressAndTheShapesParameters)
{
    ASSERT_NE(plugin().init(), 0);
    f0r_plugin_info_t info{};
    plugin().getPluginInfo(&info);
    EXPECT_STREQ(info.name, "lorvantessima");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_MIXER2);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    // Hosts also address parameters by index: the order is for good.
    const struct {
        const char *name;
        int type;
    } params[] = {{"progress", F0R_PARAM_DOUBLE},
                  {"easing", F0R_PARAM_STRING},
                  {"closing", F0R_PARAM_BOOL},
                  {"down", F0R_PARAM_BOOL}};
    ASSERT_EQ(info.num_params, 4);
    for (int i = 0; i < 4; ++i) {
        f0r_param_info_t param{};
        plugin().getParamInfo(&param, i);
        EXPECT_STREQ(param.name, params[i].name) << i;
        EXPECT_EQ(param.type, params[i].type) << i;
    }
    Mixer mixer(8, 8);
    EXPECT_EQ(mixer.progress(), 0.0);
    EXPECT_EQ(mixer.easing(), "linear");
    EXPECT_EQ(mixer.boolean(2), 0.0);
    EXPECT_EQ(mixer.boolean(3), 0.0);
    mixer.setProgress(0.625);
    EXPECT_EQ(mixer.progress(), 0.625);
    for (const char *name : {"ease-in", "ease-out", "ease-in-out", "linear"}) {
        mixer.setEasing(name);
        EXPECT_EQ(mixer.easing(), name);
    }
    // Any other name, and none, is linear, as in every other host.
    mixer.setEasing("ease-in");
    mixer.setEasing("Ease-In");
    EXPECT_EQ(mixer.easing(), "linear");
    mixer.setEasing("ease-out");
    mixer.setEasing(nullptr);
    EXPECT_EQ(mixer.easing(), "linear");
    mixer.setBool(2, true);
    mixer.setBool(3, true);
    EXPECT_EQ(mixer.boolean(2), 1.0);
    EXPECT_EQ(mixer.boolean(3), 1.0);
}

// Every shape at a few points: the frame is the library's at the shaped
// time, of the pictures swapped (closing) and transposed (down). 13x6:
// odd and not square, so a transposition that mixes up the sides shows;
// 150x5: down in stripes of columns, the last one narrower.
TEST(Plugin, ShapesGiveTheLibrarysFrameOfTheShapedPictures)
{
    const struct {
        double progress;
        const char *easing;
        bool closing, down;
    } cases[] = {
        {0.3, "linear", false, false},     {0.3, "ease-in", false, false},
        {0.3, "ease-out", false, false},   {0.3, "ease-in-out", false, false},
        {0.7, "ease-in-out", false, false}, {0.3, "linear", true, false},
        {0.6, "ease-out", true, false},    {0.3, "linear", false, true},
        {0.45, "ease-in", false, true},    {0.8, "ease-in-out", true, true},
        {0.0, "ease-out", true, true},     {1.0, "ease-in", true, true},
        {-0.5, "linear", false, true},     {std::nan(""), "ease-in-out", true, false},
    };
    for (const auto &size : {std::pair{13, 6}, std::pair{150, 5}}) {
        const RgbaImage a = noiseImage(size.first, size.second, 41), b = noiseImage(size.first, size.second, 42);
        Mixer mixer(unsigned(size.first), unsigned(size.second));
        for (const auto &c : cases) {
            mixer.setProgress(c.progress);
            mixer.setShape(c.easing, c.closing, c.down);
            const int easing = lorvantessima_easing_named(c.easing);
            const RgbaImage expected = shapedLibraryFrame(
                a, b, c.progress, shapeOf(static_cast<lorvantessima_easing>(easing), c.closing, c.down));
            EXPECT_EQ(firstDifference(mixer.mix(a, b), expected), "")
                << size.first << "x" << size.second << ", progress " << c.progress << ", " << c.easing
                << (c.closing ? ", closing" : "") << (c.down ? ", down" : "");
        }
        // The shapes differ from each other where they should: a frame of the
        // wrong shape would not pass for the right one.
        const RgbaImage plain = libraryFrame(a, b, 0.3);
        for (const auto &shape : {shapeOf(LORVANTESSIMA_EASE_IN, false, false),
                                  shapeOf(LORVANTESSIMA_LINEAR, true, false),
                                  shapeOf(LORVANTESSIMA_LINEAR, false, true)})
            EXPECT_NE(shapedLibraryFrame(a, b, 0.3, shape).bytes, plain.bytes);
        // Defaults back: the frame of today's plugin.
        mixer.setShape("linear", false, false);
        mixer.setProgress(0.3);
        EXPECT_EQ(firstDifference(mixer.mix(a, b), plain), "");
    }
}

// MLT runs f0r_init for every service it makes, runs f0r_deinit before it
// destroys that service's instances, and may never run it at all.
TEST(Plugin, InitRepeatsAndDeinitLeavesInstancesWorking)
{
    const RgbaImage a = noiseImage(9, 4, 1), b = noiseImage(9, 4, 2);
    ASSERT_NE(plugin().init(), 0);
    ASSERT_NE(plugin().init(), 0);
    Mixer before(9, 4);
    // Runs while an instance is alive; the mix that follows shows that the instance does not
    // depend on anything deinit might release.
    plugin().deinit();
    before.setProgress(0.5);
    EXPECT_EQ(before.mix(a, b), libraryFrame(a, b, 0.5));
    ASSERT_NE(plugin().init(), 0);
    Mixer after(9, 4);
    after.setProgress(0.25);
    EXPECT_EQ(after.mix(a, b), libraryFrame(a, b, 0.25));
}

TEST(Plugin, ProgressOutsideZeroToOneGivesTheNearestEnd)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double progress, frameOf;
    } cases[] = {
        {-0.01, 0.0}, {-1.0, 0.0}, {-inf, 0.0}, {std::nan(""), 0.0},
        {1.01, 1.0},  {2.0, 1.0},  {inf, 1.0},  {0.4, 0.4},
    };
    // Width 20 is a whole number of four-pixel groups; width 21 leaves one pixel over.
    for (const RgbaImage &a : {noiseImage(20, 3, 3), noiseImage(21, 3, 4)}) {
        const RgbaImage b = noiseImage(a.width, a.height, 5);
        // One instance goes through all the cases in order, so the closing 0.4 also shows that an
        // infinite value leaves nothing behind.
        Mixer mixer(a.width, a.height);
        for (const auto &c : cases) {
            mixer.setProgress(c.progress);
            const RgbaImage expected = libraryFrame(a, b, c.frameOf);
            EXPECT_EQ(firstDifference(mixer.mix(a, b), expected), "")
                << "width " << a.width << ", progress " << c.progress;
        }
        // The two ends differ, so a value sent to the wrong end shows.
        EXPECT_NE(libraryFrame(a, b, 0.0).bytes, libraryFrame(a, b, 1.0).bytes);
    }
}

// Down too, whose stripes of columns write `out` while later ones still
// read the inputs: 150 wide is three stripes.
TEST(Plugin, OutputMayBeOneOfTheInputs)
{
    for (const bool down : {false, true}) {
        const RgbaImage a = noiseImage(150, 5, 6), b = noiseImage(150, 5, 7);
        Mixer mixer(150, 5);
        mixer.setProgress(0.3);
        mixer.setShape("linear", false, down);
        const RgbaImage expected = shapedLibraryFrame(a, b, 0.3, shapeOf(LORVANTESSIMA_LINEAR, false, down));
        for (int which = 0; which < 2; ++which) {
            RgbaImage in0 = a, in1 = b;
            RgbaImage &out = which == 0 ? in0 : in1;
            plugin().update2(mixer.get(), 0.0, Mixer::pixels(in0), Mixer::pixels(in1), nullptr,
                             reinterpret_cast<uint32_t *>(out.bytes.data()));
            EXPECT_EQ(firstDifference(out, expected), "")
                << "output on input " << which << (down ? ", down" : "");
        }
    }
}

TEST(Plugin, SizesTheLibraryCannotHoldGiveNoInstance)
{
    // Wider than a signed 32-bit width, and a row too long for the stride.
    for (unsigned width : {0x80000000u, 0x40000000u})
        EXPECT_EQ(plugin().construct(width, 1), nullptr) << width;
}

TEST(Plugin, EmptySizesGiveEmptyFrames)
{
    // Covers both sides empty and each side empty alone, since a loop over rows and one over
    // pixels meet zero in different places.
    for (const auto &size : {std::pair{0u, 0u}, std::pair{0u, 7u}, std::pair{7u, 0u}}) {
        Mixer mixer(size.first, size.second);
        ASSERT_NE(mixer.get(), nullptr);
        mixer.setProgress(0.5);
        uint32_t untouched = 0xA5A5A5A5u;
        // With no pixels there is nothing to read or write, so null frames must be accepted.
        plugin().update2(mixer.get(), 0.0, nullptr, nullptr, nullptr, nullptr);
        // Real pointers this time, to a single word: a stray write of even one pixel would change
        // its pattern.
        plugin().update2(mixer.get(), 0.0, &untouched, &untouched, nullptr, &untouched);
        EXPECT_EQ(untouched, 0xA5A5A5A5u);
    }
}

// MLT cuts a frame into bands of rows and updates one instance, sized as a
// band, from several threads at once; with an odd width the bands start
// on 4-byte boundaries only. Every band must be the library's rows.
TEST(Plugin, ConcurrentBandsOfOneInstanceEqualTheWholeFrame)
{
    // Eight bands of three rows make a frame of 24 rows. Each thread repeats its band 40 times,
    // which gives the threads time to overlap.
    constexpr int kThreads = 8, kBandHeight = 3, kRounds = 40;
    for (int width : {64, 47}) {
        const int height = kThreads * kBandHeight;
        const RgbaImage a = noiseImage(width, height, 8), b = noiseImage(width, height, 9);
        Mixer mixer(unsigned(width), kBandHeight);
        for (double progress : {0.0, 0.37, 0.8}) {
            // Set before the threads start and left alone until they are joined, so they share the
            // instance without changing its parameter.
            mixer.setProgress(progress);
            const RgbaImage expected = libraryFrame(a, b, progress);
            // One output per round, allocated in full beforehand; a thread writes only its own
            // rows of each, so no two threads touch the same bytes.
            std::vector<RgbaImage> outs(kRounds, RgbaImage(width, height));
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    // Counted in pixels, as it is added to 32-bit pointers. At width 47, band 1
                    // starts at pixel 141, byte 564, which is 4 past a multiple of 16.
                    const size_t offset = size_t(t) * kBandHeight * size_t(width);
                    for (RgbaImage &out : outs)
                        plugin().update2(mixer.get(), 0.0, Mixer::pixels(a) + offset,
                                         Mixer::pixels(b) + offset, nullptr,
                                         reinterpret_cast<uint32_t *>(out.bytes.data()) + offset);
                });
            // Every band must be finished before the outputs are compared and before the next
            // progress value is set.
            for (std::thread &t : threads)
                t.join();
            for (const RgbaImage &out : outs)
                ASSERT_EQ(firstDifference(out, expected), "")
                    << "width " << width << ", progress " << progress;
        }
    }
}

}  // namespace
