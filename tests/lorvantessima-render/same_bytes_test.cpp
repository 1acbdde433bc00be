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

    std::vector<std::string> first = {"a.mp4", "b.mp4", "-o", std::string("first-") + c.output, "--duration", "0.4"};
    first.insert(first.end(), c.options.begin(), c.options.end());
    const ToolRun plain = runTool(first, dir.path());
    ASSERT_EQ(plain.exitCode, 0) << plain.err;

    std::vector<std::string> second = {"MALLOC_PERTURB_=165", LORVANTESSIMA_RENDER_PATH};
    second.insert(second.end(), first.begin(), first.end());
    second[5] = std::string("second-") + c.output;
    const ToolRun perturbed = runProgram("env", second, dir.path());
    ASSERT_EQ(perturbed.exitCode, 0) << perturbed.err;

    const std::string a = contents(dir / (std::string("first-") + c.output));
    const std::string b = contents(dir / (std::string("second-") + c.output));
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << c.output << ": " << a.size() << " and " << b.size()
                        << " bytes, first difference at byte "
                        << std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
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
