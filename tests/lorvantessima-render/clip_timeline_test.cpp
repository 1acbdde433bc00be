// lorvantessima-render on clips as the ffmpeg CLI makes them: every output
// frame is traced back to the source frame it shows by the number coded
// into that frame's pixels.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/rational.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/media_files.h"
#include "numbered_clips.h"
#include "run_tool.h"

namespace {

class RealClipTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directory(dir / "out"); }
    std::string in(const std::string &name) const { return dir / name; }
    std::vector<std::string> outputs() const { return TempDir::entries(dir / "out"); }

    // The PNG frames out/0.png, out/1.png, ... as codes.
    std::vector<FrameCode> outputCodes() const
    {
        std::vector<FrameCode> codes;
        for (size_t n = 0; std::filesystem::exists(dir / "out/" + std::to_string(n) + ".png"); ++n)
            codes.push_back(readFrameCode(readPng(dir / "out/" + std::to_string(n) + ".png")));
        return codes;
    }

    TempDir dir;
};

std::string caseName(std::string n)
{
    std::replace_if(n.begin(), n.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
    return n;
}

// ---- no frame repeated or skipped -----------------------------------------

struct TimelineCase {
    const char *container;  // the clips' extension
    const char *rate;       // theirs, as ffmpeg takes it
    int frames;             // 2 s of it
    const char *fps;        // --fps, or "" for the default: the clips' own
    int jitterMs = 0;       // frames alternately this late and early, on a 90 kHz clock (MP4)
};

void PrintTo(const TimelineCase &c, std::ostream *os)
{
    *os << c.container << " at " << c.rate << (*c.fps ? std::string(" --fps ") + c.fps : std::string());
    if (c.jitterMs)
        *os << " jittery by " << c.jitterMs << " ms";
}

class TimelineTest : public RealClipTest, public ::testing::WithParamInterface<TimelineCase> {};

// Clip 0 up to its last 0.5 s, the transition, then clip 1 from where the
// transition leaves it: outside the transition every output frame is the
// next source frame of its clip.
TEST_P(TimelineTest, AtTheClipsOwnRateEveryFrameShowsOnce)
{
    const TimelineCase &c = GetParam();
    const std::string name0 = std::string("a.") + c.container, name1 = std::string("b.") + c.container;
    std::vector<std::string> encode = {"-c:v", "libx264", "-preset", "ultrafast"};
    if (std::string(c.container) == "webm")
        encode = {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8"};
    if (c.jitterMs) {
        // As a phone records: frames off their places, odd ones late, even
        // ones early; each third, and the last (which sets the clip's
        // length), on time.
        const std::string jitter = std::to_string(c.jitterMs / 1000.0);
        const std::vector<std::string> timed = {
            "-vf", "settb=1/90000,setpts='(N/(" + std::string(c.rate) + ")+if(mod(N\\,3)*lt(N\\," +
                       std::to_string(c.frames - 1) + ")\\,if(mod(N\\,2)\\," + jitter +
                       "\\,-" + jitter + ")\\,0))/TB'",
            "-fps_mode", "passthrough", "-enc_time_base:v", "1:90000", "-video_track_timescale", "90000"};
        encode.insert(encode.begin(), timed.begin(), timed.end());
    }
    makeNumberedClip(in(name0), {64, 48, c.rate, "2", 0, encode});
    makeNumberedClip(in(name1), {64, 48, c.rate, "2", 1, encode});
    std::vector<std::string> args = {name0, name1, "-o", "out/%d.png", "--duration", "0.5"};
    if (*c.fps)
        args.insert(args.end(), {"--fps", c.fps});
    const ToolRun run = runTool(args, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");

    int num = 0, den = 1;
    ASSERT_TRUE(std::sscanf(c.rate, "%d/%d", &num, &den) >= 1);
    const double fps = static_cast<double>(num) / den;
    const int last = static_cast<int>(std::lround(0.5 * fps));  // transition frames 0 .. last
    const int before = static_cast<int>(std::lround((c.frames / fps - 0.5) * fps));
    std::vector<FrameCode> expected;
    for (int i = 0; i < before; ++i)
        expected.push_back({0, i});
    for (int k = 0; k <= last; ++k)
        expected.push_back({-2, -2});  // a transition frame: not compared
    for (int m = last + 1; m < c.frames; ++m)
        expected.push_back({1, m});

    const std::vector<FrameCode> got = outputCodes();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t n = 0; n < got.size(); ++n) {
        if (expected[n].id != -2) {
            EXPECT_EQ(got[n], expected[n]) << "output frame " << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Containers, TimelineTest,
    ::testing::Values(TimelineCase{"mp4", "24000/1001", 48, ""}, TimelineCase{"mp4", "30000/1001", 60, ""},
                      TimelineCase{"mp4", "30", 60, "30"}, TimelineCase{"mp4", "60", 120, ""},
                      TimelineCase{"mkv", "24000/1001", 48, "23.976"}, TimelineCase{"mkv", "30000/1001", 60, ""},
                      TimelineCase{"mkv", "30", 60, "30"}, TimelineCase{"mkv", "60", 120, "60"},
                      TimelineCase{"webm", "24000/1001", 48, ""}, TimelineCase{"webm", "30000/1001", 60, "29.97"},
                      TimelineCase{"webm", "30", 60, ""}, TimelineCase{"webm", "60", 120, ""},
                      TimelineCase{"ts", "30000/1001", 60, "30000/1001"}, TimelineCase{"ts", "25", 50, ""},
                      // A raw stream: no times at all, frames counted at the stream's rate.
                      TimelineCase{"h264", "25", 50, ""},
                      // A phone's clip: frame times a millisecond or four off the grid.
                      TimelineCase{"mp4", "30", 60, "", 1}, TimelineCase{"mp4", "30", 60, "", 4},
                      TimelineCase{"mp4", "30000/1001", 60, "", 4}),
    [](const auto &info) {
        return caseName(std::string(info.param.container) + "_" + info.param.rate + "_fps_" +
                        (*info.param.fps ? info.param.fps : "default") +
                        (info.param.jitterMs ? "_jitter_" + std::to_string(info.param.jitterMs) + "ms" : ""));
    });

// ---- where a clip starts and ends ------------------------------------------

// `-ss 1.5 -c copy` keeps the packets from the key frame at 1 s and an edit
// list that tells players to start at 1.5 s: the clip shows frames 45 on.
TEST_F(RealClipTest, CopyCutStartsWhereItsEditListSays)
{
    makeNumberedClip(in("long.mp4"), {64, 48, "30", "4", 0, {"-c:v", "libx264", "-preset", "ultrafast", "-g", "30"}});
    runFfmpeg({"-ss", "1.5", "-i", "long.mp4", "-t", "1", "-c", "copy", "cut.mp4"}, dir.path());
    makeNumberedClip(in("b.mp4"), {64, 48, "30", "1", 1});

    const ToolRun run = runTool({"cut.mp4", "b.mp4", "-o", "out/%d.png", "--duration", "0.2"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<FrameCode> got = outputCodes();
    ASSERT_GT(got.size(), 20u);
    // The cut holds about 1 s; all of it but the last 0.2 s plays first.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(got[i], (FrameCode{0, 45 + i})) << "output frame " << i;
}

// Rewrites the timestamp of the third cluster of a Matroska file, as a
// damaged disk or a faulty cutter would, leaving its duration alone.
void damageThirdClusterTime(const std::string &path)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string cluster = "\x1f\x43\xb6\x75", timestamp = "\xe7";
    size_t at = 0;
    for (int n = 0; n < 3; ++n) {
        at = std::string(bytes.begin(), bytes.end()).find(cluster, at + 1);
        ASSERT_NE(at, std::string::npos) << "cluster " << n;
    }
    // Cluster id, then its size (a variable-length number), then the time.
    size_t p = at + 4;
    int sizeLength = 1;
    while (!(static_cast<unsigned char>(bytes[p]) & (0x80 >> (sizeLength - 1))))
        ++sizeLength;
    p += static_cast<size_t>(sizeLength);
    ASSERT_EQ(bytes[p], timestamp[0]);
    const int valueLength = static_cast<unsigned char>(bytes[p + 1]) & 0x7f;  // one-byte size
    ASSERT_GE(valueLength, 1);
    for (int i = 0; i < valueLength; ++i)
        bytes[p + 2 + static_cast<size_t>(i)] = i == 0 ? '\x7f' : '\xff';
    file.seekp(0);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A clip small enough to be scanned whole is refused before anything is
// decoded; a larger one, whose scan reads its head and its tail alone, as
// its decoder comes to the damaged time. Either way nothing is left.
TEST_F(RealClipTest, DamagedTimestampIsAnErrorNotHoursOfVideo)
{
    const struct {
        const char *what;
        NumberedClip clip;
    } cases[] = {
        {"a small clip", {64, 48, "30", "2", 0, {"-c:v", "libx264", "-preset", "ultrafast", "-g", "5"}}},
        // Noise makes it 4 MB, beyond what is scanned whole.
        {"a large clip",
         {320, 180, "30", "2", 0,
          {"-vf", "noise=alls=30:allf=t", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "10", "-g", "5"}}},
    };
    makeNumberedClip(in("b.mkv"), {64, 48, "30", "1", 1});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        NumberedClip clip = c.clip;
        clip.encode.insert(clip.encode.end(), {"-cluster_time_limit", "300", "-write_crc32", "0"});
        makeNumberedClip(in("a.mkv"), clip);
        damageThirdClusterTime(in("a.mkv"));

        const ToolRun run = runTool({"a.mkv", "b.mkv", "-o", "out/ab.mp4", "--duration", "0.5"}, dir.path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.rfind("lorvantessima-render: a.mkv: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("a timestamp is damaged"), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(outputs(), std::vector<std::string>{});
    }
}

// A track whose time base is damaged (1 tick a second where the frames
// are stamped at 12800) stretches 2 s of frames to 7 hours; the movie's
// own duration still says 2 s, and the track is checked against it.
TEST_F(RealClipTest, DamagedTrackTimeBaseIsCheckedAgainstTheMovie)
{
    makeNumberedClip(in("a.mp4"), {64, 48, "25", "2", 0,
                                   {"-c:v", "libx264", "-preset", "ultrafast", "-video_track_timescale", "12800",
                                    "-use_editlist", "0"}});
    {
        std::fstream file(in("a.mp4"), std::ios::in | std::ios::out | std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const size_t mdhd = bytes.find("mdhd");
        ASSERT_NE(mdhd, std::string::npos);
        ASSERT_EQ(bytes[mdhd + 4], 0) << "a version 0 media header";
        file.seekp(static_cast<std::streamoff>(mdhd + 16));  // its time scale, after version, creation and change times
        file.write("\0\0\0\1", 4);
    }
    makeNumberedClip(in("b.mp4"), {64, 48, "25", "1", 1});

    const ToolRun run = runTool({"a.mp4", "b.mp4", "-o", "out/ab.mp4", "--fps", "25"}, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "lorvantessima-render: a.mp4: has frame times spread over 2.56e+04 s in a clip of 2 s: "
                       "a timestamp is damaged\n");
    EXPECT_EQ(outputs(), std::vector<std::string>{});
}

// Garbles the PNG signature of the frames `from` to `to` (counted from 0)
// of a clip of PNG frames, so that the decoder refuses them.
void damagePngFrames(const std::string &path, int from, int to)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string signature = "\x89PNG\r\n\x1a\n";
    size_t at = 0;
    for (int n = 0; (at = bytes.find(signature, at)) != std::string::npos; ++n, ++at)
        if (n >= from && n <= to)
            bytes[at + 1] = 'X';
    file.seekp(0);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(RealClipTest, DamagedFrameIsSkippedWithOneWarning)
{
    std::vector<RgbaImage> frames;
    for (int i = 0; i < 25; ++i)
        frames.push_back(noiseImage(16, 8, 700 + static_cast<uint32_t>(i)));
    writeClip(in("a.mkv"), frames, 25, "png");
    writeClip(in("b.mkv"), frames, 25, "png");
    writeClip(in("none.mkv"), frames, 25, "png");
    damagePngFrames(in("a.mkv"), 5, 6);
    damagePngFrames(in("none.mkv"), 0, 24);

    const ToolRun run = runTool({"a.mkv", "b.mkv", "-o", "out/%d.png", "--duration", "0.2"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "lorvantessima-render: warning: a.mkv: skipped damaged video (Invalid data found when "
                       "processing input)\n");
    // Each output frame shows the good frame nearest to its time: 4 for 5,
    // and 7 for 6 and 7; or, where the decoder's threads lose the frame
    // after the damage (as FFmpeg's own player does), 4 for 6 (as near as
    // 8: the earlier) and 8 for 7.
    auto shown = [&](int i) { return readPng(dir / "out/" + std::to_string(i) + ".png"); };
    for (int i : {3, 4, 8, 9})
        EXPECT_EQ(shown(i), frames[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(shown(5), frames[4]);
    EXPECT_TRUE((shown(6) == frames[7] && shown(7) == frames[7]) || (shown(6) == frames[4] && shown(7) == frames[8]));

    const ToolRun none = runTool({"none.mkv", "b.mkv", "-o", "out/v.mp4"}, dir.path());
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err.rfind("lorvantessima-render: none.mkv: holds video that yields no frame", 0), 0u) << none.err;
    EXPECT_EQ(std::count(none.err.begin(), none.err.end(), '\n'), 1) << none.err;
}

// ---- the output's frame rate -----------------------------------------------

struct RateCase {
    const char *clipRate0, *clipRate1;  // "" for a picture; "vfr" for 30 fps with a frame dropped
    std::vector<std::string> fps;       // the option, if any
    AVRational expected;
};

TEST_F(RealClipTest, OutputRateIsTheFirstClipsOrTheOneAskedForExactly)
{
    const RateCase cases[] = {
        {"30000/1001", "30", {}, {30000, 1001}},
        {"", "24000/1001", {}, {24000, 1001}},  // a picture first: clip 1's
        {"", "", {}, {25, 1}},
        {"vfr", "30", {}, {30, 1}},  // averages 29.75 fps, as a phone's clip may
        {"30", "30", {"--fps", "29.97"}, {30000, 1001}},
        {"30", "30", {"--fps", "12.5"}, {25, 2}},
        {"30", "30", {"--fps", "60000/1001"}, {60000, 1001}},
    };
    for (const RateCase &c : cases) {
        SCOPED_TRACE(std::string(c.clipRate0) + " then " + c.clipRate1 + (c.fps.empty() ? "" : " --fps " + c.fps[1]));
        std::vector<std::string> args;
        for (int i = 0; i < 2; ++i) {
            const std::string rate = i == 0 ? c.clipRate0 : c.clipRate1;
            const std::string name = in(std::to_string(i) + (rate.empty() ? ".png" : ".mp4"));
            if (rate.empty())
                makeNumberedClip(name, {64, 48, "1", "1", i, {"-frames:v", "1", "-update", "1"}});
            else if (rate == "vfr")
                makeNumberedClip(name, {64, 48, "30", "4", i,
                                        {"-vf", "select='not(eq(n\\,10))'", "-fps_mode", "passthrough", "-c:v",
                                         "libx264", "-preset", "ultrafast"}});
            else
                makeNumberedClip(name, {64, 48, rate, "1", i});
            args.push_back(name);
        }
        args.insert(args.end(), {"-o", "out/v.mp4", "-y", "--duration", "0.4"});
        args.insert(args.end(), c.fps.begin(), c.fps.end());
        const ToolRun run = runTool(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const StreamFacts facts = streamFacts(dir / "out/v.mp4");
        EXPECT_EQ(facts.rateNum, c.expected.num);
        EXPECT_EQ(facts.rateDen, c.expected.den);
        const double frames = static_cast<double>(decodeFile(dir / "out/v.mp4", false).frames.size());
        EXPECT_NEAR(facts.seconds, frames * c.expected.den / c.expected.num, 0.002);
    }
}

}  // namespace
