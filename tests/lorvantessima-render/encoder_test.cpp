// lorvantessima-render's encoder settings: --codec, --crf, --preset and the
// containers that carry them.
#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/media_files.h"
#include "support/usable_cpus.h"
#include "numbered_clips.h"
#include "run_tool.h"

namespace {

std::string fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct EncoderCase {
    const char *output;
    std::vector<std::string> options;
    const char *codec;                  // as decoded back
    std::vector<std::string> inStream;  // texts the encoder writes into the file (libx264's settings)
};

TEST(EncoderTest, CodecQualityAndSpeedAreThoseAskedFor)
{
    TempDir dir;
    makeNumberedClip(dir / "a.mp4", {64, 48, "25", "0.6", 0});
    makeNumberedClip(dir / "b.mp4", {64, 48, "25", "0.6", 1});
    const EncoderCase cases[] = {
        {"default.mp4", {}, "h264", {"crf=18.0", "subme=7"}},  // medium
        {"fast.mp4", {"--crf", "30", "--preset", "ultrafast"}, "h264", {"crf=30.0", "subme=0"}},
        {"quicktime.mov", {"--crf", "23"}, "h264", {"crf=23.0"}},
        {"h265.mp4", {"--codec", "hevc", "--preset", "ultrafast"}, "hevc", {"hvc1"}},
        {"h265.mkv", {"--codec", "hevc", "--crf", "30"}, "hevc", {"crf=30.0"}},
        {"vp9.mkv", {"--codec", "vp9", "--crf", "40"}, "vp9", {}},
        {"vp9.mp4", {"--codec", "vp9"}, "vp9", {}},
    };
    for (const EncoderCase &c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> args = {"a.mp4", "b.mp4", "-o", c.output, "--duration", "0.2"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = runTool(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Decoded video = decodeFile(dir / c.output, false);
        EXPECT_EQ(video.codec, c.codec);
        EXPECT_EQ(video.frames.size(), 10u + 6u + 9u);  // a, the transition, the rest of b
        const std::string bytes = fileBytes(dir / c.output);
        for (const std::string &text : c.inStream)
            EXPECT_NE(bytes.find(text), std::string::npos) << text;
    }
}

// The first `count` CPUs this test may use, as taskset's list; "" when it has fewer.
std::string allowedCpus(int count)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return "";
    std::string list;
    for (int cpu = 0; cpu < CPU_SETSIZE && count > 0; ++cpu)
        if (CPU_ISSET(cpu, &set)) {
            list += (list.empty() ? "" : ",") + std::to_string(cpu);
            --count;
        }
    return count == 0 ? list : "";
}

// x264 writes the threads it was given into the stream: under taskset the
// encoder has what ffmpeg's would (one and a half a CPU), and -j bounds it.
TEST(EncoderTest, EncoderThreadsFollowTheCpusTheToolMayUse)
{
    TempDir dir;
    makeNumberedClip(dir / "a.mp4", {64, 48, "25", "0.2", 0});
    makeNumberedClip(dir / "b.mp4", {64, 48, "25", "0.2", 1});
    struct Case {
        int cpus;
        std::vector<std::string> options;
        const char *inStream;
    };
    const Case cases[] = {
        {1, {}, " threads=1 "},
        {2, {}, " threads=3 lookahead_threads=1 "},
        {2, {"-j", "1"}, " threads=1 "},
        {4, {"-j", "2"}, " threads=2 "},
    };
    int n = 0;
    for (const Case &c : cases) {
        const std::string cpus = allowedCpus(c.cpus);
        if (cpus.empty() || usableCpus(CpuLimitSources{c.cpus}) != c.cpus)
            continue;  // a machine with fewer CPUs, or a CPU quota below them
        SCOPED_TRACE(cpus + " " + c.inStream);
        const std::string output = "v" + std::to_string(n++) + ".mp4";
        std::vector<std::string> args = {"-c", cpus, LORVANTESSIMA_RENDER_PATH, "a.mp4", "b.mp4", "-o", output,
                                         "--duration", "0.2", "-q"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = runProgram("taskset", args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(fileBytes(dir / output).find(c.inStream), std::string::npos);
    }
    EXPECT_GT(n, 0);
}

}  // namespace
