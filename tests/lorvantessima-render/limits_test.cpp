// Sizes and memory: what FFmpeg cannot handle and what does not fit the
// memory budget is refused before the render, not found out at its end,
// and no input takes more than a few GiB on its way to being refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include "support/media_files.h"
#include "numbered_clips.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

void putBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string le16(int v)
{
    return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
}

// A one-pixel GIF image on a screen of `width` x `height`: a few dozen
// bytes that decode to the whole screen.
std::string gifWithScreen(int width, int height)
{
    return "GIF89a" + le16(width) + le16(height) + std::string("\x80\x00\x00\xff\xff\xff\x00\x00\x00", 9) +
           std::string(",\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;", 16);
}

std::string be32(uint32_t v)
{
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
}

// A PNG that declares `width` x `height` and holds almost nothing: its
// size is what a decoder believes before the data runs out.
std::string pngDeclaring(uint32_t width, uint32_t height)
{
    auto chunk = [](const std::string &type, const std::string &data) {
        return be32(static_cast<uint32_t>(data.size())) + type + data + be32(0);  // CRCs are not checked
    };
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           chunk("IHDR", be32(width) + be32(height) + std::string("\x08\x06\x00\x00\x00", 5)) +
           chunk("IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) + chunk("IEND", "");
}

struct LimitCase {
    const char *what;
    std::function<void(const TempDir &)> prepare;
    std::vector<std::string> args;
    std::string expected;  // the start of standard error
    int exitCode = 1;
};

TEST(LimitsTest, TooLargeForFFmpegOrTheBudgetIsRefusedBeforeTheRender)
{
    const std::vector<LimitCase> cases = {
        {"frames beyond FFmpeg's limit", nullptr, {"-o", "out/%d.png", "--size", "16384x16384"},
         "out/%d.png: would be 16384x16384, larger than FFmpeg handles"},
        {"video beyond FFmpeg's limit", nullptr, {"-o", "out/v.mp4", "--size", "16384x16384", "--memory", "64G"},
         "out/v.mp4: would be 16384x16384, larger than FFmpeg handles"},
        {"sheet beyond FFmpeg's limit", nullptr,
         {"--sheet", "out/s.png", "--size", "16147x1000", "--sheet-frames", "15", "--memory", "64G"},
         "out/s.png: would be 242557x1044, larger than FFmpeg handles"},
        // The budget given, not the default one sized from the machine.
        {"frames beyond the budget", nullptr, {"-o", "out/%d.png", "--size", "16000x16000", "--memory", "2G"},
         "out/%d.png: rendering 16000x16000 frames needs about 8.6 GiB, more than the 2.0 GiB memory budget"},
        {"GIF whose screen is too large to encode",
         [](const TempDir &d) { putBytes(d / "big.gif", gifWithScreen(8256, 4144)); },
         {"big.gif", "big.gif", "-o", "out/v.mp4", "--memory", "2G"}, "out/v.mp4: encoding 8256x4144 with "},
        {"PNG that declares 16000x16000", [](const TempDir &d) { putBytes(d / "big.png", pngDeclaring(16000, 16000)); },
         {"big.png", "big.png", "-o", "out/%d.png", "--memory", "2G"},
         "big.png: decoding and rendering 16000x16000 pictures needs about"},
        {"clip that claims 1e12 s, to frames",
         [](const TempDir &d) {
             writeClip(d / "long.mkv", {noiseImage(16, 8, 1), noiseImage(16, 8, 2), noiseImage(16, 8, 3)}, 25, "png",
                       {0, 1, 25000000000000});
         },
         {"long.mkv", "long.mkv", "-o", "out/%d.png"},
         "out/%d.png: would last 5.56e+08 h, longer than --max-length 24 h: a clip's frame times may be damaged"},
        // Rendered for ever: the container's duration agrees with the frame times.
        {"clip that claims 1e12 s, to a video",
         [](const TempDir &d) {
             writeClip(d / "long.mkv", {noiseImage(16, 8, 1), noiseImage(16, 8, 2), noiseImage(16, 8, 3)}, 25, "png",
                       {0, 1, 25000000000000});
         },
         {"long.mkv", "long.mkv", "-o", "out/v.mkv"},
         "out/v.mkv: would last 5.56e+08 h, longer than --max-length 24 h: a clip's frame times may be damaged\n"},
        {"an output longer than --max-length",
         [](const TempDir &d) { makeNumberedClip(d / "a.mp4", {64, 48, "25", "2"}); },
         {"a.mp4", "a.mp4", "-o", "out/v.mp4", "--max-length", "0.05m"},
         "out/v.mp4: would last 3.8 s, longer than --max-length 3 s: a clip's frame times may be damaged\n"},
        {"clip that claims 1e12 s, to a sheet",
         [](const TempDir &d) {
             writeClip(d / "long.mkv", {noiseImage(16, 8, 1), noiseImage(16, 8, 2), noiseImage(16, 8, 3)}, 25, "png",
                       {0, 1, 25000000000000});
         },
         {"long.mkv", "long.mkv", "--sheet", "out/s.png"}, "", 0},
        {"a smaller budget", nullptr, {"-o", "out/v.mp4", "--size", "1920x1080", "--memory", "100M"},
         "out/v.mp4: encoding 1920x1080 with "},
    };
    for (const LimitCase &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directory(dir / "out");
        if (c.prepare)
            c.prepare(dir);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--duration", "0.2"});
        const ToolRun run = runTool(args, dir.path());
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_LT(run.peakKilobytes, 3L << 20) << "peak memory";
        if (c.exitCode == 0) {
            EXPECT_EQ(run.err, "");
            continue;
        }
        EXPECT_EQ(run.err.rfind("lorvantessima-render: " + c.expected, 0), 0u) << run.err;
        EXPECT_EQ(TempDir::entries(dir / "out"), std::vector<std::string>{});
    }
}

// The budget lowers what it can rather than refuse: a 1080p video renders
// in 250 MiB, with fewer encoder threads and less look-ahead, of the
// built-in pictures, of two pictures and in an edit of three (each input
// is decoded again when its turn comes, after the encoder has taken what
// was left).
TEST(LimitsTest, ABudgetThatFitsWithFewerThreadsRendersWithinIt)
{
    TempDir dir;
    for (const char *picture : {"a.png", "b.png", "c.png"})
        runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080", "-frames:v", "1", picture}, dir.path());
    std::ofstream(dir / "e.edit") << "input a.png\ntransition 0.08\ninput b.png\ntransition 0.08\ninput c.png\n";
    const struct {
        const char *what;
        std::vector<std::string> inputs;
    } cases[] = {
        {"the built-in pictures", {"--size", "1920x1080"}},
        {"two pictures", {"a.png", "b.png"}},
        {"an edit of three pictures", {"--edit", "e.edit", "--hold", "0.04"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.inputs;
        args.insert(args.end(), {"-o", "v.mp4", "-y", "--duration", "0.2", "--memory", "250M"});
        const ToolRun run = runTool(args, dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        if (!TOOL_UNDER_SANITIZER) {  // whose shadow memory would count too
            EXPECT_LT(run.peakKilobytes, 250L << 10);
        }
        EXPECT_GT(decodeFile(dir / "v.mp4", false).frames.size(), 4u);
    }
}

// What the budget lowered is told with --verbose, and nothing of it without.
TEST(LimitsTest, VerboseSaysWhatTheBudgetLowered)
{
    TempDir dir;
    for (const bool verbose : {true, false}) {
        std::vector<std::string> args = {"-o", "v.mp4", "-y", "-q", "--size", "1920x1080", "--duration", "0.2",
                                         "--memory", "250M"};
        if (verbose)
            args.push_back("--verbose");
        const ToolRun run = runTool(args, dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const bool told = run.err.find("lorvantessima-render: v.mp4: libx264 runs 1 thread (of ") != std::string::npos &&
                          run.err.find("to fit the 250 MiB memory budget (--memory SIZE)") != std::string::npos;
        EXPECT_EQ(told, verbose) << run.err;
    }
}

// What --loudness keeps of the music it measured (to spare decoding it
// twice) leaves the encoder, fitted after it, all it asks for: at the
// smallest budget whose encoder keeps every thread and all its look-ahead,
// it keeps them with --loudness too.
TEST(LimitsTest, KeptSoundLeavesTheEncoderWhatItAsksFor)
{
    TempDir dir;
    // 20 s of music under two pictures held 10 s each: 7.7 MB of samples
    // kept, under a quarter of what the encoder asks for.
    runFfmpeg({"-f", "lavfi", "-i", "sine=f=440:d=30:sample_rate=48000", "-ac", "2", "music.wav"}, dir.path());
    for (const char *picture : {"a.png", "b.png"})
        runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=1280x720", "-frames:v", "1", picture}, dir.path());
    const auto lowered = [&](int mebibytes, bool loudness) {
        std::vector<std::string> args = {"a.png", "b.png", "-o", "v.mp4", "-y", "-q", "--verbose", "--fps", "5",
                                         "--hold", "10", "--duration", "0.2", "--music", "music.wav",
                                         "--memory", std::to_string(mebibytes) + "M"};
        if (loudness)
            args.insert(args.end(), {"--loudness", "-16"});
        const ToolRun run = runTool(args, dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return run.err.find("libx264 runs") != std::string::npos;
    };
    int low = 200, high = 4096;  // lowered at `low`, not at `high`
    ASSERT_TRUE(lowered(low, false));
    ASSERT_FALSE(lowered(high, false));
    while (high - low > 1) {
        const int middle = (low + high) / 2;
        (lowered(middle, false) ? low : high) = middle;
    }
    EXPECT_FALSE(lowered(high, true)) << "at --memory " << high << "M";
}

TEST(LimitsTest, ABudgetBeyondWhatFFmpegsPixelLimitHoldsStillDecodes)
{
    // 64 GiB of budget would allow more pixels than FFmpeg's max_pixels takes.
    TempDir dir;
    makeNumberedClip(dir / "a.mp4", {64, 48, "30", "0.5", 0});
    makeNumberedClip(dir / "b.mp4", {64, 48, "30", "0.5", 1});
    const ToolRun run =
        runTool({"a.mp4", "b.mp4", "-o", "v.mp4", "--duration", "0.2", "--memory", "64G"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

// Examining a file decodes some of each stream it looks at: a file of many
// 1080p video streams took the memory of all of them, where one is used.
TEST(LimitsTest, OnlyTheStreamUsedIsExamined)
{
    TempDir dir;
    long peak[2] = {0, 0};
    for (int streams : {1, 32}) {
        std::vector<std::string> args = {"-f", "lavfi", "-i", "color=c=gray:s=1920x1080:r=25:d=0.2"};
        for (int i = 0; i < streams; ++i)
            args.insert(args.end(), {"-map", "0:v"});
        const std::string name = std::to_string(streams) + ".mkv";
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", name});
        runFfmpeg(args, dir.path());
        const ToolRun run = runTool({name, name, "-o", "v.mp4", "-y", "-q", "--duration", "0.1", "--size", "64x48"},
                                    dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        peak[streams > 1] = run.peakKilobytes;
    }
    if (!TOOL_UNDER_SANITIZER) {  // whose shadow memory would count too
        EXPECT_LT(peak[1], peak[0] + (96L << 10)) << "32 streams took " << peak[1] << " KB, one " << peak[0] << " KB";
    }
}

}  // namespace

// An edit's contact sheet holds its frames, laid into it as they come, and
// its PNG, which FFmpeg's encoder holds twice: 20 rows of 640x360 frames
// (a sheet of 91 MiB, a PNG of about a quarter of it) render within a
// budget a sixth above the smallest that takes them, and the refusal of a
// smaller one names about what the render took beyond a refused run. The
// tool that held every frame beside the sheet, and the sheet twice while
// encoding it, took about 460 MiB.
TEST(LimitsTest, AnEditsContactSheetStaysWithinTheBudget)
{
    TempDir dir;
    runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=640x360:rate=1,noise=alls=100:allf=t", "-frames:v", "21", "-start_number", "0",
               "p%02d.png"},
              dir.path());
    std::vector<std::string> args;
    for (int k = 0; k < 21; ++k)
        args.push_back((k < 10 ? "p0" : "p") + std::to_string(k) + ".png");
    args.insert(args.end(), {"--sheet", "s.png", "-y", "--memory"});

    std::vector<std::string> small = args;
    small.push_back("64M");
    const ToolRun refused = runTool(small, dir.path());
    ASSERT_EQ(refused.exitCode, 1) << refused.err;
    std::smatch need;
    ASSERT_TRUE(std::regex_search(refused.err, need, std::regex("s\\.png: a 3248x7368 sheet needs about ([0-9]+) MiB")))
        << refused.err;
    const long needKilobytes = std::stol(need[1]) << 10;

    std::vector<std::string> enough = args;
    enough.push_back("360M");
    const ToolRun run = runTool(enough, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readPng(dir / "s.png").width, 3248);
    if (!TOOL_UNDER_SANITIZER) {  // whose shadow memory would count too
        EXPECT_LT(run.peakKilobytes, 360L << 10);
        const long took = run.peakKilobytes - refused.peakKilobytes;
        EXPECT_GT(needKilobytes, took * 9 / 10) << "the sheet took " << took << " KB beyond a refused run";
        EXPECT_LT(needKilobytes, took * 2) << "the sheet took " << took << " KB beyond a refused run";
    }
}
