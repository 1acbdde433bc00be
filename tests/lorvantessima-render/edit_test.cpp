// Edits of more than two inputs through the binary: every source frame in
// its place, each transition the one a render of that pair makes, the
// sound as long as the pictures, inputs refused before any work, and the
// memory of an edit of 200 inputs that of an edit of three.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "numbered_clips.h"
#include "run_tool.h"
#include "support/media_files.h"

namespace {

std::vector<RgbaImage> framesIn(const TempDir &dir, const std::string &folder)
{
    std::vector<RgbaImage> frames;
    for (size_t n = 0; std::filesystem::exists(dir / (folder + "/" + std::to_string(n) + ".png")); ++n)
        frames.push_back(readPng(dir / (folder + "/" + std::to_string(n) + ".png")));
    return frames;
}

void makePicture(const std::string &path, int width, int height, int id)
{
    makeNumberedClip(path, {width, height, "1", "1", id, {"-frames:v", "1", "-update", "1"}});
}

// A picture, a clip at 30 fps, a clip at 24 fps of another shape, a picture:
// the output at the first clip's 30 fps and the first picture's size.
class MixedEdit : public testing::Test {
protected:
    void SetUp() override
    {
        makePicture(dir / "p0.png", 64, 48, 0);
        makeNumberedClip(dir / "a.mp4", {64, 48, "30", "1", 1});
        makeNumberedClip(dir / "b.mp4", {48, 64, "24", "1.25", 0});
        makePicture(dir / "p1.png", 64, 48, 1);
    }
    TempDir dir;
};

TEST_F(MixedEdit, EverySourceFrameIsInItsPlaceAndEachTransitionIsThePairs)
{
    const ToolRun run = runTool({"p0.png", "a.mp4", "b.mp4", "p1.png", "-o", "out/%d.png", "--duration", "0.2",
                                 "--hold", "0.3"},
                                dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<RgbaImage> out = framesIn(dir, "out");
    // 0.2 s transitions at 30 fps are frames 0 .. 6 of each; a 0.3 s hold is
    // 9 frames, of which a picture after a transition has the transition's last.
    const size_t transition = 7, hold = 9;
    const size_t aAlone = 24 - 7;            // a's frames 7 .. 23; its last 0.2 s go to the transition
    const size_t bAlone = 32 - 7;            // b's 1.25 s: its own grid's frames 7 .. 31 on their own
    ASSERT_EQ(out.size(), hold + transition + aAlone + transition + bAlone + transition + hold - 1);

    size_t at = 0;
    for (size_t i = 0; i < hold; ++i, ++at)
        EXPECT_EQ(readFrameCode(out[at]), (FrameCode{0, 0})) << "frame " << at;
    at += transition;
    for (int n = 7; n < 24; ++n, ++at)  // at a's own rate: each frame once
        EXPECT_EQ(readFrameCode(out[at]), (FrameCode{1, n})) << "frame " << at;
    const size_t aToB = at;
    at += transition;
    // b at 24 fps, fitted into 64x48 between bars: its frames in order, none skipped.
    int previous = -1;
    for (size_t i = 0; i < bAlone; ++i, ++at) {
        const FrameCode code = readFrameCode(out[at], 14, 0, 36, 48);
        EXPECT_EQ(code.id, 0) << "frame " << at;
        EXPECT_TRUE(code.number == previous || code.number == previous + 1 || previous < 0) << "frame " << at;
        previous = code.number;
    }
    EXPECT_EQ(previous, 25);  // the frame nearest 31/30 s; its last 0.2 s go to the transition out
    at += transition - 1;
    for (size_t i = 0; i < hold; ++i, ++at)
        EXPECT_EQ(readFrameCode(out[at]), (FrameCode{1, 0})) << "frame " << at;
    EXPECT_EQ(at, out.size());

    // The transition from a to b is the one a render of those two makes.
    const ToolRun pair = runTool({"a.mp4", "b.mp4", "-o", "pair/%d.png", "--duration", "0.2"}, dir.path());
    ASSERT_EQ(pair.exitCode, 0) << pair.err;
    const std::vector<RgbaImage> two = framesIn(dir, "pair");
    ASSERT_EQ(two.size(), 24 + transition + (38 - 7));  // b plays to its end there
    for (size_t j = 0; j < transition; ++j)
        EXPECT_TRUE(out[aToB + j] == two[24 + j]) << "transition frame " << j;
    // And b's frames after it are those of the pair's render too.
    for (size_t i = 0; i < bAlone; ++i)
        EXPECT_TRUE(out[aToB + transition + i] == two[24 + transition + i]) << "b's frame " << i;
}

TEST_F(MixedEdit, TheSheetHasARowForEachTransitionThePairsSheet)
{
    const ToolRun run = runTool({"p0.png", "a.mp4", "b.mp4", "p1.png", "--sheet", "edit.png", "--duration", "0.2"},
                                dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const ToolRun pair = runTool({"a.mp4", "b.mp4", "--sheet", "pair.png", "--duration", "0.2"}, dir.path());
    ASSERT_EQ(pair.exitCode, 0) << pair.err;
    const RgbaImage edit = readPng(dir / "edit.png"), two = readPng(dir / "pair.png");
    const int gap = 2, rowHeight = 48 + gap;  // 64x48 frames
    ASSERT_EQ(edit.width, two.width);
    ASSERT_EQ(edit.height, 3 * rowHeight + gap);
    ASSERT_EQ(two.height, rowHeight + gap);
    // Row 1, a into b, is the sheet of those two, byte for byte.
    const size_t rowBytes = size_t(two.width) * 4;
    for (int y = 0; y < rowHeight + gap; ++y)
        ASSERT_TRUE(std::equal(two.bytes.begin() + static_cast<long>(y * rowBytes),
                               two.bytes.begin() + static_cast<long>((y + 1) * rowBytes),
                               edit.bytes.begin() + static_cast<long>((y + rowHeight) * rowBytes)))
            << "sheet row " << y;
}

TEST_F(MixedEdit, SoundAndMusicLastAsLongAsThePictures)
{
    runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "aac", "music.m4a"}, dir.path());
    runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=300:duration=1", "-f", "lavfi", "-i",
               "testsrc2=size=64x48:rate=30:duration=1", "-t", "1", "-c:v", "libx264", "-preset", "ultrafast",
               "-c:a", "aac", "loud.mp4"},
              dir.path());
    ASSERT_NEAR(streamFacts(dir / "loud.mp4").videoEnd, 1.0, 1e-3);  // 30 frames, as the counts below take
    const struct {
        std::vector<std::string> extra;
        const char *what;
    } cases[] = {{{}, "the clips' sound"}, {{"--music", "music.m4a"}, "music longer than the edit"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"p0.png", "loud.mp4", "p1.png", "loud.mp4", "-o", "v.mp4", "-y",
                                         "--duration", "0.2", "--hold", "0.5"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolRun run = runTool(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const StreamFacts facts = streamFacts(dir / "v.mp4");
        EXPECT_EQ(facts.audioCodec, "aac");
        // Holds of 15 frames (p1's after a transition, the transition's last
        // its first), transitions of 7, loud.mp4 17 frames on its own in the
        // middle and 23 at the end.
        EXPECT_NEAR(facts.videoEnd, (15 + 7 + 17 + 7 + 14 + 7 + 23) / 30.0, 1e-3);
        EXPECT_NEAR(facts.audioEnd, facts.videoEnd, 1024.0 / 48000 + 1e-3);
    }
}

TEST_F(MixedEdit, SmartSaysWhyItRendersAnEditInFull)
{
    const ToolRun smart = runTool({"a.mp4", "b.mp4", "a.mp4", "-o", "smart.mkv", "--duration", "0.2", "--smart",
                                   "--crf", "0", "--preset", "ultrafast"},
                                  dir.path());
    ASSERT_EQ(smart.exitCode, 0) << smart.err;
    // a.mp4 has no key frame but its first; b.mp4 is not the output's size.
    EXPECT_EQ(smart.err, "lorvantessima-render: warning: smart.mkv: --smart copies nothing (b.mp4: it is 48x64, "
                         "the output 64x48): rendering in full\n");
    const ToolRun full = runTool({"a.mp4", "b.mp4", "a.mp4", "-o", "full.mkv", "--duration", "0.2", "--crf", "0",
                                  "--preset", "ultrafast"},
                                 dir.path());
    ASSERT_EQ(full.exitCode, 0) << full.err;
    const Decoded a = decodeFile(dir / "smart.mkv", false, true), b = decodeFile(dir / "full.mkv", false, true);
    EXPECT_TRUE(a.planes == b.planes);  // the same frames as without --smart
}

TEST_F(MixedEdit, BadInputsAreRefusedBeforeAnyWorkNamingThem)
{
    makeNumberedClip(dir / "short.mp4", {64, 48, "30", "0.3", 1});
    const struct {
        std::vector<std::string> inputs;
        const char *message;
    } cases[] = {
        {{"p0.png", "a.mp4", "b.mp4", "p1.png", "p0.png", "a.mp4", "missing.mp4"}, "missing.mp4"},
        {{"p0.png", "short.mp4", "p1.png"}, "short.mp4: clip is 0.3 s long, too short for the transitions"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = c.inputs;
        args.insert(args.end(), {"-o", "v.mp4", "--duration", "0.2"});
        const ToolRun run = runTool(args, dir.path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "v.mp4"));
    }
}

// A slideshow lasts its holds and its transitions added up, as people and
// a chain of crossfades count it (30 pictures held 3 s with 1 s
// transitions: 119 s): each picture stands whole for its hold, the last
// frame of the transition into it the first.
TEST(Slideshow, LastsItsHoldsAndTransitionsAddedUp)
{
    TempDir dir;
    std::vector<std::string> args;
    for (int k = 0; k < 5; ++k) {
        const std::string name = "p" + std::to_string(k) + ".png";
        // Frame k of a numbered clip: each picture a number of its own.
        makeNumberedClip(dir / name, {32, 24, "25", "1", k % 2,
                                      {"-vf", "select=eq(n\\," + std::to_string(k) + ")", "-frames:v", "1",
                                       "-update", "1"}});
        args.push_back(name);
    }
    const struct {
        const char *duration;
        size_t transition;  // frames before the last, which is the next picture's
    } cases[] = {{"0.2", 5}, {"0", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("--duration ") + c.duration);
        std::filesystem::remove_all(dir / "out");
        std::vector<std::string> run = args;
        run.insert(run.end(), {"--hold", "0.4", "--duration", c.duration, "--fps", "25", "-o", "out/%d.png"});
        const ToolRun tool = runTool(run, dir.path());
        ASSERT_EQ(tool.exitCode, 0) << tool.err;
        const std::vector<RgbaImage> out = framesIn(dir, "out");
        const size_t hold = 10;
        ASSERT_EQ(out.size(), 5 * hold + 4 * c.transition);  // 2.8 s, or 2 s of cuts
        for (int k = 0; k < 5; ++k) {
            const size_t from = static_cast<size_t>(k) * (hold + c.transition);
            for (size_t i = from; i < from + hold; ++i)
                EXPECT_EQ(readFrameCode(out[i]), (FrameCode{k % 2, k})) << "frame " << i;
        }
    }
    // A video of it lasts as long.
    std::vector<std::string> video = args;
    video.insert(video.end(), {"--hold", "0.4", "--duration", "0.2", "--fps", "25", "-o", "v.mp4"});
    const ToolRun tool = runTool(video, dir.path());
    ASSERT_EQ(tool.exitCode, 0) << tool.err;
    EXPECT_NEAR(streamFacts(dir / "v.mp4").videoEnd, 2.8, 1e-3);
}

void writeText(const std::string &path, const std::string &text)
{
    FILE *file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(text.c_str(), file);
    std::fclose(file);
}

TEST_F(MixedEdit, AnEditFilesPointsHoldsAndTransitionsAreKept)
{
    writeText(dir / "e.edit", "# a part of a, a picture, the rest\n"
                              "input a.mp4 in 0.5 out 0.9\n"
                              "transition 0.1\n"
                              "input p1.png hold 0.2\n"
                              "input p0.png\n");
    const ToolRun run = runTool({"--edit", "e.edit", "-o", "out/%d.png", "--duration", "0.2"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<RgbaImage> out = framesIn(dir, "out");
    // a from its frame 15 to 26 on its own, a 0.1 s transition (frames 0 .. 3),
    // p1 whole for 6 frames (the transition's last and 5 more), a 0.2 s
    // transition (0 .. 6) into p0.
    ASSERT_EQ(out.size(), 9u + 4 + 5 + 7);
    for (int m = 0; m < 9; ++m)
        EXPECT_EQ(readFrameCode(out[static_cast<size_t>(m)]), (FrameCode{1, 15 + m})) << "frame " << m;
    EXPECT_FALSE(readFrameCode(out[11]) == (FrameCode{1, 0}));  // the transition before its last frame
    for (size_t i = 12; i < 18; ++i)
        EXPECT_EQ(readFrameCode(out[i]), (FrameCode{1, 0})) << "frame " << i;
    EXPECT_EQ(readFrameCode(out.back()), (FrameCode{0, 0}));
}

TEST_F(MixedEdit, EditFileLinesThatDoNotFitTheirInputAreRefusedNamingTheLine)
{
    const struct {
        const char *line, *message;
    } cases[] = {
        {"input p1.png in 0.2", "e.edit:2: p1.png is a picture: in and out are for a clip"},
        {"input a.mp4 hold 1", "e.edit:2: a.mp4 is a clip: hold is for a picture"},
        {"input a.mp4 out 1.5", "e.edit:2: out 1.5 s is past the end of a.mp4 at 1 s"},
        {"input missing.mp4", "missing.mp4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        writeText(dir / "e.edit", std::string("input p0.png\n") + c.line + "\n");
        const ToolRun run = runTool({"--edit", "e.edit", "-o", "v.mp4", "--duration", "0.2"}, dir.path());
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.exitCode, std::string(c.line).find("missing") == std::string::npos ? 2 : 1);
        EXPECT_FALSE(std::filesystem::exists(dir / "v.mp4"));
    }
}

// MPEG-TS has no index: a seek lands on a packet near the time asked for,
// seldom a key frame, and with B-frames a key frame is stamped to decode
// before the frames it leads. An in point in a TS shows the frame it names
// and every one after it: on a key frame and between two, in H.264 with
// B-frames (key frames every second, or one at the start alone) and in
// MPEG-2, with B-frames in open groups of pictures and without (whose
// decoder, started off a key frame, shows its first frame only later).
TEST(TransportStreamEdit, AnInPointShowsTheFrameItNames)
{
    const struct {
        const char *what;
        std::vector<std::string> encode;
    } clips[] = {
        {"H.264, B-frames, a key frame a second", {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "2", "-g", "25"}},
        {"H.264, B-frames, one key frame", {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "2", "-g", "250"}},
        {"MPEG-2, no B-frames", {"-c:v", "mpeg2video", "-q:v", "3", "-g", "12", "-bf", "0"}},
        {"MPEG-2, B-frames in open groups", {"-c:v", "mpeg2video", "-q:v", "3", "-g", "12", "-bf", "2"}},
    };
    for (const auto &clip : clips) {
        SCOPED_TRACE(clip.what);
        TempDir dir;
        makeNumberedClip(dir / "a.ts", {64, 48, "25", "4", 0, clip.encode});
        makeNumberedClip(dir / "b.mp4", {64, 48, "25", "1", 1});
        // Frame 12 (a key frame of the MPEG-2 clips) and frame 40 (between two).
        for (const int in : {12, 40}) {
            SCOPED_TRACE("in point at frame " + std::to_string(in));
            const std::string folder = "out" + std::to_string(in);
            writeText(dir / "e.edit", "input a.ts in " + std::to_string(in / 25.0) + "\ninput b.mp4\n");
            const ToolRun run = runTool({"--edit", "e.edit", "-o", folder + "/%d.png", "--duration", "0.4"}, dir.path());
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.err, "");
            const std::vector<RgbaImage> out = framesIn(dir, folder);
            // a's frames from the in point to 99, the last 10 of them in the
            // transition, then b's.
            const int alone = 100 - in - 10;
            ASSERT_EQ(out.size(), size_t(alone + 25));
            for (int i = 0; i < alone; ++i)
                EXPECT_EQ(readFrameCode(out[size_t(i)]), (FrameCode{0, in + i})) << "frame " << i;
            for (int i = alone + 11; i < int(out.size()); ++i)
                EXPECT_EQ(readFrameCode(out[size_t(i)]), (FrameCode{1, i - alone})) << "frame " << i;
        }
    }
}

// An edit holds two inputs' decoders at a time, so 200 inputs take about
// the memory of 3: every picture and clip not in use is closed.
TEST(LongEdit, TwoHundredInputsInTheMemoryOfThree)
{
    TempDir dir;
    makeNumberedClip(dir / "clip.mp4", {160, 120, "25", "0.4", 1});
    std::vector<std::string> inputs;
    for (int i = 0; i < 200; ++i) {
        const std::string name = "in" + std::to_string(i) + (i % 10 == 5 ? ".mp4" : ".png");
        if (i % 10 == 5)
            std::filesystem::copy_file(dir / "clip.mp4", dir / name);
        else
            writePng(dir / name, noiseImage(160, 120, static_cast<uint32_t>(i)));
        inputs.push_back(name);
    }
    auto peak = [&](size_t first, size_t count) {
        std::vector<std::string> args(inputs.begin() + static_cast<long>(first),
                                      inputs.begin() + static_cast<long>(first + count));
        args.insert(args.end(), {"-o", "v.mp4", "-y", "--duration", "0.08", "--preset", "ultrafast", "-j", "2"});
        const ToolRun run = runTool(args, dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return run.peakKilobytes;
    };
    const long three = peak(4, 3), all = peak(0, 200);  // three: a picture, a clip, a picture
    std::printf("peak memory: 3 inputs %ld KB, 200 inputs %ld KB\n", three, all);
    // 160x120 pictures: were every input kept open, 200 of them with their
    // decoders would take far more than this. (Under a sanitizer, freed
    // memory waits in quarantine and the shadow counts too.)
    if (!TOOL_UNDER_SANITIZER) {
        EXPECT_LT(all, three + 40 * 1024) << "3 inputs: " << three << " KB, 200: " << all << " KB";
    }
    // 199 transitions of 3 frames, and each of the 20 clips 5 frames on its own.
    EXPECT_NEAR(streamFacts(dir / "v.mp4").videoEnd, (199 * 3 + 20 * 5) / 25.0, 1e-3);
}

// An edit holds every input's file open until its turn: 1100 photos pass
// a soft limit of 256 open files (the tool raises it to the hard limit),
// and where the hard limit is as low the refusal names the limit, before
// any file is opened, not the file that happened to pass it.
TEST(LongEdit, ElevenHundredPicturesUnderALowLimitOnOpenFiles)
{
    TempDir dir;
    writePng(dir / "p.png", noiseImage(8, 8, 1));
    std::string inputs;
    for (int i = 0; i < 1100; ++i) {
        const std::string name = "p" + std::to_string(i) + ".png";
        std::filesystem::copy_file(dir / "p.png", dir / name);
        inputs += " " + name;
    }
    const struct {
        const char *limit;
        int exitCode;
        const char *err;
    } cases[] = {
        {"ulimit -Sn 256", 0, ""},
        {"ulimit -n 256", 1,
         "lorvantessima-render: the limit on open files (ulimit -n) is 256: an edit of 1100 inputs holds each open "
         "and needs "},
    };
    rlimit hard{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &hard), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.limit);
        if (c.exitCode == 0 && hard.rlim_max != RLIM_INFINITY && hard.rlim_max < 1200) {
            std::printf("skipped \"%s\": the hard limit on open files here is %llu\n", c.limit,
                        static_cast<unsigned long long>(hard.rlim_max));
            continue;
        }
        // In a shell of its own, so that the limit is the tool's alone.
        const std::string command = std::string(c.limit) + " && exec " LORVANTESSIMA_RENDER_PATH + inputs +
                                    " --duration 0.04 -o v.mp4 -y -q --preset ultrafast -j 2";
        const ToolRun run = runProgram("bash", {"-c", command}, dir.path());
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(run.err, "");
            // 1099 transitions of 2 frames at 25 fps.
            EXPECT_NEAR(streamFacts(dir / "v.mp4").videoEnd, 1099 * 2 / 25.0, 1e-3);
        }
    }
}

}  // namespace
