// lorvantessima-render end to end: the real binary on generated pictures
// and clips, its outputs decoded back and compared with frames composed by
// driving the library directly.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/filter_instance.h"
#include "support/media_files.h"
#include "numbered_clips.h"
#include "support/picture.h"
#include "run_tool.h"

namespace {

::Picture toPicture(const RgbaImage &image)
{
    ::Picture p(image.width, image.height);
    // Rows are packed without padding, 4 bytes to a pixel, so pixel (1, 2) of a 37 wide image
    // starts at byte (2 * 37 + 1) * 4 = 300. The cast widens y before the multiplication, which
    // keeps the offset out of 32-bit arithmetic.
    p.fill([&](int32_t x, int32_t y) {
        const uint8_t *b = &image.bytes[(size_t(y) * image.width + x) * 4];
        return Pixel{{b[0], b[1], b[2], b[3]}};
    });
    return p;
}

// The frame the library composes from `curtains` over `background`.
RgbaImage composeDirectly(const RgbaImage &curtains, const RgbaImage &background, double duration,
                          double time)
{
    // Declared before the filter, so both pictures outlive it: locals are destroyed in reverse
    // order.
    const ::Picture input0 = toPicture(curtains), input1 = toPicture(background);
    FilterInstance filter;
    filter.prepare(input0, input1, duration);
    RgbaImage frame(curtains.width, curtains.height);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns an image. A failure is recorded with the library's own
    // message and the comparison in the caller still runs.
    EXPECT_EQ(filter.begin(time), 0) << filter.lastError();
    frame.bytes = filter.frameBytes(curtains.width, curtains.height);
    return frame;
}

// The pattern must hold exactly one int conversion: "%04d.png" with k = 7 gives "0007.png".
std::string frameName(const char *pattern, int k)
{
    // snprintf cuts a longer name at 63 characters instead of overrunning the buffer.
    char name[64];
    std::snprintf(name, sizeof name, pattern, k);
    return name;
}

// Transition frame k of `last`: at k / fps, the last one no earlier than
// the duration.
double transitionTime(int k, int last, double duration, int fps)
{
    const double t = static_cast<double>(k) / fps;
    // The frame count is rounded, so the last frame can fall short of the end: 0.33 s at 25 fps
    // has last = 8, and 8 / 25 = 0.32 is raised to 0.33. Where rounding went up, t is already past
    // the duration and stays as it is.
    return k == last ? std::max(t, duration) : t;
}

// The frames of a contact sheet: tiles of `frame` size with equal gaps
// around them, found from the sheet's size alone.
std::vector<RgbaImage> sheetTiles(const RgbaImage &sheet, int32_t width, int32_t height, int tiles)
{
    // The gap follows from the height, since a sheet has one row of tiles: a 22 high sheet of 14
    // high tiles has gap 4. Integer division hides an odd remainder, which the height check below
    // then catches. With five tiles 30 wide the sheet must be 5 * 34 + 4 = 174 wide.
    const int32_t gap = (sheet.height - height) / 2;
    EXPECT_GT(gap, 0);
    EXPECT_EQ(sheet.height, height + 2 * gap);
    EXPECT_EQ(sheet.width, tiles * (width + gap) + gap);
    std::vector<RgbaImage> out;
    // Stops once the current test has any failure, an earlier one included, because offsets worked
    // out from a wrong size could run outside the sheet's bytes. The result may therefore hold
    // fewer than `tiles` entries, so callers loop over its size or assert it before indexing.
    for (int i = 0; i < tiles && !::testing::Test::HasFailure(); ++i) {
        RgbaImage tile(width, height);
        // Each tile is preceded by one gap: with width 30 and gap 4, tile 1 starts at column 4 +
        // 34 = 38.
        const int32_t left = gap + i * (width + gap);
        // Copied row by row, as a row of the sheet spans all the tiles and their gaps while a
        // tile's own rows are contiguous.
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(&tile.bytes[size_t(y) * width * 4],
                        &sheet.bytes[(size_t(gap + y) * sheet.width + left) * 4], size_t(width) * 4);
        out.push_back(std::move(tile));
    }
    return out;
}

// For runs whose standard output and error go to files, as runTool arranges; the error text is
// attached to the exit code check because it tells why a run failed.
void expectSilentSuccess(const ToolRun &run)
{
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");  // not a terminal: no progress line
    EXPECT_EQ(run.out, "");
}

// Inputs are written straight into `dir` and results go to its subfolder "out", so outputs() lists
// what the tool wrote and nothing the test prepared.
class RenderTest : public ::testing::Test {
protected:
    // The folder has to exist before outputs() is called, because listing a missing folder throws.
    void SetUp() override { std::filesystem::create_directory(dir / "out"); }
    std::string in(const std::string &name) const { return dir / name; }
    // Names come back sorted, so they can be compared with a literal list.
    std::vector<std::string> outputs() const { return TempDir::entries(dir / "out"); }

    // gtest builds a new fixture for each test, and for each parameter of one, so no two of them
    // share files; the folder goes when the fixture is destroyed.
    TempDir dir;
};

// ---- frames -------------------------------------------------------------

struct SequenceCase {
    const char *what;
    int32_t width, height;
    // Kept as text so that the tool parses the very string given here; the test converts it
    // separately for its own arithmetic.
    const char *duration;
    int fps;
    const char *jobs;
};

// gtest finds this by argument-dependent lookup and uses it to print the parameter in messages,
// where it would otherwise dump the struct's bytes.
void PrintTo(const SequenceCase &c, std::ostream *os)
{
    *os << c.what;
}

class FramesTest : public RenderTest, public ::testing::WithParamInterface<SequenceCase> {};

// Renders two noise pictures to numbered PNGs and compares each with a frame composed in this
// process at the same time value. The expected result does not depend on the number of workers, so
// the cases with one and with four workers must give identical frames.
TEST_P(FramesTest, EveryFrameIsTheLibrarysFrameByteForByte)
{
    const SequenceCase &c = GetParam();
    // Noise in every byte, alpha too: byte 3 of each frame comes from input 1.
    const RgbaImage curtains = noiseImage(c.width, c.height, 1), background = noiseImage(c.width, c.height, 2);
    writePng(in("a.png"), curtains);
    writePng(in("b.png"), background);

    expectSilentSuccess(runTool({"a.png", "b.png", "-o", "out/%04d.png", "--duration", c.duration, "--fps",
                                 std::to_string(c.fps), "-j", c.jobs},
                                dir.path()));

    const double duration = std::stod(c.duration);
    // Index of the last frame, so the sequence has last + 1 files: 0.4 s at 25 fps gives 10 and
    // eleven files, 0.33 s gives lround(8.25) = 8 and nine files.
    const int last = static_cast<int>(std::lround(duration * c.fps));
    std::vector<std::string> expectedNames;
    for (int k = 0; k <= last; ++k)
        expectedNames.push_back(frameName("%04d.png", k));
    // Fatal, since the loop below opens each of these files by name. Padding to four digits makes
    // the sorted order of names the same as frame order.
    ASSERT_EQ(outputs(), expectedNames);
    for (int k = 0; k <= last; ++k) {
        const double time = transitionTime(k, last, duration, c.fps);
        EXPECT_EQ(readPng(dir / "out/" + expectedNames[k]), composeDirectly(curtains, background, duration, time))
            << "frame " << k << " at time " << time;
    }
    // The last frame's time is never below the duration, and there the transition must have
    // reached input 1 exactly, alpha included.
    EXPECT_EQ(readPng(dir / "out/" + expectedNames[last]), background) << "the last frame is input 1";
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, FramesTest,
    ::testing::Values(SequenceCase{"odd width, one worker", 37, 12, "0.4", 25, "1"},
                      SequenceCase{"odd width, four workers", 37, 12, "0.4", 25, "4"},
                      SequenceCase{"duration x fps rounds down", 64, 20, "0.33", 25, "3"},
                      SequenceCase{"whole second at 10 fps", 16, 9, "1", 10, "2"}),
    [](const auto &info) {
        // gtest accepts only letters, digits and underscores in a parameter's name: "odd width,
        // one worker" becomes "odd_width__one_worker", with two underscores for the comma and the
        // space. Two descriptions that turn into the same name would clash.
        std::string n = info.param.what;
        // isalnum is undefined for negative values, which a plain char can hold, hence the cast.
        std::replace_if(n.begin(), n.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return n;
    });

// The second input differs from the first in both size and proportions. Without --size the output
// takes the first input's 40x20, with it the given 30x10; only the dimensions are compared here,
// not the pixels.
TEST_F(RenderTest, InputsOfOtherSizesAreScaledToTheFirstOrToTheGivenSize)
{
    writePng(in("a.png"), noiseImage(40, 20, 1));
    writePng(in("b.png"), noiseImage(23, 31, 2));
    struct {
        std::vector<std::string> extra;
        int32_t width, height;
    } cases[] = {{{}, 40, 20}, {{"--size", "30x10"}, 30, 10}};
    for (const auto &c : cases) {
        // Both cases write the same names, 0.png to 5.png, so without a fresh folder a file of the
        // first run could pass for one of the second.
        std::filesystem::remove_all(dir / "out");
        std::filesystem::create_directory(dir / "out");
        std::vector<std::string> args = {"a.png", "b.png", "-o", "out/%d.png", "--duration", "0.2"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        expectSilentSuccess(runTool(args, dir.path()));
        // 0.2 s at the default 25 fps makes the last index 5, hence six files.
        ASSERT_EQ(outputs().size(), 6u);
        for (int k = 0; k <= 5; ++k) {
            const RgbaImage frame = readPng(dir / "out/" + std::to_string(k) + ".png");
            EXPECT_EQ(frame.width, c.width);
            EXPECT_EQ(frame.height, c.height);
        }
    }
}

// The host's part: the call sequence, every entry point by its plain name.
TEST_F(RenderTest, DrivesTheCallSequenceAsAHostDoes)
{
    writePng(in("a.png"), noiseImage(20, 10, 1));
    writePng(in("b.png"), noiseImage(20, 10, 2));
    const std::string log = dir / "calls.txt";
    // The child inherits this environment through fork and exec, which is how the log's path
    // reaches the library loaded inside the tool.
    setenv("STUB_CALL_LOG", log.c_str(), 1);
    const ToolRun run = runTool({"a.png", "b.png", "-o", "out/%d.png", "--duration", "0.12", "-j", "1",
                                 "--library", STUB_RECORD_PATH},
                                dir.path());
    // Removed at once so that tools started later by this process do not inherit it.
    unsetenv("STUB_CALL_LOG");
    expectSilentSuccess(run);

    const std::vector<std::string> registerBoth = {"setInputImage 0 20x10 80", "setInputImage 1 20x10 80"};
    // The expected log in full: set up the store and its parameters, register both pictures, open,
    // then the frames, and close before release. Since the lists are compared whole, an extra,
    // missing or reordered call fails the test.
    std::vector<std::string> expected = {"initInfoStore", "setParam width 20", "setParam height 10",
                                         "setParam duration 0.12"};
    expected.insert(expected.end(), registerBoth.begin(), registerBoth.end());
    expected.push_back("open");
    // 0.12 s at 25 fps gives last = 3, so four frames at 0, 0.04, 0.08 and 0.12.
    for (int k = 0; k <= 3; ++k) {  // the pictures may move between frames: registered again
        expected.insert(expected.end(), registerBoth.begin(), registerBoth.end());
        char begin[64];
        // Seventeen significant digits identify a double uniquely, so the lines match only if the
        // tool passed exactly the value k / 25.0 and not one a rounding step away.
        std::snprintf(begin, sizeof begin, "beginReadFrame %.17g", k / 25.0);
        expected.insert(expected.end(), {begin, "endReadFrame", "nextFrame"});
    }
    expected.insert(expected.end(), {"close", "releaseInfoStore"});

    std::ifstream calls(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(calls, line);)
        lines.push_back(line);
    EXPECT_EQ(lines, expected);
}

// ---- clips --------------------------------------------------------------

struct ClipCase {
    const char *what;
    int fps1;     // input 1's frame rate; input 0 and the output run at 25
    // Has to match fps1: 15 frames at 25 fps and 30 at 50 both last 0.6 s.
    int frames1;  // 0.6 s of it
};

void PrintTo(const ClipCase &c, std::ostream *os)
{
    *os << c.what;
}

class ClipTimelineTest : public RenderTest, public ::testing::WithParamInterface<ClipCase> {};

// Input 0 plays until its last 0.4 s, the transition covers those and the
// first 0.4 s of input 1, then input 1 plays on; every frame exact.
TEST_P(ClipTimelineTest, ClipPlaysThenTransitionThenRestOfSecondClip)
{
    const ClipCase &c = GetParam();
    // The transition covers input 0's frames from 20 - 10 = 10 on, and `last` is also the index of
    // its final frame, 0.4 * 25.
    const int fps = 25, frames0 = 20, last = 10;  // 0.8 s of input 0; 0.4 s of transition
    const double duration = 0.4;
    // Each frame has its own noise seed, 100 up for input 0 and 200 up for input 1, so that a
    // frame taken one too early or too late shows as a mismatch.
    std::vector<RgbaImage> clip0, clip1;
    for (int i = 0; i < frames0; ++i)
        clip0.push_back(noiseImage(24, 10, 100 + i));
    for (int i = 0; i < c.frames1; ++i)
        clip1.push_back(noiseImage(24, 10, 200 + i));
    // PNG is a lossless codec, which is what allows exact comparison after a trip through a clip.
    writeClip(in("a.mkv"), clip0, fps, "png");
    writeClip(in("b.mkv"), clip1, c.fps1, "png");

    expectSilentSuccess(runTool({"a.mkv", "b.mkv", "-o", "out/%03d.png", "--sheet", "out/sheet.png",
                                 "--duration", "0.4", "-j", "3"},
                                dir.path()));

    // The output frame at time m / 25 of input 1 is its frame m x fps1 / 25.
    auto frame1 = [&](int m) { return clip1[std::min(m * c.fps1 / fps, c.frames1 - 1)]; };
    // Built in three stretches: 10 frames of input 0 alone, 11 of the transition, then input 1
    // from m = 11 to 14. That is 25 frames in both cases; at 50 fps the tail takes every second
    // frame, 22, 24, 26 and 28.
    std::vector<RgbaImage> expected;
    for (int i = 0; i < frames0 - last; ++i)
        expected.push_back(clip0[i]);
    // At k = 10 the index into input 0 would be 20, one past its end, so its last frame, 19, is
    // held for the end of the transition.
    for (int k = 0; k <= last; ++k)
        expected.push_back(composeDirectly(clip0[std::min(frames0 - last + k, frames0 - 1)], frame1(k),
                                           duration, static_cast<double>(k) / fps));
    // Starts after `last` because the transition has already used input 1's times 0 to 10; the
    // bound is input 1's length counted in output frames, 30 * 25 / 50 = 15.
    for (int m = last + 1; m < c.frames1 * fps / c.fps1; ++m)
        expected.push_back(frame1(m));

    // Checked before any file is opened. The sheet lies in the same folder as the frames and so
    // adds one.
    ASSERT_EQ(outputs().size(), expected.size() + 1);  // and the sheet
    for (size_t n = 0; n < expected.size(); ++n)
        EXPECT_EQ(readPng(dir / "out/" + frameName("%03d.png", static_cast<int>(n))), expected[n]) << "frame " << n;

    // The sheet: t / d = 0, 0.25, 0.5, 0.75, 1, i.e. 0.1 s apart, reached
    // by seeking back into both clips.
    const std::vector<RgbaImage> tiles = sheetTiles(readPng(dir / "out/sheet.png"), 24, 10, 5);
    for (int i = 0; i < static_cast<int>(tiles.size()); ++i) {
        const double at = duration * i / 4;
        // A tile shows the frame on display at its time: 0.1 s * 25 = 2.5 gives frame 2, so input
        // 0's index is 12. The 1e-9 keeps a product that lands a hair below a whole number from
        // dropping to the frame before, and the clamp holds frame 19 at 0.4 s.
        const int index0 = std::min(frames0 - last + static_cast<int>(std::floor(at * fps + 1e-9)), frames0 - 1);
        // The same rule at input 1's own rate: 0.1 s is frame 2 at 25 fps but frame 5 at 50 fps.
        const int index1 = std::min(static_cast<int>(std::floor(at * c.fps1 + 1e-9)), c.frames1 - 1);
        EXPECT_EQ(tiles[i], composeDirectly(clip0[index0], clip1[index1], duration, at)) << "tile " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, ClipTimelineTest,
                         ::testing::Values(ClipCase{"same_rate", 25, 15}, ClipCase{"double_rate", 50, 30}),
                         [](const auto &info) { return std::string(info.param.what); });

// MPEG-4 video is lossy, so this checks the number of frames and their size and leaves exact
// pixels to the PNG-coded clips of the timeline test.
TEST_F(RenderTest, ClipsRenderToMp4)
{
    std::vector<RgbaImage> clip0, clip1;
    for (int i = 0; i < 20; ++i)
        clip0.push_back(noiseImage(48, 32, 300 + i));
    for (int i = 0; i < 15; ++i)
        clip1.push_back(noiseImage(48, 32, 400 + i));
    writeClip(in("a.mp4"), clip0, 25, "mpeg4");
    writeClip(in("b.mp4"), clip1, 25, "mpeg4");

    expectSilentSuccess(runTool({"a.mp4", "b.mp4", "-o", "out/ab.mp4", "--duration", "0.4"}, dir.path()));
    ASSERT_EQ(outputs(), std::vector<std::string>{"ab.mp4"});
    const Decoded video = decodeFile(dir / "out/ab.mp4", false);
    // The last 4 are what remains of b's 15 frames once the transition has used its frames 0 to
    // 10.
    EXPECT_EQ(video.frames.size(), 10u + 11u + 4u);  // 0.4 s of a, the transition, 0.16 s of b
    for (const RgbaImage &f : video.frames) {
        EXPECT_EQ(f.width, 48);
        EXPECT_EQ(f.height, 32);
    }
}

// ---- videos and sheets from pictures --------------------------------------

struct VideoCase {
    const char *name;
    int32_t width, height;
    // More than one name is accepted because the codec depends on which encoders the installed
    // FFmpeg has.
    std::vector<std::string> codecs;  // the first available encoder's, or its fallback's
    int32_t encodedWidth, encodedHeight;
};

// Checks codec, frame count and size for each container. Pixels are not compared, since these
// outputs go through lossy coding or a reduced palette.
TEST_F(RenderTest, VideoOutputsDecodeBackFrameForFrame)
{
    const VideoCase cases[] = {
        {"v.mp4", 64, 36, {"h264", "mpeg4"}, 64, 36},
        {"v.mkv", 64, 36, {"h264", "mpeg4"}, 64, 36},
        {"v.webm", 64, 36, {"vp9", "vp8"}, 64, 36},
        {"v.gif", 64, 36, {"gif"}, 64, 36},
        {"odd.mp4", 37, 13, {"h264", "mpeg4"}, 36, 12},  // 4:2:0 drops the odd column and row
        {"odd.gif", 37, 13, {"gif"}, 37, 13},
    };
    for (const VideoCase &c : cases) {
        SCOPED_TRACE(c.name);
        writePng(in("a.png"), noiseImage(c.width, c.height, 5));
        writePng(in("b.png"), noiseImage(c.width, c.height, 6));
        expectSilentSuccess(runTool({"a.png", "b.png", "-o", std::string("out/") + c.name, "--duration", "0.4"},
                                    dir.path()));
        const Decoded video = decodeFile(dir / "out/" + c.name, false);
        EXPECT_NE(std::find(c.codecs.begin(), c.codecs.end(), video.codec), c.codecs.end()) << video.codec;
        // 0.4 s at 25 fps is frames 0 to 10.
        EXPECT_EQ(video.frames.size(), 11u);
        for (const RgbaImage &f : video.frames) {
            EXPECT_EQ(f.width, c.encodedWidth);
            EXPECT_EQ(f.height, c.encodedHeight);
        }
    }
    // The folder is not emptied between cases, so at the end it must hold one file for each of
    // them and no temporary ones.
    EXPECT_EQ(outputs().size(), std::size(cases));
}

TEST_F(RenderTest, ContactSheetShowsFramesFromStartToEnd)
{
    const RgbaImage curtains = noiseImage(30, 14, 7), background = noiseImage(30, 14, 8);
    writePng(in("a.png"), curtains);
    writePng(in("b.png"), background);
    // Both passes write the same s.png, so the command passes -y.
    for (int frames : {5, 3}) {
        SCOPED_TRACE(frames);
        expectSilentSuccess(runTool({"a.png", "b.png", "--sheet", "out/s.png", "--sheet-frames",
                                     std::to_string(frames), "--duration", "2", "-y"},
                                    dir.path()));
        // The tiles divide the duration evenly with both ends included: five over 2 s are at 0,
        // 0.5, 1, 1.5 and 2, three are at 0, 1 and 2. Dividing by frames - 1 puts the last one
        // exactly on the duration.
        const std::vector<RgbaImage> tiles = sheetTiles(readPng(dir / "out/s.png"), 30, 14, frames);
        for (int i = 0; i < static_cast<int>(tiles.size()); ++i)
            EXPECT_EQ(tiles[i], composeDirectly(curtains, background, 2.0, 2.0 * i / (frames - 1))) << i;
    }
}

TEST_F(RenderTest, EmbeddedDefaultNeedsNoInputs)
{
    expectSilentSuccess(runTool({"-o", "out/demo.mp4"}, dir.path()));
    const Decoded video = decodeFile(dir / "out/demo.mp4", false);
    // Without options the transition lasts 1 s at 25 fps: frames 0 to 25.
    EXPECT_EQ(video.frames.size(), 26u);
    // Fatal, because frames[0] is read next.
    ASSERT_FALSE(video.frames.empty());
    EXPECT_EQ(video.frames[0].width, 640);
    EXPECT_EQ(video.frames[0].height, 360);

    // Frames and sheet agree: the sheet's first tile is frame 0, its last
    // the last frame.
    expectSilentSuccess(
        runTool({"-o", "out/%02d.png", "--sheet", "out/sheet.png", "--size", "96x54"}, dir.path()));
    const std::vector<RgbaImage> tiles = sheetTiles(readPng(dir / "out/sheet.png"), 96, 54, 5);
    // sheetTiles returns fewer tiles after a failure, so the count is asserted before tiles 0 and
    // 4 are indexed.
    ASSERT_EQ(tiles.size(), 5u);
    EXPECT_EQ(tiles[0], readPng(dir / "out/00.png"));
    EXPECT_EQ(tiles[4], readPng(dir / "out/25.png"));
    // Keeps the two comparisons above from passing on a sheet that shows one picture throughout.
    EXPECT_FALSE(tiles[0] == tiles[4]);
}

TEST_F(RenderTest, ProgressLineOnlyOnATerminal)
{
    writePng(in("a.png"), noiseImage(20, 10, 1));
    writePng(in("b.png"), noiseImage(20, 10, 2));
    // Here standard error is a pseudo-terminal, so run.err holds everything the progress line
    // wrote over time; the checks look for pieces of its final state.
    const ToolRun shown = runToolOnTerminal({"a.png", "b.png", "-o", "out/%d.png", "--duration", "0.4"}, dir.path());
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.err.find("out/%d.png: 11 of 11 frames, "), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find(" fps"), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find(" elapsed, 0:00 left"), std::string::npos) << shown.err;
    // A GIF's frames come round again in its palette, after the render.
    const ToolRun gif = runToolOnTerminal({"a.png", "b.png", "-o", "out/v.gif", "--duration", "0.4"}, dir.path());
    EXPECT_EQ(gif.exitCode, 0) << gif.err;
    const size_t rendered = gif.err.find("out/v.gif: 11 of 11 frames, ");
    EXPECT_NE(rendered, std::string::npos) << gif.err;
    // The search starts where the render's line was found, so the palette line must come after it.
    // Had that line been missing, `rendered` would be npos and this search would fail too.
    EXPECT_NE(gif.err.find("out/v.gif, in its palette: 11 of 11 frames, ", rendered), std::string::npos) << gif.err;

    // The first run's eleven PNGs are still in the folder under these names, hence -y; --quiet
    // must silence the line even on a terminal.
    const ToolRun quiet = runToolOnTerminal({"a.png", "b.png", "-o", "out/%d.png", "--duration", "0.4", "--quiet", "-y"},
                                            dir.path());
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

// ---- bad inputs -----------------------------------------------------------

struct BadCase {
    const char *what;
    std::vector<std::string> args;
    // Matched as a substring. The entries that begin with a colon leave out what comes before it,
    // the library's path, which depends on the build.
    std::string expected;  // in the one line of error
    // 2 where the command line itself is refused, 1 where the command is acceptable but an input,
    // output or library fails.
    int exitCode;
};

TEST_F(RenderTest, BadInputsGiveOneLineErrorAndLeaveNoOutput)
{
    writePng(in("a.png"), noiseImage(20, 10, 1));
    writePng(in("b.png"), noiseImage(20, 10, 2));
    std::ofstream(in("notes.txt")) << "these are notes, not a picture\n";
    std::ofstream(in("fake.png")) << "text dressed up as a picture\n";
    std::vector<RgbaImage> shortClip;
    // Ten frames at 25 fps; long enough to be a valid clip, yet shorter than the default 1 s
    // transition.
    for (int i = 0; i < 10; ++i)  // 0.4 s
        shortClip.push_back(noiseImage(20, 10, 50 + i));
    writeClip(in("short.mkv"), shortClip, 25, "png");
    writeClip(in("whole.mp4"), shortClip, 25, "mpeg4");
    std::filesystem::copy_file(in("whole.mp4"), in("cut-short.mp4"));
    // Keeps the first half of the file: enough to recognise its format, not enough to read it, so
    // the tool must call it damaged rather than no clip at all.
    std::filesystem::resize_file(in("cut-short.mp4"), std::filesystem::file_size(in("whole.mp4")) / 2);
    // Half a second of tone makes a valid media file that has no video stream.
    runFfmpeg({"-f", "lavfi", "-i", "sine=d=0.5", "sound.wav"}, dir.path());

    const std::vector<BadCase> cases = {
        {"missing input", {"gone.png", "b.png", "-o", "out/%d.png"}, "gone.png: No such file or directory", 1},
        {"text file", {"a.png", "notes.txt", "-o", "out/v.mp4"}, "notes.txt: is neither a picture nor a video clip", 1},
        {"text named .png", {"fake.png", "b.png", "-o", "out/%d.png"}, "fake.png: is neither a picture nor a video clip", 1},
        {"clip cut short", {"a.png", "cut-short.mp4", "-o", "out/v.mp4"},
         "cut-short.mp4: is a damaged QuickTime / MOV file: Invalid data found when processing input", 1},
        {"sound without pictures", {"sound.wav", "b.png", "-o", "out/v.mp4"},
         "sound.wav: holds sound but no picture or video", 1},
        {"clip shorter than the transition", {"short.mkv", "b.png", "-o", "out/v.mp4", "--sheet", "out/s.png"},
         "short.mkv: clip is 0.4 s long, shorter than the 1 s transition", 1},
        {"video into a missing folder", {"a.png", "b.png", "-o", "out/none/v.mp4"},
         "out/none/v.mp4: cannot write: No such file or directory", 1},
        {"frames two missing folders deep", {"a.png", "b.png", "-o", "out/none/deeper/%d.png"},
         "out/none/deeper/: cannot make the folder: No such file or directory", 1},
        {"sheet into a missing folder", {"a.png", "b.png", "-o", "out/v.gif", "--sheet", "out/none/s.png"},
         "out/none/s.png: cannot write: No such file or directory", 1},
        {"unknown output kind", {"a.png", "b.png", "-o", "out/v.avi"}, "out/v.avi: is neither a frame pattern", 2},
        {"a file name without %d", {"a.png", "b.png", "-o", "out/x.png"}, "out/x.png: is neither a frame pattern", 2},
        {"frames that are not PNG", {"a.png", "b.png", "-o", "out/%d.jpg"}, "end the pattern in .png", 2},
        {"a sheet that is not PNG", {"a.png", "b.png", "--sheet", "out/s.jpg"},
         "out/s.jpg: a contact sheet is a PNG: end its name in .png", 2},
        {"an output that names a folder", {"a.png", "b.png", "-o", "out/"}, "out/: names a folder, not a file", 2},
        {"library missing", {"a.png", "b.png", "-o", "out/%d.png", "--library", "gone.so"},
         "gone.so: cannot load the library: cannot open shared object file", 1},
        {"library not a library", {"a.png", "b.png", "-o", "out/%d.png", "--library", "notes.txt"},
         "notes.txt: cannot load the library", 1},
        {"library lacks an entry point", {"a.png", "b.png", "-o", "out/%d.png", "--library", STUB_MISSING_ENTRY_PATH},
         ": lacks the entry point mfilter_nextFrame", 1},
        {"library fails to open", {"a.png", "b.png", "-o", "out/v.mp4", "--library", STUB_FAIL_OPEN_PATH},
         ": mfilter_open failed: lorvantessima: stub refuses to open", 1},
        {"library fails after three frames", {"a.png", "b.png", "-o", "out/%d.png", "-j", "1", "--library", STUB_FAIL_LATE_PATH},
         ": mfilter_beginReadFrame failed: lorvantessima: stub fails late", 1},
        {"library fails in a video and sheet",
         {"a.png", "b.png", "-o", "out/v.mp4", "--sheet", "out/s.png", "-j", "1", "--library", STUB_FAIL_LATE_PATH},
         ": mfilter_beginReadFrame failed: lorvantessima: stub fails late", 1},
        {"one input", {"a.png", "-o", "out/v.mp4"}, "give two inputs", 2},
        {"no output", {"a.png", "b.png"}, "nothing to write", 2},
        {"bad duration", {"a.png", "b.png", "-o", "out/v.mp4", "--duration", "1,5"}, "--duration: \"1,5\"", 2},
        {"frame rate as a fraction of nothing", {"a.png", "b.png", "-o", "out/v.mp4", "--fps", "30/0"},
         "--fps: \"30/0\" is not a frame rate", 2},
        {"H.265 in WebM", {"a.png", "b.png", "-o", "out/v.webm", "--codec", "hevc"},
         "--codec hevc: a .webm file cannot carry it (it takes vp9)", 2},
        {"a codec for a GIF", {"a.png", "b.png", "-o", "out/v.gif", "--codec", "h264"},
         "--codec h264: a .gif file cannot carry it", 2},
        {"--gif-fast for another video", {"a.png", "b.png", "-o", "out/v.mp4", "--gif-fast"},
         "--gif-fast: out/v.mp4 is not a .gif", 2},
        {"an unknown codec", {"a.png", "b.png", "-o", "out/v.mp4", "--codec", "av1"},
         "--codec: \"av1\" is not h264, hevc or vp9", 2},
        {"a preset for VP9", {"a.png", "b.png", "-o", "out/v.webm", "--preset", "fast"},
         "--preset: the libvpx-vp9 encoder takes none", 2},
        {"an unknown preset", {"a.png", "b.png", "-o", "out/v.mp4", "--preset", "quick"},
         "--preset: \"quick\" is not one of", 2},
        {"CRF beyond H.264's", {"a.png", "b.png", "-o", "out/v.mp4", "--crf", "60"},
         "--crf: the libx264 encoder takes 0 to 51", 2},
        {"fit of no kind", {"a.png", "b.png", "-o", "out/v.mp4", "--fit", "zoom"},
         "--fit: \"zoom\" is not pad, crop or stretch", 2},
        {"frame rate with a comma", {"a.png", "b.png", "-o", "out/v.mp4", "--fps", "29,97"},
         "--fps: \"29,97\" is not a frame rate", 2},
    };
    // All cases share one folder, and the check for leftovers after each run ties a stray file to
    // the case that left it.
    for (const BadCase &c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun run = runTool(c.args, dir.path());
        EXPECT_EQ(run.exitCode, c.exitCode);
        // Searching backwards from position 0 can only match at the very start, so this is a
        // "begins with" test.
        EXPECT_EQ(run.err.rfind("lorvantessima-render: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
        // Exactly one newline, which the next check requires to be the last character: one
        // complete line.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.back(), '\n');
        EXPECT_EQ(run.out, "");
        // This matters most for the library that fails after three frames and for a bad sheet path
        // beside a good video: whatever was already begun has to be gone as well.
        EXPECT_EQ(outputs(), std::vector<std::string>{}) << "left behind";
    }
}

// frames/%04d.png makes a missing frames/; a render that fails or is
// stopped takes it away again, with everything it put there.
TEST_F(RenderTest, FramesGoIntoAFolderTheyMakeWhichAFailureTakesAway)
{
    writePng(in("a.png"), noiseImage(20, 10, 1));
    writePng(in("b.png"), noiseImage(20, 10, 2));
    expectSilentSuccess(runTool({"a.png", "b.png", "-o", "out/new/%d.png", "--duration", "0.2"}, dir.path()));
    EXPECT_EQ(TempDir::entries(dir / "out/new"), (std::vector<std::string>{"0.png", "1.png", "2.png", "3.png",
                                                                           "4.png", "5.png"}));
    // Removed so that the failing run below has to make the folder itself; only then is taking it
    // away part of its cleanup.
    std::filesystem::remove_all(dir / "out/new");

    const ToolRun failed =
        runTool({"a.png", "b.png", "-o", "out/new/%d.png", "-j", "1", "--library", STUB_FAIL_LATE_PATH}, dir.path());
    EXPECT_EQ(failed.exitCode, 1) << failed.err;
    EXPECT_EQ(outputs(), std::vector<std::string>{}) << "the folder made for the frames is left behind";

    // Ready once a first file is in the new folder. The existence test comes first because listing
    // a missing folder throws. At 600 s the render is far from done when the signal arrives.
    const ToolRun stopped = runToolAndSignal(
        {"-o", "out/new/%05d.png", "--duration", "600", "--size", "320x180", "-j", "2"}, dir.path(),
        [&] { return std::filesystem::exists(dir / "out/new") && !TempDir::entries(dir / "out/new").empty(); },
        SIGINT);
    // 128 + 2 = 130. waitFor gives the same number for a process killed by the signal, so the
    // empty folder is what shows that the tool cleaned up.
    EXPECT_EQ(stopped.exitCode, 128 + SIGINT) << stopped.err;
    EXPECT_EQ(outputs(), std::vector<std::string>{}) << "the folder made for the frames is left behind";
}

TEST_F(RenderTest, InterruptionLeavesNoOutput)
{
    // A pattern leaves many finished files behind the one in progress, a video a single unfinished
    // one; both must disappear.
    for (const char *output : {"out/%05d.png", "out/long.mp4"}) {
        SCOPED_TRACE(output);
        // Minutes of frames: stopped as soon as its first file is on its way.
        const ToolRun run = runToolAndSignal(
            {"-o", output, "--duration", "600", "--size", "320x180", "-j", "2"}, dir.path(),
            [&] { return !outputs().empty(); }, SIGINT);
        EXPECT_EQ(run.exitCode, 128 + SIGINT);
        // Compared whole, so no progress text or second message may accompany it.
        EXPECT_EQ(run.err, "lorvantessima-render: interrupted, nothing written\n");
        EXPECT_EQ(outputs(), std::vector<std::string>{});
    }
}

}  // namespace
