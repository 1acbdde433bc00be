// The same command gives the same file. Each render is made twice: once
// as it is, once with every fresh heap block filled with other bytes
// (glibc's MALLOC_PERTURB_), as a heap reused by threads under load leaves
// them; the two files must be equal byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <tuple>
#include <string>
#include <vector>

#include "numbered_clips.h"
#include "run_tool.h"

namespace {

struct SameBytesCase {
    const char *output;                // the output's name, which chooses its container
    std::vector<std::string> options;  // beyond the inputs, the output and --duration
};

void PrintTo(const SameBytesCase &c, std::ostream *os)
{
    *os << c.output;
    for (const std::string &option : c.options)
        *os << " " << option;
}

std::string contents(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Renders `args` (inputs and options, ending in `-o first-NAME`) twice in
// `dir`, the second time into second-NAME with other heap bytes, and
// expects the two files equal; `said` gets what the first render said.
void expectSameFileTwice(const TempDir &dir, std::vector<std::string> args, std::string *said = nullptr)
{
    const ToolRun plain = runTool(args, dir.path());
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    if (said)
        *said = plain.err;

    const std::string first = args.back();
    const std::string name = first.substr(std::string("first-").size());
    args.back() = "second-" + name;
    std::vector<std::string> perturbed = {"MALLOC_PERTURB_=165", LORVANTESSIMA_RENDER_PATH};
    perturbed.insert(perturbed.end(), args.begin(), args.end());
    const ToolRun again = runProgram("env", perturbed, dir.path());
    ASSERT_EQ(again.exitCode, 0) << again.err;

    const std::string a = contents(dir / first);
    const std::string b = contents(dir / args.back());
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << name << ": " << a.size() << " and " << b.size() << " bytes, first difference at byte "
                        << std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
}

class SameBytesTest : public ::testing::TestWithParam<SameBytesCase> {
protected:
    TempDir dir;
};

TEST_P(SameBytesTest, RenderedTwiceWithOtherHeapBytesGivesTheSameFile)
{
    const SameBytesCase &c = GetParam();
    // Clips with sound, large enough for the encoders' every tool (x264's
    // trellis, B-frames and look-ahead) to run.
    for (const auto &[name, source, tone] : {std::tuple<const char *, const char *, const char *>{
                                                 "a.mp4", "testsrc2=size=160x120:rate=25:duration=1", "440"},
                                             {"b.mp4", "mandelbrot=size=160x120:rate=25", "660"}})
        runFfmpeg({"-f", "lavfi", "-i", source, "-f", "lavfi", "-i", std::string("sine=frequency=") + tone,
                   "-t", "1", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", name},
                  dir.path());

    std::vector<std::string> args = {"a.mp4", "b.mp4", "--duration", "0.4"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-o", std::string("first-") + c.output});
    expectSameFileTwice(dir, args);
}

// A --smart edit of three clips with B-frames, each clip's middle copied
// and the two transitions encoded: the first clip reorders one frame, the
// others two, so that each encoded stretch has an encoder of its own,
// opened after the one before is closed, and the middle clip, read ahead
// past the first transition, seeks to its last key frame for the second.
TEST(SameBytesSmartTest, AnEditWithAnEncoderForEachStretchGivesTheSameFile)
{
    TempDir dir;
    // Each clip numbers its parameter sets apart, so that the splice keeps
    // them all in its description (avc1) and says nothing.
    for (const auto &[name, source, tone, bFrames, setId] :
         {std::tuple<const char *, const char *, const char *, const char *, const char *>{
              "a.mp4", "testsrc2=size=160x120:rate=25", "440", "1", "sps-id=0"},
          {"c.mp4", "life=size=160x120:rate=25:mold=10:ratio=0.5", "550", "3", "sps-id=1"},
          {"b.mp4", "mandelbrot=size=160x120:rate=25", "660", "3", "sps-id=2"}})
        runFfmpeg({"-f", "lavfi", "-i", source, "-f", "lavfi", "-i", std::string("sine=frequency=") + tone,
                   "-t", "2", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "fast", "-bf", bFrames, "-g",
                   "10", "-x264-params", setId, "-c:a", "aac", name},
                  dir.path());
    std::string said;
    expectSameFileTwice(dir,
                        {"--smart", "a.mp4", "c.mp4", "b.mp4", "--duration", "0.4", "--preset", "fast", "-o",
                         "first-v.mp4"},
                        &said);
    EXPECT_EQ(said, "") << "every clip's middle is copied";
}

// Not H.265: x265's threads now and then read heap memory they never wrote
// (the guide's "The same file every time").
INSTANTIATE_TEST_SUITE_P(
    Outputs, SameBytesTest,
    ::testing::Values(SameBytesCase{"v.mp4", {}}, SameBytesCase{"v.mp4", {"--preset", "slow"}},
                      SameBytesCase{"v.mov", {}}, SameBytesCase{"v.mkv", {}}, SameBytesCase{"v.webm", {}},
                      SameBytesCase{"v.gif", {}}),
    [](const auto &info) {
        std::string name = info.param.output;
        for (const std::string &option : info.param.options)
            name += "_" + option;
        std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); },
                        '_');
        return name;
    });

}  // namespace
