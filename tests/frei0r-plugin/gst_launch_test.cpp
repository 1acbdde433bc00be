// gst-launch-1.0 mixes two pictures through frei0r-mixer-lorvantessima at
// fixed progress values; the raw RGBA frames are the library's.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "host_process.h"
#include "library_frames.h"

namespace {

// Inspecting the element first makes a plugin that GStreamer cannot load fail with the inspector's
// own output, before any pipeline is tried.
TEST(GstLaunch, FixedProgressGivesTheLibrarysFrames)
{
    const HostRun inspect = runHost({"gst-inspect-1.0", "frei0r-mixer-lorvantessima"});
    ASSERT_EQ(inspect.exitCode, 0) << inspect.output;
    EXPECT_NE(inspect.output.find("progress"), std::string::npos) << inspect.output;

    // Each size has its own folder and pair of pictures; within a size, every progress value
    // overwrites out.rgba.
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
        for (const auto &v : values) {
            SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second) +
                         ", progress " + v.text);
            // Must equal both num-buffers values in the command, which make imagefreeze repeat its
            // still picture that many times and then end the stream.
            constexpr int kBuffers = 2;
            // The "m." names refer to the mixer further along the line; gst-launch links them once
            // the whole line is parsed. The filesink writes the raw buffers back to back with no
            // header.
            const HostRun run = runHost(
                {"gst-launch-1.0", "-q", "filesrc", "location=" + folder / "a.png", "!", "pngdec",
                 "!", "imagefreeze", "num-buffers=2", "!", "m.sink_0", "filesrc",
                 "location=" + folder / "b.png", "!", "pngdec", "!", "imagefreeze",
                 "num-buffers=2", "!", "m.sink_1", "frei0r-mixer-lorvantessima", "name=m",
                 std::string("progress=") + v.text, "!", "filesink",
                 "location=" + folder / "out.rgba"});
            ASSERT_EQ(run.exitCode, 0) << run.output;
            std::ifstream in(folder / "out.rgba", std::ios::binary);
            const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
            const RgbaImage expected = libraryFrame(a, b, v.value);
            // Two 64x36 frames take 2 * 9216 = 18432 bytes. The size must hold before the copies
            // below, which would otherwise read past the end of the data.
            ASSERT_EQ(bytes.size(), expected.bytes.size() * kBuffers);
            for (int i = 0; i < kBuffers; ++i) {
                RgbaImage frame(a.width, a.height);
                std::copy_n(bytes.begin() + long(i * expected.bytes.size()), expected.bytes.size(),
                            frame.bytes.begin());
                EXPECT_EQ(firstDifference(frame, expected), "") << "buffer " << i;
            }
        }
    }
}

}  // namespace
