// Hard cuts through the binary: every output frame the source frame it
// should be, the sound cut with the pictures, --smart copying both sides
// of a cut at a key frame and encoding only up to the next one elsewhere,
// and the contact sheet's rows for the transitions alone; and the sound
// fading in and out with the film's curtains.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "numbered_clips.h"
#include "run_tool.h"
#include "support/media_files.h"
#include "tone_amplitude.h"

namespace {

std::vector<RgbaImage> framesIn(const TempDir &dir, const std::string &folder)
{
    std::vector<RgbaImage> frames;
    for (size_t n = 0; std::filesystem::exists(dir / (folder + "/" + std::to_string(n) + ".png")); ++n)
        frames.push_back(readPng(dir / (folder + "/" + std::to_string(n) + ".png")));
    return frames;
}

void writeText(const std::string &path, const std::string &text)
{
    FILE *file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(text.c_str(), file);
    std::fclose(file);
}

std::string readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Frames first .. last of clip `id`, each once.
std::vector<FrameCode> run(int id, int first, int last)
{
    std::vector<FrameCode> codes;
    for (int n = first; n <= last; ++n)
        codes.push_back({id, n});
    return codes;
}

std::vector<FrameCode> operator+(std::vector<FrameCode> a, const std::vector<FrameCode> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Two clips of 1 s at 30 fps, a key frame every 10 frames, and a picture.
class CutTest : public testing::Test {
protected:
    void SetUp() override
    {
        makeNumberedClip(dir / "a.mp4", {64, 48, "30", "1", 0, {"-c:v", "libx264", "-preset", "ultrafast", "-g", "10"}});
        makeNumberedClip(dir / "b.mp4", {64, 48, "30", "1", 1, {"-c:v", "libx264", "-preset", "ultrafast", "-g", "10"}});
        makeNumberedClip(dir / "p.png", {64, 48, "1", "1", 1, {"-frames:v", "1", "-update", "1"}});
    }
    TempDir dir;
};

TEST_F(CutTest, EveryFrameIsTheSourceFrameItShouldBe)
{
    const struct {
        const char *what, *edit;
        std::vector<std::string> args;
        std::vector<FrameCode> frames;
    } cases[] = {
        {"--duration 0", nullptr, {"a.mp4", "b.mp4", "--duration", "0"}, run(0, 0, 29) + run(1, 0, 29)},
        {"a cut between points", "input a.mp4 in 0.2 out 0.6\ncut\ninput b.mp4 in 0.5\n", {}, run(0, 6, 17) + run(1, 15, 29)},
        {"transition 0, a picture, a cut", "input a.mp4\ntransition 0\ninput p.png hold 0.2\ncut\ninput b.mp4 out 0.3\n",
         {}, run(0, 0, 29) + std::vector<FrameCode>(6, FrameCode{1, 0}) + run(1, 0, 8)},
        {"clips into themselves", "input b.mp4 out 0.5\ncut\ninput b.mp4 in 0.5\n", {}, run(1, 0, 29)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir / "out");
        std::vector<std::string> args = c.args;
        if (c.edit) {
            writeText(dir / "e.edit", c.edit);
            args = {"--edit", "e.edit"};
        }
        args.insert(args.end(), {"-o", "out/%d.png"});
        const ToolRun tool = runTool(args, dir.path());
        ASSERT_EQ(tool.exitCode, 0) << tool.err;
        const std::vector<RgbaImage> out = framesIn(dir, "out");
        ASSERT_EQ(out.size(), c.frames.size());
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(readFrameCode(out[i]), c.frames[i]) << "frame " << i;
    }
}

// Clips la.mp4 and lb.mp4 of 1 s, each with a tone of its own: 480 and
// 960 Hz, whole cycles in 25 ms at 48 kHz.
void makeToneClips(const TempDir &dir)
{
    makeNumberedClip(dir / "la.mp4", {64, 48, "30", "1", 0, {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}},
                     {"-f", "lavfi", "-i", "sine=frequency=480:duration=1:sample_rate=48000"});
    makeNumberedClip(dir / "lb.mp4", {64, 48, "30", "1", 1, {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}},
                     {"-f", "lavfi", "-i", "sine=frequency=960:duration=1:sample_rate=48000"});
}

// `file`'s sound as ffmpeg decodes it, its left channel at 48 kHz.
std::vector<float> decodedSound(const TempDir &dir, const std::string &file)
{
    runFfmpeg({"-i", file, "-vn", "-af", "pan=mono|c0=c0", "-ar", "48000", "-f", "f32le", "sound.raw"}, dir.path());
    const std::string bytes = readBytes(dir / "sound.raw");
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// Each clip's sound a tone of its own: just before the cut only a's, just
// after it only b's, at full level (a crossfade would mix them).
TEST_F(CutTest, TheSoundIsCutWithThePictures)
{
    makeToneClips(dir);
    const ToolRun tool = runTool({"la.mp4", "lb.mp4", "--duration", "0", "-o", "v.mp4"}, dir.path());
    ASSERT_EQ(tool.exitCode, 0) << tool.err;
    const std::vector<float> samples = decodedSound(dir, "v.mp4");
    // 25 ms windows (whole cycles of both tones) 5 ms off the cut, each at
    // the level its tone has in the middle of its clip.
    const long before = 48000 - 240 - 1200, after = 48000 + 240;
    const double level0 = toneAmplitude(samples, 480, 24000, 1200, 48000),
                 level1 = toneAmplitude(samples, 960, 72000, 1200, 48000);
    ASSERT_GT(level0, 0.05);
    ASSERT_GT(level1, 0.05);
    EXPECT_NEAR(toneAmplitude(samples, 480, before, 1200, 48000), level0, 0.1 * level0);
    EXPECT_LT(toneAmplitude(samples, 960, before, 1200, 48000), 0.05 * level1);
    EXPECT_NEAR(toneAmplitude(samples, 960, after, 1200, 48000), level1, 0.1 * level1);
    EXPECT_LT(toneAmplitude(samples, 480, after, 1200, 48000), 0.05 * level0);
}

// The film's curtains part over its first 0.4 s and close over its last:
// the sound rises from silence with them and falls back to it.
TEST_F(CutTest, TheFilmsSoundFadesInAndOutWithItsCurtains)
{
    makeToneClips(dir);
    const ToolRun tool = runTool({"la.mp4", "lb.mp4", "--duration", "0", "--open-film", "0.4", "--close-film", "0.4",
                                  "-o", "v.mp4"},
                                 dir.path());
    ASSERT_EQ(tool.exitCode, 0) << tool.err;
    // Two clips of 1 s, the closed curtains' last frame after them.
    EXPECT_NEAR(streamFacts(dir / "v.mp4").videoEnd, 2 + 1 / 30.0, 1e-3);
    const std::vector<float> samples = decodedSound(dir, "v.mp4");
    const auto level = [&](double hz, double from) { return toneAmplitude(samples, hz, std::lround(from * 48000), 1200, 48000); };
    const double full0 = level(480, 0.6), full1 = level(960, 1.4);
    ASSERT_GT(full0, 0.05);
    ASSERT_GT(full1, 0.05);
    EXPECT_LT(level(480, 0.0), 0.15 * full0);                    // the curtains still closed
    EXPECT_NEAR(level(480, 0.2 - 0.0125), 0.707 * full0, 0.1 * full0);  // half open: sin 45 degrees
    EXPECT_NEAR(level(480, 0.45), full0, 0.1 * full0);
    EXPECT_NEAR(level(960, 1.5), full1, 0.1 * full1);
    EXPECT_NEAR(level(960, 1.8 - 0.0125), 0.707 * full1, 0.1 * full1);
    EXPECT_LT(level(960, 2.0 - 0.025), 0.15 * full1);            // closed again
}

// A cut at a's key frame 20 into b's start copies both sides whole; a cut
// at a's frame 25 encodes a's frames 20 .. 24 alone and copies the rest; a
// cut into b's key frame 10 copies b from there, one into its frame 15
// encodes b's frames 15 .. 19 alone.
TEST_F(CutTest, SmartCopiesBothSidesOfACut)
{
    const Decoded a = decodeFile(dir / "a.mp4", false, true), b = decodeFile(dir / "b.mp4", false, true);
    ASSERT_EQ(a.planes.size(), 30u);
    const struct {
        const char *edit;
        size_t aFrames, aCopied, bIn, bCopiedFrom;
    } cases[] = {{"input a.mp4 out 0.6667\ncut\ninput b.mp4\n", 20, 20, 0, 0},
                 {"input a.mp4 out 0.8333\ncut\ninput b.mp4\n", 25, 20, 0, 0},
                 {"input a.mp4 out 0.6667\ncut\ninput b.mp4 in 0.33333333\n", 20, 20, 10, 10},
                 {"input a.mp4 out 0.6667\ncut\ninput b.mp4 in 0.5\n", 20, 20, 15, 20}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.edit);
        writeText(dir / "e.edit", c.edit);
        const ToolRun tool = runTool({"--edit", "e.edit", "-o", "smart.mp4", "-y", "--smart"}, dir.path());
        ASSERT_EQ(tool.exitCode, 0) << tool.err;
        EXPECT_EQ(tool.err, "");
        const Decoded out = decodeFile(dir / "smart.mp4", true, true);
        ASSERT_EQ(out.planes.size(), c.aFrames + 30 - c.bIn);
        for (size_t i = 0; i < c.aCopied; ++i)
            EXPECT_TRUE(out.planes[i] == a.planes[i]) << "a's frame " << i;
        // The encoded frames are a's own but for the encoder's loss.
        for (size_t i = c.aCopied; i < c.aFrames; ++i) {
            EXPECT_FALSE(out.planes[i] == a.planes[i]) << "a's frame " << i << " is copied, not encoded";
            EXPECT_EQ(readFrameCode(out.frames[i]), (FrameCode{0, static_cast<int>(i)}));
        }
        // b's frames up to its next key frame, encoded (an IDR picture of
        // flat bars may decode to the very bytes, so they are told by number).
        for (size_t m = c.bIn; m < c.bCopiedFrom; ++m)
            EXPECT_EQ(readFrameCode(out.frames[c.aFrames + m - c.bIn]), (FrameCode{1, static_cast<int>(m)}));
        for (size_t m = c.bCopiedFrom; m < 30; ++m)
            EXPECT_TRUE(out.planes[c.aFrames + m - c.bIn] == b.planes[m]) << "b's frame " << m;
    }
}

TEST_F(CutTest, TheSheetShowsTheTransitionsAndNotTheCuts)
{
    writeText(dir / "e.edit", "input a.mp4\ncut\ninput p.png hold 0.2\ntransition 0.2\ninput b.mp4\n");
    const ToolRun mixed = runTool({"--edit", "e.edit", "--sheet", "sheet.png"}, dir.path());
    ASSERT_EQ(mixed.exitCode, 0) << mixed.err;
    EXPECT_EQ(readPng(dir / "sheet.png").height, 48 + 2 * 2);  // one row of 64x48 frames
    const ToolRun cuts = runTool({"a.mp4", "b.mp4", "--duration", "0", "--sheet", "cuts.png"}, dir.path());
    EXPECT_NE(cuts.exitCode, 0);
    EXPECT_NE(cuts.err.find("--sheet: the edit's inputs are joined by cuts alone"), std::string::npos) << cuts.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "cuts.png"));
}

}  // namespace
