// The curtain as people shape it: --ease, --closing and --down, and an edit
// file's words for each transition. Every transition frame is the library's
// frame at the mapped time of the mapped pictures, byte for byte: eased
// progress, for closing the time left with the new picture as the
// curtains, for down both pictures transposed into an instance of height x
// width and the frame transposed back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "lorvantessima_shape.h"
#include "numbered_clips.h"
#include "run_tool.h"
#include "support/filter_instance.h"
#include "support/media_files.h"
#include "support/picture.h"

namespace {

::Picture toPicture(const RgbaImage &image)
{
    ::Picture p(image.width, image.height);
    p.fill([&](int32_t x, int32_t y) {
        const uint8_t *b = &image.bytes[(size_t(y) * image.width + x) * 4];
        return Pixel{{b[0], b[1], b[2], b[3]}};
    });
    return p;
}

// Pixel (x, y) of the result is pixel (y, x) of `image`: written pixel by
// pixel here, apart from the tool's tiled copy.
RgbaImage transposed(const RgbaImage &image)
{
    RgbaImage out(image.height, image.width);
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            std::memcpy(&out.bytes[(size_t(x) * out.width + y) * 4], &image.bytes[(size_t(y) * image.width + x) * 4],
                        4);
    return out;
}

RgbaImage composeDirectly(const RgbaImage &curtains, const RgbaImage &background, double duration, double time)
{
    const ::Picture input0 = toPicture(curtains), input1 = toPicture(background);
    FilterInstance filter;
    filter.prepare(input0, input1, duration);
    RgbaImage frame(curtains.width, curtains.height);
    EXPECT_EQ(filter.begin(time), 0) << filter.lastError();
    frame.bytes = filter.frameBytes(curtains.width, curtains.height);
    return frame;
}

struct Shape {
    const char *easing;  // as --ease takes it
    bool closing, down;
};

// The library's time for `time` into a transition of `duration`: the
// progress time / duration through the shared curve; linear is the time
// itself, as without --ease.
double mappedTime(const Shape &shape, double time, double duration)
{
    const lorvantessima_shape s{static_cast<lorvantessima_easing>(lorvantessima_easing_named(shape.easing)),
                                shape.closing, shape.down};
    if (s.easing == LORVANTESSIMA_LINEAR)
        return shape.closing ? duration - time : time;
    return lorvantessima_shaped_time(&s, time / duration, duration);
}

// The frame a transition of `shape` shows at `time`, from the old picture
// (input 0 of the pair) to the new one.
RgbaImage shapedFrame(const Shape &shape, const RgbaImage &oldPicture, const RgbaImage &newPicture,
                      double duration, double time)
{
    const RgbaImage &curtains = shape.closing ? newPicture : oldPicture;
    const RgbaImage &background = shape.closing ? oldPicture : newPicture;
    const double at = mappedTime(shape, time, duration);
    if (!shape.down)
        return composeDirectly(curtains, background, duration, at);
    return transposed(composeDirectly(transposed(curtains), transposed(background), duration, at));
}

// Transition frame k of `last`: at k / fps, the last one no earlier than
// the duration.
double transitionTime(int k, int last, double duration, int fps)
{
    const double t = static_cast<double>(k) / fps;
    return k == last ? std::max(t, duration) : t;
}

std::vector<std::string> shapeArgs(const Shape &shape)
{
    std::vector<std::string> args{"--ease", shape.easing};
    if (shape.closing)
        args.push_back("--closing");
    if (shape.down)
        args.push_back("--down");
    return args;
}

std::string frameName(int k)
{
    char name[32];
    std::snprintf(name, sizeof name, "%04d.png", k);
    return name;
}

double meanDifference(const RgbaImage &a, const RgbaImage &b)
{
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    if (a.bytes.size() != b.bytes.size() || a.bytes.empty())
        return 255;
    double sum = 0;
    size_t counted = 0;
    for (size_t i = 0; i < a.bytes.size(); ++i)
        if (i % 4 != 3) {
            sum += std::abs(int(a.bytes[i]) - int(b.bytes[i]));
            ++counted;
        }
    return sum / counted;
}

class ShapedTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directory(dir / "out"); }
    std::string in(const std::string &name) const { return dir / name; }
    std::vector<std::string> outputs() const { return TempDir::entries(dir / "out"); }

    TempDir dir;
};

struct FramesCase {
    const char *what;
    Shape shape;
    int32_t width, height;
    const char *duration;
    int fps;
    const char *jobs;
};

void PrintTo(const FramesCase &c, std::ostream *os)
{
    *os << c.what;
}

class ShapedFramesTest : public ShapedTest, public ::testing::WithParamInterface<FramesCase> {};

TEST_P(ShapedFramesTest, EveryFrameIsTheLibrarysFrameAtTheMappedTimeOfTheMappedPictures)
{
    const FramesCase &c = GetParam();
    const RgbaImage oldPicture = noiseImage(c.width, c.height, 11), newPicture = noiseImage(c.width, c.height, 12);
    writePng(in("a.png"), oldPicture);
    writePng(in("b.png"), newPicture);
    std::vector<std::string> args{"a.png", "b.png", "-o", "out/%04d.png", "--duration", c.duration,
                                  "--fps", std::to_string(c.fps), "-j", c.jobs};
    for (const std::string &arg : shapeArgs(c.shape))
        args.push_back(arg);
    const ToolRun run = runTool(args, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");

    const double duration = std::stod(c.duration);
    const int last = static_cast<int>(std::lround(duration * c.fps));
    ASSERT_EQ(outputs().size(), static_cast<size_t>(last + 1));
    std::vector<RgbaImage> frames;
    for (int k = 0; k <= last; ++k) {
        frames.push_back(readPng(dir / "out/" + frameName(k)));
        const double time = transitionTime(k, last, duration, c.fps);
        EXPECT_EQ(frames.back(), shapedFrame(c.shape, oldPicture, newPicture, duration, time))
            << "frame " << k << " at progress " << time / duration << ", library time "
            << mappedTime(c.shape, time, duration);
    }
    // Opening ends on input 1 whole; closing starts from input 0 whole.
    if (c.shape.closing) {
        EXPECT_EQ(frames[0], oldPicture) << "the first frame is input 0";
    } else {
        EXPECT_EQ(frames[last], newPicture) << "the last frame is input 1";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ShapedFramesTest,
    ::testing::Values(
        FramesCase{"linear given, the library's own motion", {"linear", false, false}, 37, 12, "0.4", 25, "2"},
        FramesCase{"ease-in opening across", {"ease-in", false, false}, 37, 12, "0.4", 25, "2"},
        FramesCase{"ease-out closing across", {"ease-out", true, false}, 37, 12, "0.4", 25, "4"},
        FramesCase{"ease-in-out opening down, odd width", {"ease-in-out", false, true}, 37, 12, "0.4", 25, "3"},
        FramesCase{"linear closing across, tall", {"linear", true, false}, 16, 30, "0.5", 10, "1"},
        FramesCase{"linear closing down, odd height", {"linear", true, true}, 20, 13, "0.5", 10, "2"},
        FramesCase{"ease-in-out closing down, duration x fps rounds down", {"ease-in-out", true, true}, 24, 17,
                   "0.33", 25, "3"},
        FramesCase{"ease-out down, one worker", {"ease-out", false, true}, 9, 40, "1", 10, "1"}),
    [](const auto &info) {
        std::string n = info.param.what;
        std::replace_if(n.begin(), n.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return n;
    });

// The contact sheet's tiles are the shaped frames at t / duration evenly
// from 0 to 1.
TEST_F(ShapedTest, ContactSheetShowsTheShapedFrames)
{
    const RgbaImage oldPicture = noiseImage(30, 14, 7), newPicture = noiseImage(30, 14, 8);
    writePng(in("a.png"), oldPicture);
    writePng(in("b.png"), newPicture);
    const Shape shape{"ease-out", true, true};
    std::vector<std::string> args{"a.png", "b.png", "--sheet", "out/s.png", "--duration", "2"};
    for (const std::string &arg : shapeArgs(shape))
        args.push_back(arg);
    const ToolRun run = runTool(args, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const RgbaImage sheet = readPng(dir / "out/s.png");
    const int32_t gap = (sheet.height - 14) / 2;
    ASSERT_GT(gap, 0);
    ASSERT_EQ(sheet.width, 5 * (30 + gap) + gap);
    for (int i = 0; i < 5; ++i) {
        RgbaImage tile(30, 14);
        for (int32_t y = 0; y < 14; ++y)
            std::memcpy(&tile.bytes[size_t(y) * 30 * 4], &sheet.bytes[(size_t(gap + y) * sheet.width + gap + i * (30 + gap)) * 4],
                        30 * 4);
        EXPECT_EQ(tile, shapedFrame(shape, oldPicture, newPicture, 2.0, 2.0 * i / 4)) << "tile " << i;
    }
}

// Each transition of an edit takes its own line's words, and the command
// line's shape for what its line leaves out.
TEST_F(ShapedTest, AnEditFileShapesEachTransitionItsOwnWay)
{
    const RgbaImage p0 = noiseImage(21, 10, 1), p1 = noiseImage(21, 10, 2), p2 = noiseImage(21, 10, 3);
    writePng(in("p0.png"), p0);
    writePng(in("p1.png"), p1);
    writePng(in("p2.png"), p2);
    std::ofstream(in("e.edit")) << "input p0.png\n"
                                   "transition 0.2 ease-in closing\n"
                                   "input p1.png\n"
                                   "transition 0.3 across ease-out\n"
                                   "input p2.png\n";
    const ToolRun run = runTool({"--edit", "e.edit", "-o", "out/%04d.png", "--fps", "10", "--down", "--ease",
                                 "ease-in-out"},
                                dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // With no holds: the first transition's frames 0 .. 2, the second's 0 .. 3.
    const Shape first{"ease-in", true, true}, second{"ease-out", false, false};
    std::vector<RgbaImage> expected;
    for (int k = 0; k <= 2; ++k)
        expected.push_back(shapedFrame(first, p0, p1, 0.2, transitionTime(k, 2, 0.2, 10)));
    for (int k = 0; k <= 3; ++k)
        expected.push_back(shapedFrame(second, p1, p2, 0.3, transitionTime(k, 3, 0.3, 10)));
    ASSERT_EQ(outputs().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(readPng(dir / "out/" + frameName(static_cast<int>(i))), expected[i]) << "frame " << i;
}

// The film's curtains part onto its first input and close over its last:
// the opening frames are the library's with the curtains as input 0 (in
// the command line's easing and direction, opening whatever --closing
// says), the closing ones the library's at the time left with the
// curtains as input 0, every frame byte for byte; the pictures' holds and
// the transition between them as without the curtains.
TEST_F(ShapedTest, TheFilmsCurtainsOpenItAndCloseIt)
{
    const RgbaImage p0 = noiseImage(21, 10, 4), p1 = noiseImage(21, 10, 5), picture = noiseImage(21, 10, 6);
    writePng(in("p0.png"), p0);
    writePng(in("p1.png"), p1);
    writePng(in("c.png"), picture);
    RgbaImage black(21, 10), blue(21, 10);
    for (size_t i = 0; i < black.bytes.size(); i += 4) {
        const uint8_t none[4] = {0, 0, 0, 255}, colour[4] = {0x20, 0x40, 0xff, 255};
        std::memcpy(&black.bytes[i], none, 4);
        std::memcpy(&blue.bytes[i], colour, 4);
    }
    const struct {
        const char *what, *edit;  // an edit file's text, or null for the command line
        std::vector<std::string> args;
        const RgbaImage &curtains;
        Shape between;  // the transition between the pictures; the curtains take its easing and direction
    } cases[] = {
        {"black, linear", nullptr, {"--open-film", "0.3", "--close-film", "0.4"}, black, {"linear", false, false}},
        {"a colour, --closing and --ease", nullptr,
         {"--open-film", "0.3", "--close-film", "0.4", "--curtains", "#2040ff", "--closing", "--ease", "ease-in"},
         blue, {"ease-in", true, false}},
        {"a picture from an edit file, down", "curtains c.png\nopen-film 0.3\ninput p0.png\ninput p1.png\nclose-film 0.4\n",
         {"--down", "--ease", "ease-in-out"}, picture, {"ease-in-out", false, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir / "out");
        std::vector<std::string> args = {"p0.png", "p1.png"};
        if (c.edit) {
            std::ofstream(in("e.edit")) << c.edit;
            args = {"--edit", "e.edit"};
        }
        args.insert(args.end(), {"-o", "out/%04d.png", "--fps", "10", "--duration", "0.2", "--hold", "0.3"});
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = runTool(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");

        const Shape opening{c.between.easing, false, c.between.down}, closing{c.between.easing, true, c.between.down};
        std::vector<RgbaImage> expected;
        for (int k = 0; k <= 3; ++k)  // the curtains part over 0.3 s onto p0
            expected.push_back(shapedFrame(opening, c.curtains, p0, 0.3, transitionTime(k, 3, 0.3, 10)));
        expected.insert(expected.end(), 2, p0);  // its hold of 3 frames, the opening's last the first
        for (int k = 0; k <= 2; ++k)
            expected.push_back(shapedFrame(c.between, p0, p1, 0.2, transitionTime(k, 2, 0.2, 10)));
        expected.insert(expected.end(), 2, p1);
        for (int k = 0; k <= 4; ++k)  // and close over p1 in 0.4 s
            expected.push_back(shapedFrame(closing, p1, c.curtains, 0.4, transitionTime(k, 4, 0.4, 10)));
        ASSERT_EQ(outputs().size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(readPng(dir / "out/" + frameName(static_cast<int>(i))), expected[i]) << "frame " << i;
        // The opening ends on p0 whole.
        EXPECT_EQ(expected[3], p0);
    }
}

// A refused value or word names what is wrong, exits 2 and writes nothing.
TEST_F(ShapedTest, RefusedValuesAndWordsNameWhatIsWrong)
{
    writePng(in("a.png"), noiseImage(8, 8, 1));
    writePng(in("b.png"), noiseImage(8, 8, 2));
    const struct {
        const char *edit;  // the edit file's text, or null for two inputs
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {nullptr, {"--ease", "fast"}, "--ease: \"fast\" is not linear, ease-in, ease-out or ease-in-out"},
        {nullptr, {"--ease", "Ease-In"}, "--ease: \"Ease-In\" is not linear"},
        {nullptr, {"--ease"}, "--ease: needs a value"},
        {nullptr, {"--closing=yes"}, "--closing: takes no value"},
        {nullptr, {"--down=1"}, "--down: takes no value"},
        {"input a.png\ntransition 0.5 sideways\ninput b.png\n", {},
         "e.edit:2: transition: \"sideways\" is not an easing (linear, ease-in, ease-out or ease-in-out), "
         "opening or closing, or across or down"},
        {"input a.png\ntransition 0.5 ease-in ease-out\ninput b.png\n", {},
         "e.edit:2: transition: ease-in and ease-out: choose one"},
        {"input a.png\ntransition 0.5 closing opening\ninput b.png\n", {},
         "e.edit:2: transition: closing and opening: choose one"},
        {"input a.png\n\ntransition 0.5 down down\ninput b.png\n", {}, "e.edit:3: transition: down and down: choose one"},
        {"input a.png\ntransition ease-in 0.5\ninput b.png\n", {},
         "e.edit:2: transition: \"ease-in\" is not a number of seconds"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args;
        if (c.edit) {
            std::ofstream(in("e.edit")) << c.edit;
            args = {"--edit", "e.edit"};
        } else {
            args = {"a.png", "b.png"};
        }
        args.insert(args.end(), {"-o", "out/%04d.png"});
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = runTool(args, dir.path());
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err.rfind("lorvantessima-render: " + c.message, 0), 0u) << run.err;
        EXPECT_TRUE(outputs().empty());
    }
}

// Video and GIF outputs take the shaped frames: flat pictures decode back
// as near the shaped frames as the first frame is to input 0, and far from
// the unshaped ones in the middle of the transition.
TEST_F(ShapedTest, VideoAndGifOutputsTakeTheShapedFrames)
{
    RgbaImage oldPicture(64, 48), newPicture(64, 48);
    for (size_t i = 0; i < oldPicture.bytes.size(); i += 4) {
        const uint8_t oldPixel[4] = {200, 40, 40, 255}, newPixel[4] = {40, 40, 200, 255};
        std::memcpy(&oldPicture.bytes[i], oldPixel, 4);
        std::memcpy(&newPicture.bytes[i], newPixel, 4);
    }
    writePng(in("a.png"), oldPicture);
    writePng(in("b.png"), newPicture);
    const Shape shape{"ease-in", true, true}, plain{"linear", false, false};
    for (const char *name : {"v.mp4", "v.gif"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> args{"a.png", "b.png", "-o", std::string("out/") + name, "--duration", "1",
                                      "--fps", "10", "--no-audio"};
        for (const std::string &arg : shapeArgs(shape))
            args.push_back(arg);
        const ToolRun run = runTool(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Decoded video = decodeFile(dir / "out/" + name, true);
        ASSERT_EQ(video.frames.size(), 11u);
        // What encoding and decoding back change in a flat picture (the
        // first frame is input 0 whole), beside which the shaped frames
        // are measured.
        const double encodingLoss = meanDifference(video.frames[0], oldPicture);
        for (int k : {3, 5, 7}) {
            SCOPED_TRACE(k);
            const double time = k / 10.0;
            const double shaped = meanDifference(video.frames[k], shapedFrame(shape, oldPicture, newPicture, 1.0, time));
            const double unshaped = meanDifference(video.frames[k], shapedFrame(plain, oldPicture, newPicture, 1.0, time));
            EXPECT_LT(shaped, encodingLoss + 3.0);
            EXPECT_GT(unshaped, shaped + 20.0);
        }
    }
}

// --smart encodes its stretch around the transition with the shaped
// frames, and copies the clips' own packets outside it as before.
TEST_F(ShapedTest, SmartEncodesTheShapedTransitionAndCopiesTheRest)
{
    makeNumberedClip(dir / "a.mp4", {64, 48, "30", "2", 0, {"-c:v", "libx264", "-preset", "ultrafast", "-g", "10"}});
    makeNumberedClip(dir / "b.mp4", {64, 48, "30", "2", 1, {"-c:v", "libx264", "-preset", "ultrafast", "-g", "10"}});
    const Decoded a = decodeFile(dir / "a.mp4", false, true);
    const std::vector<std::string> common{"a.mp4", "b.mp4", "--duration", "0.5", "--no-audio", "--ease",
                                          "ease-in-out", "--closing", "--down"};
    auto render = [&](const std::string &output, std::vector<std::string> extra) {
        std::vector<std::string> args = common;
        args.insert(args.end(), {"-o", output});
        args.insert(args.end(), extra.begin(), extra.end());
        const ToolRun run = runTool(args, dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
    };
    render("full.mp4", {});
    render("smart.mp4", {"--smart"});
    const Decoded full = decodeFile(dir / "full.mp4", true), smart = decodeFile(dir / "smart.mp4", true);
    const Decoded smartPlanes = decodeFile(dir / "smart.mp4", false, true);
    ASSERT_EQ(smart.frames.size(), full.frames.size());
    ASSERT_GE(smartPlanes.planes.size(), 40u);
    // Clip 0's frames before its last key frame ahead of the transition are its own packets.
    for (size_t i = 0; i < 40; ++i)
        EXPECT_TRUE(smartPlanes.planes[i] == a.planes[i]) << "frame " << i;
    // The transition is output frames 45 to 60: encoded alike in both.
    const ToolRun plain = runTool({"a.mp4", "b.mp4", "--duration", "0.5", "--no-audio", "-o", "plain.mp4"},
                                  dir.path());
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const Decoded unshaped = decodeFile(dir / "plain.mp4", true);
    for (size_t i = 48; i <= 57; i += 3) {
        SCOPED_TRACE(i);
        EXPECT_LT(meanDifference(smart.frames[i], full.frames[i]), 3.0);
        EXPECT_GT(meanDifference(smart.frames[i], unshaped.frames[i]), 3 * meanDifference(smart.frames[i], full.frames[i]) + 5);
    }
}

}  // namespace
