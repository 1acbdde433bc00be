// lorvantessima-render keeps colours as players show them: each input read
// by its tags (or by the rule players follow for untagged video), and the
// output encoded and tagged with input 0's matrix and range.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/media_files.h"
#include "numbered_clips.h"
#include "run_tool.h"

namespace {

struct Tags {
    std::string matrix, range;
};

// Looks at the centre pixel alone, which is enough for a picture of one flat colour: in a 64x48
// image that is row 24, column 32, at byte (24 * 64 + 32) * 4 = 6272. A mismatch is recorded
// without ending the test, so the caller's later checks still run.
void expectColour(const RgbaImage &image, const uint8_t rgb[3], const std::string &where)
{
    const uint8_t *p = &image.bytes[(size_t(image.height / 2) * size_t(image.width) + size_t(image.width / 2)) * 4];
    // Alpha is not compared. The 4 levels of slack take up rounding to YUV and back, and the lossy
    // encoding.
    for (int i = 0; i < 3; ++i)
        EXPECT_LE(std::abs(p[i] - rgb[i]), 4) << where << ": channel " << i << " is " << int(p[i]) << ", not "
                                              << int(rgb[i]);
}

struct ColourCase {
    const char *what;
    int width, height;
    // Follows "scale=" in the filter chain, so it begins with that filter's options; the part
    // after the comma is a second filter that sets the pixel format.
    std::string convert;             // how the RGB source becomes YUV
    std::vector<std::string> tags;   // what the clip says of it
    Tags expected;                   // on the output
};

TEST(ColourTest, ColoursSurviveTheRoundTrip)
{
    // Must stay equal to the 0x20d040 that the lavfi source below paints.
    const uint8_t green[3] = {0x20, 0xd0, 0x40};  // a saturated colour: matrices differ most there
    const ColourCase cases[] = {
        {"untagged HD is BT.709", 64, 720, "out_color_matrix=bt709:out_range=tv,format=yuv420p", {}, {"bt709", "tv"}},
        {"untagged SD is BT.601", 64, 48, "out_color_matrix=bt601:out_range=tv,format=yuv420p", {},
         {"smpte170m", "tv"}},
        {"tagged BT.709 SD", 64, 48, "out_color_matrix=bt709:out_range=tv,format=yuv420p",
         {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"}, {"bt709", "tv"}},
        {"tagged full-range BT.601", 64, 48, "out_color_matrix=bt601:out_range=pc,format=yuv420p",
         {"-colorspace", "smpte170m", "-color_range", "pc"}, {"smpte170m", "pc"}},
        {"10-bit BT.709", 64, 720, "out_color_matrix=bt709:out_range=tv,format=yuv420p10le",
         {"-colorspace", "bt709"}, {"bt709", "tv"}},
    };
    for (const ColourCase &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::filesystem::create_directory(dir / "out");
        std::vector<std::string> make = {
            "-f", "lavfi", "-i",
            "color=c=0x20d040:s=" + std::to_string(c.width) + "x" + std::to_string(c.height) + ":r=25:d=0.6",
            "-vf", "scale=" + c.convert, "-c:v", "libx264", "-preset", "ultrafast"};
        // Placed after the input and before the output's name, where ffmpeg takes them as options
        // of the file it writes.
        make.insert(make.end(), c.tags.begin(), c.tags.end());
        make.push_back("a.mp4");
        runFfmpeg(make, dir.path());
        ASSERT_TRUE(std::filesystem::exists(dir / "a.mp4"));

        // The frames as composed, and the video as a player decodes it.
        const ToolRun frames = runTool({"a.mp4", "a.mp4", "-o", "out/%d.png", "--duration", "0.2"}, dir.path());
        ASSERT_EQ(frames.exitCode, 0) << frames.err;
        expectColour(readPng(dir / "out/0.png"), green, "frame 0");
        const ToolRun video = runTool({"a.mp4", "a.mp4", "-o", "v.mp4", "--duration", "0.2"}, dir.path());
        ASSERT_EQ(video.exitCode, 0) << video.err;
        const StreamFacts facts = streamFacts(dir / "v.mp4");
        EXPECT_EQ(facts.matrix, c.expected.matrix);
        EXPECT_EQ(facts.range, c.expected.range);
        // ffmpeg converts to RGB by the tags in v.mp4, so a tag that disagrees with the encoded
        // samples shifts the colour here, even where the PNG frame above was right.
        runFfmpeg({"-i", "v.mp4", "-frames:v", "1", "-pix_fmt", "rgba", "v.png"}, dir.path());
        expectColour(readPng(dir / "v.png"), green, "the video played back");
    }
}

// A title picture first no longer decides the output's colour: the first
// clip does (as it does the rate), unless --colour names one; and --smart
// copies full-range SD clips after a title, their colour the output's.
TEST(ColourTest, TheFirstClipsColourIsTheOutputsAfterATitlePicture)
{
    TempDir dir;
    makeNumberedClip(dir / "title.png", {64, 48, "1", "1", 1, {"-frames:v", "1", "-update", "1"}});
    for (const char *name : {"a.mp4", "b.mp4"})
        makeNumberedClip(dir / name, {64, 48, "30", "2", 0,
                                      {"-vf", "scale=out_color_matrix=bt601:out_range=pc,format=yuv420p", "-c:v",
                                       "libx264", "-preset", "ultrafast", "-g", "10", "-colorspace", "smpte170m",
                                       "-color_range", "pc"}});
    const struct {
        std::vector<std::string> args;
        Tags expected;
    } cases[] = {
        {{"title.png", "a.mp4", "b.mp4", "--hold", "1"}, {"smpte170m", "pc"}},
        {{"title.png", "a.mp4", "b.mp4", "--colour", "bt709"}, {"bt709", "tv"}},
        {{"a.mp4", "title.png", "--colour", "bt601-625-full"}, {"bt470bg", "pc"}},
        {{"title.png", "title.png"}, {"bt709", "tv"}},  // pictures alone: as ever
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args.back());
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", "v.mp4", "-y", "--duration", "0.5"});
        const ToolRun video = runTool(args, dir.path());
        ASSERT_EQ(video.exitCode, 0) << video.err;
        const StreamFacts facts = streamFacts(dir / "v.mp4");
        EXPECT_EQ(facts.matrix, c.expected.matrix);
        EXPECT_EQ(facts.range, c.expected.range);
    }
    // --smart copies both clips after the title: a's frames 20 .. 44 and
    // b's from 20, their bytes the clips' own.
    const ToolRun smart =
        runTool({"title.png", "a.mp4", "b.mp4", "--hold", "1", "--duration", "0.5", "--smart", "-o", "s.mp4"}, dir.path());
    ASSERT_EQ(smart.exitCode, 0) << smart.err;
    EXPECT_EQ(smart.err, "");
    const Decoded a = decodeFile(dir / "a.mp4", false, true), out = decodeFile(dir / "s.mp4", false, true);
    // The title's 30 frames at a's rate, then a, its frames 0 .. 15 under the transition.
    ASSERT_GT(out.planes.size(), 30u + 40);
    for (size_t m = 20; m < 40; ++m)
        EXPECT_TRUE(out.planes[30 + m] == a.planes[m]) << "a's frame " << m;
}

TEST(ColourTest, HdrIsRefusedForWantOfToneMapping)
{
    TempDir dir;
    // The transfer curves of PQ and HLG; the other colour options are the same for both.
    for (const char *transfer : {"smpte2084", "arib-std-b67"}) {
        SCOPED_TRACE(transfer);
        runFfmpeg({"-f", "lavfi", "-i", "color=c=gray:s=64x48:r=25:d=0.6", "-pix_fmt", "yuv420p10le", "-c:v",
                   "libx264", "-preset", "ultrafast", "-colorspace", "bt2020nc", "-color_primaries", "bt2020",
                   "-color_trc", transfer, "hdr.mp4"},
                  dir.path());
        makeNumberedClip(dir / "b.mp4", {64, 48, "25", "1", 1});
        // The HDR clip comes second, so the refusal can't depend on checking input 0 alone.
        const ToolRun run = runTool({"b.mp4", "hdr.mp4", "-o", "v.mp4", "--duration", "0.2"}, dir.path());
        EXPECT_EQ(run.exitCode, 1);
        // rfind() from position 0 matches only at the start of the text, which makes this a prefix
        // test.
        EXPECT_EQ(run.err.rfind("lorvantessima-render: hdr.mp4: is HDR video (", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("tone mapping"), std::string::npos) << run.err;
        // Both passes share one directory, so a v.mp4 left by the first would fail the second as
        // well.
        EXPECT_FALSE(std::filesystem::exists(dir / "v.mp4"));
    }
}

}  // namespace
