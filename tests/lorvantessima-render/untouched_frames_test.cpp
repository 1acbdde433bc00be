// The frames of a video that the transition does not touch: they reach the
// encoder as the clip's decoder gave them, so that through a lossless
// encoder they come back byte for byte.
#include <gtest/gtest.h>

#include "support/media_files.h"
#include "numbered_clips.h"
#include "run_tool.h"

namespace {

TEST(UntouchedFramesTest, ThroughALosslessEncoderTheyAreTheClipsDecodedFrames)
{
    TempDir dir;
    // Clip 1 full range: its frames are converted to clip 0's range, through RGBA as before.
    makeNumberedClip(dir / "a.mp4", {64, 48, "30", "1", 0});
    makeNumberedClip(dir / "b.mp4", {64, 48, "30", "1", 1});
    makeNumberedClip(dir / "full.mp4", {64, 48, "30", "1", 1,
                                        {"-c:v", "libx264", "-preset", "ultrafast", "-color_range", "pc"}});
    for (const char *second : {"b.mp4", "full.mp4"}) {
        SCOPED_TRACE(second);
        const std::string output = std::string("v-") + second + ".mkv";
        const ToolRun run = runTool(
            {"a.mp4", second, "-o", output, "--duration", "0.2", "--crf", "0", "--preset", "ultrafast"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Decoded out = decodeFile(dir / output, false, true);
        const Decoded a = decodeFile(dir / "a.mp4", false, true), b = decodeFile(dir / second, false, true);
        ASSERT_EQ(a.planes.size(), 30u);
        ASSERT_EQ(out.planes.size(), 24u + 7u + 23u);  // a up to the transition, the transition, the rest of b
        for (size_t i = 0; i < 24; ++i)
            EXPECT_TRUE(out.planes[i] == a.planes[i]) << "frame " << i;
        const bool sameRange = std::string(second) == "b.mp4";
        for (size_t m = 7; m < 30; ++m)
            EXPECT_EQ(out.planes[24 + m] == b.planes[m], sameRange) << "frame " << 24 + m;
    }
}

}  // namespace
