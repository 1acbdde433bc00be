// gst-launch-1.0 mixes two pictures through frei0r-mixer-lorvantessima at
// fixed progress values, plain and in each shape; the raw RGBA frames are
// the library's.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "host_process.h"
#include "support/library_frames.h"

namespace {

// The first of two buffers gst-launch-1.0 makes from sink_0 = a.png and
// sink_1 = b.png in `folder` through the mixer with `properties`, both
// checked against `expected`.
void expectMixedFrames(const ScratchFolder &folder, const std::vector<std::string> &properties,
                       const RgbaImage &expected)
{
    constexpr int kBuffers = 2;
    // imagefreeze repeats each decoded picture as two buffers and then ends the stream, so the
    // pipeline finishes by itself. m.sink_0 and m.sink_1 refer to the mixer through the name=m at
    // the end. No shell reads these words, so "!" needs no quoting.
    std::vector<std::string> args = {
        "gst-launch-1.0", "-q", "filesrc", "location=" + folder / "a.png", "!", "pngdec", "!",
        "imagefreeze", "num-buffers=2", "!", "m.sink_0", "filesrc", "location=" + folder / "b.png",
        "!", "pngdec", "!", "imagefreeze", "num-buffers=2", "!", "m.sink_1",
        "frei0r-mixer-lorvantessima", "name=m"};
    // gst-launch-1.0 gives name=value words to the element before them, so the properties must
    // follow the mixer's name=m and come before the next "!".
    args.insert(args.end(), properties.begin(), properties.end());
    for (const char *tail : {"!", "filesink"})
        args.push_back(tail);
    args.push_back("location=" + folder / "out.rgba");
    const HostRun run = runHost(args);
    // A fatal assertion returns from this helper only; the caller's loop still goes on to its next
    // values.
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::ifstream in(folder / "out.rgba", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    // The copies below have no bounds check and rely on this exact size. At 47x21 a frame is 47 *
    // 21 * 4 = 3948 bytes, so the file must hold 7896. A file that could not be opened reads as
    // empty and stops here too.
    ASSERT_EQ(bytes.size(), expected.bytes.size() * kBuffers);
    for (int i = 0; i < kBuffers; ++i) {
        RgbaImage frame(expected.width, expected.height);
        std::copy_n(bytes.begin() + long(i * expected.bytes.size()), expected.bytes.size(),
                    frame.bytes.begin());
        EXPECT_EQ(firstDifference(frame, expected), "") << "buffer " << i;
    }
}

TEST(GstLaunch, FixedProgressGivesTheLibrarysFrames)
{
    // gst-inspect-1.0 fails for an element it cannot find, so a plugin that does not load is
    // reported here and not by every pipeline below.
    const HostRun inspect = runHost({"gst-inspect-1.0", "frei0r-mixer-lorvantessima"});
    ASSERT_EQ(inspect.exitCode, 0) << inspect.output;
    EXPECT_NE(inspect.output.find("progress"), std::string::npos) << inspect.output;

    // The odd width gives rows of 47 * 4 = 188 bytes, a multiple of 4 but not of 8, which would
    // expose padding or alignment mistakes that 64 hides.
    for (const auto &size : {std::pair{64, 36}, std::pair{47, 21}}) {
        ScratchFolder folder;
        const RgbaImage a = noiseImage(size.first, size.second, 21);
        const RgbaImage b = noiseImage(size.first, size.second, 22);
        writePng(folder / "a.png", a);
        writePng(folder / "b.png", b);
        // Texts that read back as exactly the doubles below.
        const struct {
            const char *text;
            double value;
        } values[] = {{"0", 0.0}, {"0.3", 0.3}, {"0.5", 0.5}, {"0.77", 0.77}, {"1", 1.0}};
        // The runs share one folder: the inputs are written once, and each run replaces out.rgba.
        for (const auto &v : values) {
            SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second) +
                         ", progress " + v.text);
            expectMixedFrames(folder, {std::string("progress=") + v.text},
                              libraryFrame(a, b, v.value));
        }
    }
}

// The shape's properties as GStreamer makes them of the plugin's
// parameters: easing a string, closing and down booleans.
TEST(GstLaunch, ShapesGiveTheLibrarysFramesOfTheShapedPictures)
{
    const HostRun inspect = runHost({"gst-inspect-1.0", "frei0r-mixer-lorvantessima"});
    ASSERT_EQ(inspect.exitCode, 0) << inspect.output;
    for (const char *name : {"easing", "closing", "down"})
        EXPECT_NE(inspect.output.find(name), std::string::npos) << name << "\n" << inspect.output;

    // The four rows cover each easing once and each combination of closing and down once. The text
    // goes to the plugin and the number to the library, so the two must be changed together.
    const struct {
        const char *progress;
        double value;
        const char *easing;
        bool closing, down;
    } cases[] = {
        {"0.3", 0.3, "ease-in", false, false},
        {"0.5", 0.5, "ease-in-out", true, false},
        {"0.77", 0.77, "ease-out", false, true},
        {"0.3", 0.3, "linear", true, true},
    };
    ScratchFolder folder;
    const RgbaImage a = noiseImage(47, 21, 23), b = noiseImage(47, 21, 24);
    writePng(folder / "a.png", a);
    writePng(folder / "b.png", b);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.progress) + ", " + c.easing + (c.closing ? ", closing" : "") +
                     (c.down ? ", down" : ""));
        // The name sent to the plugin is also looked up here, so both sides take their easing from
        // the same text.
        const lorvantessima_shape shape = shapeOf(
            static_cast<lorvantessima_easing>(lorvantessima_easing_named(c.easing)), c.closing, c.down);
        expectMixedFrames(folder,
                          {std::string("progress=") + c.progress, std::string("easing=") + c.easing,
                           std::string("closing=") + (c.closing ? "true" : "false"),
                           std::string("down=") + (c.down ? "true" : "false")},
                          shapedLibraryFrame(a, b, c.value, shape));
    }
}

}  // namespace
