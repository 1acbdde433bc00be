// Interlaced clips (50i: fields 1/50 s apart, tagged top field first) come
// out without combing, one frame for each of theirs; --deinterlace off
// shows them as they are, and progressive clips are left byte for byte;
// either way each frame shows at its own time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "numbered_clips.h"
#include "run_tool.h"
#include "support/media_files.h"

namespace {

// How far each row's luma strays from the mean of the rows around it: a
// moving edge in a frame woven from two fields zigzags from row to row.
double combing(const RgbaImage &image)
{
    double sum = 0;
    for (int32_t y = 1; y + 1 < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x) {
            auto green = [&](int32_t row) { return image.bytes[(size_t(row) * size_t(image.width) + size_t(x)) * 4 + 1]; };
            sum += std::fabs(green(y) - (green(y - 1) + green(y + 1)) / 2.0);
        }
    return sum / (double(image.width) * (image.height - 2));
}

class DeinterlaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A white bar crossing at 400 pixels a second, woven into
        // interlaced frames at 25 a second.
        runFfmpeg({"-f", "lavfi", "-i",
                   "color=c=black:s=160x120:r=50:d=2,format=yuv420p,"
                   "geq=lum='if(lt(mod(X-T*400\\,160)\\,20)\\,235\\,16)':cb=128:cr=128",
                   "-vf", "interlace", "-c:v", "libx264", "-preset", "ultrafast", "-flags", "+ildct+ilme",
                   "-field_order", "tt", "-pix_fmt", "yuv420p", "i.mp4"},
                  dir.path());
        makeNumberedClip(dir / "p.mp4", {160, 120, "25", "2", 1});
        makeNumberedClip(dir / "q.mp4", {160, 120, "25", "2", 0});
    }

    // Renders with `args` into the folder `out`; its frames in order.
    std::vector<RgbaImage> render(std::vector<std::string> args, const std::string &out)
    {
        std::filesystem::create_directory(dir / out);
        args.insert(args.end(), {"-o", out + "/%d.png", "--duration", "0.4", "-q"});
        const ToolRun run = runTool(args, dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        std::vector<RgbaImage> frames;
        for (size_t n = 0; std::filesystem::exists(dir / out + "/" + std::to_string(n) + ".png"); ++n)
            frames.push_back(readPng(dir / out + "/" + std::to_string(n) + ".png"));
        return frames;
    }

    TempDir dir;
};

TEST_F(DeinterlaceTest, InterlacedFramesLoseTheirCombingAndKeepTheirRate)
{
    const std::vector<RgbaImage> automatic = render({"i.mp4", "p.mp4"}, "auto");
    const std::vector<RgbaImage> off = render({"i.mp4", "p.mp4", "--deinterlace", "off"}, "off");
    // 25 frames a second either way: 2 s of each clip, 0.4 s shared.
    ASSERT_EQ(automatic.size(), 90u);
    ASSERT_EQ(off.size(), automatic.size());
    for (size_t n : {size_t(0), size_t(10), size_t(30), size_t(39)}) {
        SCOPED_TRACE(n);
        EXPECT_GT(combing(off[n]), 15.0);
        EXPECT_LT(combing(automatic[n]), 3.0);
    }
    // Clip 1, progressive, shows the same frames either way.
    for (size_t n = 51; n < automatic.size(); ++n)
        EXPECT_TRUE(automatic[n] == off[n]) << n;
}

TEST_F(DeinterlaceTest, ProgressiveClipsAreLeftAsTheyAre)
{
    const std::vector<RgbaImage> automatic = render({"q.mp4", "p.mp4"}, "auto");
    const std::vector<RgbaImage> off = render({"q.mp4", "p.mp4", "--deinterlace", "off"}, "off");
    ASSERT_EQ(automatic.size(), 90u);
    EXPECT_TRUE(automatic == off);

    const ToolRun bad = runTool({"q.mp4", "p.mp4", "-o", "v.mp4", "--deinterlace", "yes"}, dir.path());
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.err, "lorvantessima-render: --deinterlace: \"yes\" is not auto or off (see --help)\n");
}

// Interlaced clips of either field order keep their frames' times through
// the deinterlacer: frame n of a 25 fps clip shows at n / 25 s, in a join
// and in an edit that starts the clip at an in point, exactly where
// --deinterlace off shows it.
TEST(DeinterlaceTiming, EachFrameShowsAtItsOwnTimeWhateverTheFieldOrder)
{
    struct FieldOrder {
        const char *what;
        std::vector<std::string> flags;
    };
    const FieldOrder orders[] = {
        {"top field first", {"-x264opts", "tff=1", "-field_order", "tt"}},
        {"bottom field first", {"-x264opts", "bff=1", "-field_order", "bb"}},
    };
    struct Road {
        const char *what;
        std::vector<std::string> args;
        size_t frames;      // in the output
        size_t alone;       // clip 0's frames before the transition
        int firstNumber;    // clip 0's frame shown first
    };
    // A 0.4 s transition is 10 frames at 25 fps; the edit starts clip 0 at 0.4 s.
    const Road roads[] = {
        {"a join", {"i.mp4", "p.mp4"}, 90, 40, 0},
        {"an edit", {"--edit", "cut.txt"}, 80, 30, 10},
    };
    for (const FieldOrder &order : orders) {
        SCOPED_TRACE(order.what);
        TempDir dir;
        std::vector<std::string> encode = {"-c:v", "libx264", "-preset", "ultrafast", "-flags", "+ildct+ilme"};
        encode.insert(encode.end(), order.flags.begin(), order.flags.end());
        makeNumberedClip(dir / "i.mp4", {64, 48, "25", "2", 0, encode});
        makeNumberedClip(dir / "p.mp4", {64, 48, "25", "2", 1});
        std::ofstream(dir / "cut.txt") << "input i.mp4 in 0.4\ninput p.mp4\n";
        for (const Road &road : roads) {
            SCOPED_TRACE(road.what);
            std::vector<std::vector<RgbaImage>> outputs;
            for (const char *deinterlace : {"auto", "off"}) {
                const std::string out = std::string(deinterlace) + "-" + (road.args[0] == "--edit" ? "edit" : "join");
                std::filesystem::create_directory(dir / out);
                std::vector<std::string> args = road.args;
                args.insert(args.end(), {"-o", out + "/%d.png", "--duration", "0.4", "--deinterlace", deinterlace});
                const ToolRun run = runTool(args, dir.path());
                ASSERT_EQ(run.exitCode, 0) << run.err;
                EXPECT_EQ(run.err, "");
                std::vector<RgbaImage> frames;
                for (size_t n = 0; std::filesystem::exists(dir / out + "/" + std::to_string(n) + ".png"); ++n)
                    frames.push_back(readPng(dir / out + "/" + std::to_string(n) + ".png"));
                ASSERT_EQ(frames.size(), road.frames) << deinterlace;
                for (size_t n = 0; n < road.alone; ++n)
                    EXPECT_EQ(readFrameCode(frames[n]), (FrameCode{0, road.firstNumber + int(n)}))
                        << deinterlace << ", output frame " << n;
                for (size_t n = road.alone + 11; n < frames.size(); ++n)
                    EXPECT_EQ(readFrameCode(frames[n]), (FrameCode{1, int(n - road.alone)}))
                        << deinterlace << ", output frame " << n;
                outputs.push_back(std::move(frames));
            }
            // The deinterlacer ran: its frames are not the woven ones.
            EXPECT_FALSE(outputs[0] == outputs[1]);
        }
    }
}

}  // namespace
