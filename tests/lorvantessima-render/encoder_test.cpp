// lorvantessima-render's encoder settings: --codec, --crf, --preset and the
// containers that carry them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/media_files.h"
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

}  // namespace
