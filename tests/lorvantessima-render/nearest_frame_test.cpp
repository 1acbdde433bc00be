// Which source frame each output frame of a join shows, traced by the
// numbers coded into the clips' frames: the nearest in time, the earlier of
// two exactly equally near, with the clips stamped on clocks where that is
// decided by one tick (or by none: a time base that is the frame duration).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/media_files.h"
#include "numbered_clips.h"
#include "run_tool.h"

namespace {

struct NearestCase {
    const char *what;
    const char *container;            // the clips' extension
    std::vector<std::string> encode;  // ffmpeg's output options for them
    int rateNum, rateDen;             // the clips' rate; frame j is stamped exactly at j x den / num
    int frames;                       // each clip's
    int fpsNum, fpsDen;               // the output's rate, --fps
    bool edit = false;                // rendered as an edit (--hold 0), whose plan is the join's
};

void PrintTo(const NearestCase &c, std::ostream *os)
{
    *os << c.what;
}

// The source frame nearest to output time p / q seconds, the earlier on a
// tie, in integers: j = ceil(x - 1/2) for x = p x rateNum / (q x rateDen).
int nearestFrame(const NearestCase &c, std::int64_t p, std::int64_t q)
{
    const std::int64_t num = 2 * p * c.rateNum - q * c.rateDen, den = 2 * q * c.rateDen;
    const std::int64_t j = num <= 0 ? 0 : (num + den - 1) / den;
    return static_cast<int>(std::min<std::int64_t>(j, c.frames - 1));
}

class NearestFrameTest : public ::testing::TestWithParam<NearestCase> {
protected:
    std::vector<FrameCode> outputCodes() const
    {
        std::vector<FrameCode> codes;
        for (size_t n = 0; std::filesystem::exists(dir / ("out/" + std::to_string(n) + ".png")); ++n)
            codes.push_back(readFrameCode(readPng(dir / ("out/" + std::to_string(n) + ".png"))));
        return codes;
    }

    TempDir dir;
};

// Clip 0 up to its last 0.5 s, the transition (not compared), then clip 1
// from where the transition leaves it: each output frame outside the
// transition shows the source frame nearest to its time.
TEST_P(NearestFrameTest, EachOutputFrameShowsTheNearestSourceFrame)
{
    const NearestCase &c = GetParam();
    std::filesystem::create_directory(dir / "out");
    const std::string rate = std::to_string(c.rateNum) + "/" + std::to_string(c.rateDen);
    const std::string seconds = std::to_string(static_cast<double>(c.frames) * c.rateDen / c.rateNum);
    const std::string name0 = std::string("a.") + c.container, name1 = std::string("b.") + c.container;
    std::vector<std::string> encode = c.encode;
    encode.insert(encode.end(), {"-frames:v", std::to_string(c.frames)});
    makeNumberedClip(dir / name0, {64, 48, rate, seconds, 0, encode});
    makeNumberedClip(dir / name1, {64, 48, rate, seconds, 1, encode});
    const std::string fps = std::to_string(c.fpsNum) + "/" + std::to_string(c.fpsDen);
    std::vector<std::string> args = {name0, name1, "-o", "out/%d.png", "--duration", "0.5", "--fps", fps};
    if (c.edit)
        args.insert(args.end(), {"--hold", "0"});
    const ToolRun run = runTool(args, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // As the plan counts them: the transition starts at the output frame
    // nearest to clip 0's last 0.5 s and has frames 0 .. last.
    const double length = static_cast<double>(c.frames) * c.rateDen / c.rateNum;
    const double perSecond = static_cast<double>(c.fpsNum) / c.fpsDen;
    const int before = static_cast<int>(std::lround((length - 0.5) * perSecond));
    const int last = static_cast<int>(std::lround(0.5 * perSecond));
    const int after = static_cast<int>(std::ceil(length * perSecond - 1e-6));
    const std::vector<FrameCode> got = outputCodes();
    ASSERT_EQ(got.size(), static_cast<size_t>(before + after));
    for (int i = 0; i < before; ++i)
        EXPECT_EQ(got[i], (FrameCode{0, nearestFrame(c, std::int64_t(i) * c.fpsDen, c.fpsNum)})) << "output frame " << i;
    for (int m = last + 1; m < after; ++m)
        EXPECT_EQ(got[before + m], (FrameCode{1, nearestFrame(c, std::int64_t(m) * c.fpsDen, c.fpsNum)}))
            << "output frame " << before + m;
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, NearestFrameTest,
    ::testing::Values(
        // An AVI's time base is its frame duration: each stamp is a frame.
        NearestCase{"MJPEG AVI at 30 fps, time base 1/30", "avi",
                    {"-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj420p"}, 30, 1, 60, 30, 1},
        NearestCase{"MJPEG AVI at 30 fps at 25", "avi", {"-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj420p"}, 30,
                    1, 60, 25, 1},
        // 29.97 fps on 1/30000 in a 25 fps edit: output frame 83 (3.32 s,
        // tick 99600) is 501 ticks from frame 99 and 500 from frame 100.
        NearestCase{"29.97 fps on 1/30000 at 25", "mp4",
                    {"-c:v", "libx264", "-preset", "ultrafast", "-video_track_timescale", "30000"}, 30000, 1001, 120,
                    25, 1},
        NearestCase{"29.97 fps on 1/30000 in a 25 fps edit", "mp4",
                    {"-c:v", "libx264", "-preset", "ultrafast", "-video_track_timescale", "30000"}, 30000, 1001, 120,
                    25, 1, true},
        NearestCase{"MJPEG AVI at 30 fps in an edit", "avi", {"-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj420p"},
                    30, 1, 60, 30, 1, true}),
    [](const auto &info) {
        std::string name = info.param.what;
        std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); },
                        '_');
        return name;
    });

}  // namespace
