// --smart: the packets outside the encoded stretch are the clips' own, the
// output plays as one stream, and where nothing can be copied the tool
// says why in one line and renders in full.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/media_files.h"
#include "numbered_clips.h"
#include "run_tool.h"

namespace {

// ffprobe's count of the frames it decodes in `file`.
long countedFrames(const std::string &file, const std::string &dir)
{
    const ToolRun probe = runProgram("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0",
                                                 "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", file},
                                     dir);
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    return std::atol(probe.out.c_str());
}

class SmartRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A key frame every 10 frames; clip 0 without B-frames, clip 1
        // with them, so that the decode times of the stretches differ.
        makeNumberedClip(dir / "a.mp4", {64, 48, "30", "2", 0, {"-c:v", "libx264", "-preset", "ultrafast", "-g", "10"}});
        makeNumberedClip(dir / "b.mp4", {64, 48, "30", "2", 1, {"-c:v", "libx264", "-preset", "fast", "-g", "10"}});
    }

    TempDir dir;
};

TEST_F(SmartRenderTest, FramesOutsideTheEncodedStretchAreTheClipsOwn)
{
    const Decoded a = decodeFile(dir / "a.mp4", false, true), b = decodeFile(dir / "b.mp4", false, true);
    ASSERT_EQ(a.planes.size(), 60u);
    const ToolRun full = runTool({"a.mp4", "b.mp4", "-o", "full.mp4", "--duration", "0.5"}, dir.path());
    ASSERT_EQ(full.exitCode, 0) << full.err;
    const long frames = countedFrames("full.mp4", dir.path());
    EXPECT_EQ(frames, 45 + 16 + 44);
    // A render in full changes them: the comparisons below tell a copy.
    const Decoded encoded = decodeFile(dir / "full.mp4", false, true);
    ASSERT_EQ(encoded.planes.size(), static_cast<size_t>(frames));
    EXPECT_GT(std::count_if(a.planes.begin(), a.planes.begin() + 40,
                            [&, i = 0](const std::vector<uint8_t> &p) mutable { return p != encoded.planes[i++]; }),
              30);
    for (const char *output : {"smart.mp4", "smart.mkv", "smart.mov"}) {
        SCOPED_TRACE(output);
        const ToolRun run = runTool({"a.mp4", "b.mp4", "-o", output, "--duration", "0.5", "--smart"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(countedFrames(output, dir.path()), frames);
        // The transition is output frames 45 to 60. Clip 0's last key frame
        // before it is its frame 40, clip 1's first after it its frame 20
        // (output frame 65): those between are encoded, the rest copied.
        const Decoded out = decodeFile(dir / output, false, true);  // fails at a decoding error
        ASSERT_EQ(out.planes.size(), static_cast<size_t>(frames));
        for (size_t i = 0; i < 40; ++i)
            EXPECT_TRUE(out.planes[i] == a.planes[i]) << "frame " << i;
        for (size_t m = 20; m < 60; ++m)
            EXPECT_TRUE(out.planes[45 + m] == b.planes[m]) << "frame " << 45 + m;
        const StreamFacts facts = streamFacts(dir / output);
        EXPECT_EQ(facts.rateNum * 1, 30 * facts.rateDen);
    }
}

TEST_F(SmartRenderTest, WhereNothingCanBeCopiedItSaysWhyAndRendersInFull)
{
    makeNumberedClip(dir / "wide.mp4", {96, 48, "30", "2", 1});
    makeNumberedClip(dir / "b.webm", {64, 48, "30", "2", 1, {"-c:v", "libvpx-vp9", "-deadline", "realtime"}});
    struct Case {
        std::vector<std::string> args;
        const char *why;
        long frames;
    };
    const Case cases[] = {
        {{"a.mp4", "b.webm", "-o", "v.mp4"}, "b.webm: it is vp9, not H.264", 45 + 16 + 44},
        {{"a.mp4", "wide.mp4", "-o", "v.mp4", "--size", "96x48"}, "a.mp4: it is 64x48, the output 96x48", 105},
        {{"a.mp4", "b.mp4", "-o", "v.mp4", "--fps", "25"}, "a.mp4: its frame rate is not the output's 25", 88},
        {{"a.mp4", "b.mp4", "-o", "v.webm"}, "the output is not an .mp4, .mov or .mkv video", 105},
        {{"a.mp4", "b.mp4", "-o", "v.mkv", "--codec", "vp9"}, "the output is not encoded with libx264", 105},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--duration", "0.5", "--smart"});
        const ToolRun run = runTool(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "lorvantessima-render: warning: " + c.args[3] + ": --smart copies nothing (" + c.why +
                               "): rendering in full\n");
        EXPECT_EQ(countedFrames(c.args[3], dir.path()), c.frames);
        std::filesystem::remove(dir / c.args[3]);
    }
}

}  // namespace
