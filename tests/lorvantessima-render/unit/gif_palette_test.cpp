// A GIF's palette cut from the histogram of its frames, and the error
// diffusion to it, driven directly on small frames.
#include <gtest/gtest.h>

#include <set>

#include "output/gif_palette.h"
#include "output/palette_dither.h"

namespace {

std::vector<uint8_t> gradient(int width, int height)
{
    std::vector<uint8_t> rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgb.insert(rgb.end(), {uint8_t(x * 4), uint8_t(y * 4), uint8_t((x + y) * 2)});
    return rgb;
}

TEST(GifPaletteTest, ManyColoursAreCutIntoAsManyEntriesAsAsked)
{
    ColourHistogram histogram;
    EXPECT_TRUE(histogram.palette(255).empty());
    const std::vector<uint8_t> rgb = gradient(64, 64);  // 4096 colours
    histogram.add(rgb.data(), 64, 64, 64 * 3);
    const std::vector<uint32_t> palette = histogram.palette(255);
    EXPECT_EQ(palette.size(), 255u);
    EXPECT_EQ(std::set<uint32_t>(palette.begin(), palette.end()).size(), 255u);
    // Every colour of the gradient has an entry near it.
    long worst = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        long best = 1 << 30;
        for (uint32_t e : palette) {
            const long dr = long(e >> 16) - rgb[i], dg = long(e >> 8 & 0xff) - rgb[i + 1], db = long(e & 0xff) - rgb[i + 2];
            best = std::min(best, dr * dr + dg * dg + db * db);
        }
        worst = std::max(worst, best);
    }
    EXPECT_LE(worst, 3 * 12 * 12);
}

TEST(GifPaletteTest, DiffusionKeepsTheMeanAndStillPixelsKeepTheirIndex)
{
    const Size size{32, 8};
    std::vector<uint8_t> grey(size_t(size.width) * size.height * 3, 100);
    PaletteDither dither({0x000000, 0xffffff}, size);
    std::vector<uint8_t> first(size_t(size.width) * size.height), second(first.size());
    dither.map(grey.data(), size.width * 3, first.data(), size.width);
    long white = 0;
    for (uint8_t i : first)
        white += i;
    // 100/255 of the pixels white, give or take a row's rounding; nearest colour alone gives none.
    EXPECT_NEAR(double(white) / first.size(), 100.0 / 255, 0.05);

    // The left half changes: the right half, still, keeps every index.
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width / 2; ++x)
            for (int c = 0; c < 3; ++c)
                grey[(size_t(y) * size.width + x) * 3 + c] = 180;
    dither.map(grey.data(), size.width * 3, second.data(), size.width);
    for (int y = 0; y < size.height; ++y)
        for (int x = size.width / 2; x < size.width; ++x)
            EXPECT_EQ(second[size_t(y) * size.width + x], first[size_t(y) * size.width + x]) << x << "," << y;
}

// Bands of rows run on as many threads as there are: the indices are the same.
TEST(GifPaletteTest, AnyNumberOfThreadsGivesTheSameIndices)
{
    const Size size{50, 200};  // several bands
    ColourHistogram histogram;
    std::vector<std::vector<uint8_t>> frames;
    for (int f = 0; f < 3; ++f) {
        std::vector<uint8_t> rgb = gradient(size.width, size.height);
        for (size_t i = 0; i < rgb.size(); i += 7)
            rgb[i] = static_cast<uint8_t>(rgb[i] + 31 * f);  // each frame different in places
        histogram.add(rgb.data(), size.width, size.height, size.width * 3);
        frames.push_back(rgb);
    }
    const std::vector<uint32_t> palette = histogram.palette(255);
    std::vector<std::vector<uint8_t>> byThreads[2];
    const int threads[2] = {1, 5};
    for (int t = 0; t < 2; ++t) {
        PaletteDither dither(palette, size, threads[t]);
        for (const std::vector<uint8_t> &rgb : frames) {
            std::vector<uint8_t> indices(size_t(size.width) * size.height);
            dither.map(rgb.data(), size.width * 3, indices.data(), size.width);
            byThreads[t].push_back(indices);
        }
    }
    EXPECT_TRUE(byThreads[0] == byThreads[1]);
}

}  // namespace
