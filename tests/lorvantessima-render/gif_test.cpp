// GIF outputs: a palette made from the frames' own colours keeps the
// library's bytes wherever 255 colours can hold them, and its dither
// leaves still areas as they were from frame to frame.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/media_files.h"
#include "run_tool.h"

namespace {

void fill(RgbaImage &image, int x0, int y0, int x1, int y1, uint32_t rgb)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            uint8_t *p = &image.bytes[(size_t(y) * image.width + x) * 4];
            p[0] = rgb >> 16 & 0xff, p[1] = rgb >> 8 & 0xff, p[2] = rgb & 0xff, p[3] = 255;
        }
}

TEST(GifTest, FlatColourPicturesComeBackInExactlyTheirColours)
{
    TempDir dir;
    RgbaImage a(40, 30), b(40, 30);
    fill(a, 0, 0, 40, 30, 0xc81e5a);
    fill(a, 0, 0, 20, 15, 0x0b0c0d);  // next to a colour 1 away in each channel: the same histogram bin
    fill(a, 20, 15, 40, 30, 0x0c0d0e);
    fill(b, 0, 0, 40, 30, 0x2040c0);
    fill(b, 10, 10, 30, 20, 0xf0f0e0);
    writePng(dir / "a.png", a);
    writePng(dir / "b.png", b);
    for (const char *output : {"v.gif", "frames/%02d.png"}) {
        const ToolRun run = runTool({"a.png", "b.png", "-o", output, "--duration", "0.3"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    const Decoded gif = decodeFile(dir / "v.gif", true);
    ASSERT_EQ(gif.frames.size(), 9u);
    for (size_t i = 0; i < gif.frames.size(); ++i) {
        char name[32];
        snprintf(name, sizeof name, "frames/%02zu.png", i);
        EXPECT_TRUE(gif.frames[i] == readPng(dir / name)) << "frame " << i;
    }
}

// Clip 0: a gradient of more colours than a palette holds, still, beside a
// square whose colour changes every frame. Error diffusion from the square
// would make the gradient's dither crawl; its pixels keep their colour.
TEST(GifTest, AStillAreaDoesNotChangeBetweenFrames)
{
    TempDir dir;
    constexpr int kWidth = 48, kHeight = 32, kSquare = 12;
    std::vector<RgbaImage> clip0, clip1;
    for (int f = 0; f < 25; ++f) {
        RgbaImage frame(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                fill(frame, x, y, x + 1, y + 1, uint32_t(x * 5) << 16 | uint32_t(y * 7) << 8 | uint32_t((x + y) * 3));
        fill(frame, 0, 0, kSquare, kSquare, 0x101010u * uint32_t(f % 16) + 0x030507u * uint32_t(f));
        clip0.push_back(frame);
        clip1.push_back(noiseImage(kWidth, kHeight, f));
    }
    writeClip(dir / "a.mkv", clip0, 25, "png");
    writeClip(dir / "b.mkv", clip1, 25, "png");
    const ToolRun run = runTool({"a.mkv", "b.mkv", "-o", "v.gif", "--duration", "0.2"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Decoded gif = decodeFile(dir / "v.gif", true);
    ASSERT_EQ(gif.frames.size(), 20u + 6u + 19u);  // a up to the transition, the transition, the rest of b

    // Clip 0's frames alone: the first 20.
    long changed = 0, error = 0, counted = 0;
    for (size_t f = 0; f < 20; ++f)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                if (x < kSquare && y < kSquare)
                    continue;
                const size_t at = (size_t(y) * kWidth + x) * 4;
                for (int c = 0; c < 3; ++c) {
                    changed += gif.frames[f].bytes[at + c] != gif.frames[0].bytes[at + c];
                    error += std::abs(int(gif.frames[f].bytes[at + c]) - int(clip0[f].bytes[at + c]));
                    ++counted;
                }
            }
    EXPECT_EQ(changed, 0);
    // And the dither stays near the gradient (a palette shared with clip 1's noise).
    EXPECT_LT(double(error) / counted, 8.0);
}

// The palette waits for the last frame, the frames meanwhile on disk: a
// render eight seconds longer holds little more memory, where 200 frames
// more of 480x270 held would take 78 MB.
TEST(GifTest, ALongerGifHoldsNoMoreFramesInMemory)
{
    if (TOOL_UNDER_SANITIZER)
        GTEST_SKIP() << "shadow memory counts in the peak";
    TempDir dir;
    RgbaImage a(480, 270), b(480, 270);
    fill(a, 0, 0, 480, 270, 0xc81e5a);
    fill(b, 0, 0, 480, 270, 0x2040c0);
    writePng(dir / "a.png", a);
    writePng(dir / "b.png", b);
    long peak[2];
    const char *durations[2] = {"8", "16"};
    for (int i = 0; i < 2; ++i) {
        const ToolRun run = runTool({"a.png", "b.png", "-o", std::string("v") + durations[i] + ".gif", "--duration",
                                     durations[i], "-q"},
                                    dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        peak[i] = run.peakKilobytes;
    }
    EXPECT_LT(peak[1] - peak[0], 20L << 10) << peak[0] << " KB, then " << peak[1] << " KB";
    EXPECT_EQ(decodeFile(dir / "v16.gif", false).frames.size(), 401u);
}

}  // namespace
