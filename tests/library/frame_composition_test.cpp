// Frames through the loaded library, against the transition's worked
// examples and, over many sizes, times and strides, against the model.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/curtain_model.h"
#include "support/filter_instance.h"

namespace {

// Input 0's column k is (k, 200 - k, 3k, 250): every column tells which one it is.
Picture columnCurtains(int32_t width, int32_t height = 1)
{
    Picture p(width, height);
    p.fill([](int32_t x, int32_t) {
        // The casts wrap modulo 256, so columns are distinct only up to width 256. At width 720,
        // column 359 holds (103, 97, 53, 250), the same as column 103.
        return Pixel{{uint8_t(x), uint8_t(200 - x), uint8_t(3 * x), 250}};
    });
    return p;
}

// Uniform on purpose: an uncovered column looks the same wherever it lies. Byte 3 is 9 against the
// curtains' 250, so taking it from the wrong input shows up.
Picture plainBackground(int32_t width, int32_t height = 1)
{
    Picture p(width, height);
    p.fill([](int32_t, int32_t) { return Pixel{{100, 150, 7, 9}}; });
    return p;
}

// Reads a pixel of the frame the last begin() produced, so begin() must have succeeded first. The
// row offset is widened to ptrdiff_t before the multiplication, which keeps it from overflowing 32
// bits.
Pixel framePixel(const FilterInstance &f, int32_t x, int32_t y)
{
    Pixel p;
    std::memcpy(p.b, f.frame + static_cast<ptrdiff_t>(y) * f.stride + 4 * x, 4);
    return p;
}

// A row of a frame table: per column "k/w" (input 0's column k at weight w)
// or "-" (input 1 unchanged).
struct TableRow {
    // A fraction of the duration. expectTable runs with a duration of 4, a power of two, so
    // multiplying by it and dividing again loses no bits and 0.66 stays exactly 0.66.
    double timeOverDuration;
    std::vector<std::string> columns;
};

// Plays all rows on one prepared instance, so a column left over from the previous row's frame
// would also be caught. A failing ASSERT returns from this helper only, not from the test that
// called it.
void expectTable(int32_t width, const std::vector<TableRow> &rows)
{
    const Picture curtains = columnCurtains(width), background = plainBackground(width);
    FilterInstance f;
    f.prepare(curtains, background, 4.0);
    for (const TableRow &row : rows) {
        ASSERT_EQ(f.begin(row.timeOverDuration * 4.0), 0) << f.lastError();
        // Must come before the loop, which indexes row.columns up to width - 1.
        ASSERT_EQ(static_cast<int32_t>(row.columns.size()), width);
        for (int32_t x = 0; x < width; ++x) {
            const std::string &cell = row.columns[x];
            Pixel expected = background.at(x, 0);
            if (cell != "-") {
                // stoi stops at the first character that is not a digit, so "12/102" gives 12
                // here, and the text after the slash gives 102.
                const int k = std::stoi(cell);
                const int w = std::stoi(cell.substr(cell.find('/') + 1));
                expected = modelBlend(expected, curtains.at(k, 0), uint8_t(w));
            }
            EXPECT_EQ(framePixel(f, x, 0), expected)
                << "width " << width << ", t/d " << row.timeOverDuration << ", column " << x
                << " should be " << cell;
        }
    }
}

// With centre = width / 2 and opening o, column x shows curtain column x + o left of centre - o
// and x - o right of centre + o; the columns between are background. The weight is 51 per column
// of distance between k and the centre, up to 255. At 0.25 the opening is 1: column 0 shows k = 1,
// three from the centre 4, so 153.
TEST(FrameTables, Width8)
{
    expectTable(8, {
        {0, {"0/204", "1/153", "2/102", "3/51", "-", "5/51", "6/102", "7/153"}},
        {0.25, {"1/153", "2/102", "3/51", "-", "-", "-", "5/51", "6/102"}},
        {0.5, {"2/102", "3/51", "-", "-", "-", "-", "-", "5/51"}},
        {0.75, {"3/51", "-", "-", "-", "-", "-", "-", "-"}},
        {1, {"-", "-", "-", "-", "-", "-", "-", "-"}},
    });
}

TEST(FrameTables, Width9)
{
    expectTable(9, {
        {0, {"0/204", "1/153", "2/102", "3/51", "-", "5/51", "6/102", "7/153", "8/204"}},
        {0.25, {"1/153", "2/102", "3/51", "-", "-", "-", "5/51", "6/102", "7/153"}},
        {0.5, {"2/102", "3/51", "-", "-", "-", "-", "-", "5/51", "6/102"}},
        {0.75, {"3/51", "-", "-", "-", "-", "-", "-", "-", "5/51"}},
        {1, {"-", "-", "-", "-", "-", "-", "-", "-", "-"}},
    });
}

// q = 0.25 x 20 x 0.5 = 2.5 truncates to an opening of 2. Column 0 shows k = 2, eight from the
// centre 10, so its weight is held at 255; k = 6 is four away and gets 204.
TEST(FrameTables, Width20AtAQuarter)
{
    expectTable(20, {{0.25,
                      {"2/255", "3/255", "4/255", "5/255", "6/204", "7/153", "8/102", "9/51",
                       "-", "-", "-", "-", "-", "11/51", "12/102", "13/153", "14/204", "15/255",
                       "16/255", "17/255"}}});
}

TEST(FrameTables, SmallWidths)
{
    // The centre column is never covered, so a width of 1 shows only background at any time.
    expectTable(1, {{0, {"-"}}, {0.5, {"-"}}, {1, {"-"}}, {3, {"-"}}});
    expectTable(2, {{0, {"0/51", "-"}}, {0.99, {"0/51", "-"}}, {1, {"-", "-"}}});
    // q is 0.66 x 3 x 0.5 = 0.99 at the second row and 1.005 at the third, so the opening steps
    // from 0 to 1 between them and both curtain columns vanish at once.
    expectTable(3, {{0, {"0/51", "-", "2/51"}},
                    {0.66, {"0/51", "-", "2/51"}},
                    {0.67, {"-", "-", "-"}},
                    {1, {"-", "-", "-"}}});
}

TEST(FrameTables, WholeFrameExample)
{
    Picture curtains(9, 1), background(9, 1);
    curtains.fill([](int32_t x, int32_t) { return Pixel{{uint8_t(20 * x), 255, 0, 255}}; });
    background.fill([](int32_t, int32_t) { return Pixel{{100, 100, 100, 7}}; });
    FilterInstance f;
    f.prepare(curtains, background, 2.0);
    ASSERT_EQ(f.begin(1.0), 0);
    EXPECT_EQ(f.stride, 36);
    // Opening 2 (q = 2.25). Column 0 blends curtain column 2, (40, 255, 0), at 102/255 = 0.4 over
    // 100: 100 - 24 = 76, 100 + 62 = 162, 100 - 40 = 60, and byte 3 stays 7.
    const std::vector<uint8_t> expected = {
        76, 162, 60, 7, 92, 131, 80, 7, 100, 100, 100, 7, 100, 100, 100, 7, 100, 100, 100, 7,
        100, 100, 100, 7, 100, 100, 100, 7, 100, 131, 80, 7, 108, 162, 60, 7};
    EXPECT_EQ(f.frameBytes(9, 1), expected);
}

// Where q = ((t / d) x width) x 0.5 lies near a whole number, only that
// order of operations gives the right opening.
TEST(FrameGeometry, OpeningFollowsTheOrderOfOperations)
{
    struct Case {
        int32_t width;
        double duration, time;
        int32_t opening;
    } cases[] = {
        {10, 3, 0.6, 0},     // 0.6 / 3 = 0.19999999999999998
        {720, 3, 2.3, 276},  // time x width / (2 x duration) would give 275
        {9, 9, 8, 4},        // an odd width is uncovered before the duration
        {8, 8, 7, 3},
        {8, 1, -0.01, 0},    // q = -0.04 truncates to 0
        {9, 1, 1.05, 4},     // past the duration
    };
    for (const Case &c : cases) {
        Picture curtains(c.width, 2), background(c.width, 2);
        curtains.fillNoise(1);
        background.fillNoise(2);
        FilterInstance f;
        f.prepare(curtains, background, c.duration);
        ASSERT_EQ(f.begin(c.time), 0);
        // The opening comes from the table and not from modelOpening, so an error in the model's
        // own arithmetic cannot hide one in the library.
        EXPECT_EQ(f.frameBytes(c.width, 2), modelFrame(curtains, background, c.opening))
            << "width " << c.width << ", duration " << c.duration << ", time " << c.time;
    }
}

TEST(FrameGeometry, Width720Opening276ByItsColumns)
{
    const Picture curtains = columnCurtains(720), background = plainBackground(720);
    FilterInstance f;
    f.prepare(curtains, background, 3.0);
    ASSERT_EQ(f.begin(2.3), 0);
    // Background from centre - 276 = 84 to centre + 276 = 636.
    EXPECT_EQ(framePixel(f, 83, 0), modelBlend(background.at(83, 0), curtains.at(359, 0), 51));
    EXPECT_EQ(framePixel(f, 84, 0), background.at(84, 0));
    EXPECT_EQ(framePixel(f, 636, 0), background.at(636, 0));
    EXPECT_EQ(framePixel(f, 637, 0), modelBlend(background.at(637, 0), curtains.at(361, 0), 51));
}

TEST(FrameGeometry, ZeroWidthOrHeightReadsAndWritesNothing)
{
    for (const auto &[width, height] : {std::pair{0, 0}, {0, 5}, {5, 0}}) {
        Picture curtains(width, height), background(width, height);
        FilterInstance f;
        f.prepare(curtains, background, 1.0);
        ASSERT_EQ(f.begin(0.0), 0) << f.lastError();
        EXPECT_NE(f.frame, nullptr);
        EXPECT_EQ(f.stride, width * 4);
        // An empty frame has no pixel of its own, so this reads the four bytes that lie directly
        // behind it.
        EXPECT_EQ(f.frameBytes(1, 1), std::vector<uint8_t>(4, 0)) << "the buffer stays zero";
    }
}

// Input 1's stride is followed exactly, input 0's rounded toward zero to
// whole pixels.
TEST(FrameStrides, ThreeByThreeWithStride14)
{
    // Each row has 12 bytes of pixels and 2 of padding. Input 1's rows start at bytes 0, 14 and
    // 28; input 0's stride of 14 becomes 12, so its rows start at 0, 12 and 24 and run through the
    // padding. The expected pixels are picked from storage by these offsets, without relying on
    // the model's stride handling.
    Picture curtains(3, 3, 14), background(3, 3, 14);
    curtains.fillNoise(3);
    background.fillNoise(4);
    FilterInstance f;
    f.prepare(curtains, background, 1.0);
    ASSERT_EQ(f.begin(0.0), 0);
    for (int32_t y = 0; y < 3; ++y) {
        Pixel in0col0, in0col2, in1col0, in1col1, in1col2;
        std::memcpy(in1col0.b, &background.storage()[14 * y], 4);
        std::memcpy(in1col1.b, &background.storage()[14 * y + 4], 4);
        std::memcpy(in1col2.b, &background.storage()[14 * y + 8], 4);
        std::memcpy(in0col0.b, &curtains.storage()[12 * y], 4);
        std::memcpy(in0col2.b, &curtains.storage()[12 * y + 8], 4);
        EXPECT_EQ(framePixel(f, 0, y), modelBlend(in1col0, in0col0, 51)) << "row " << y;
        EXPECT_EQ(framePixel(f, 1, y), in1col1) << "row " << y;
        EXPECT_EQ(framePixel(f, 2, y), modelBlend(in1col2, in0col2, 51)) << "row " << y;
    }
}

TEST(FrameStrides, PositiveNegativeAndOdd)
{
    const int32_t width = 7, height = 4;
    struct Case {
        int32_t curtainStride, backgroundStride;
    } cases[] = {{30, 30}, {-30, -30}, {-28, -28}, {31, 29}, {-33, 45}, {28, -31}, {64, -64}};
    // A row is 28 bytes. For input 0, 30 and 31 become 28, -30 becomes -28 and -33 becomes -32;
    // rounding down instead would give -32 and -36 and shift every row after the first.
    for (const Case &c : cases) {
        Picture curtains(width, height, c.curtainStride),
            background(width, height, c.backgroundStride);
        curtains.fillNoise(5);
        background.fillNoise(6);
        // At width 7 these times give openings 0, 1 and 2. An opening of 3 would leave no curtain
        // to read, and its stride would go untested.
        for (double t : {0.0, 0.3, 0.6}) {
            FilterInstance f;
            f.prepare(curtains, background, 1.0);
            ASSERT_EQ(f.begin(t), 0);
            EXPECT_EQ(f.frameBytes(width, height),
                      modelFrame(curtains, background, modelOpening(t, 1.0, width)))
                << "strides " << c.curtainStride << " and " << c.backgroundStride << ", time " << t;
        }
    }
}

// Every frame, over widths, heights and times, against the model: this
// covers byte 3 (always input 1's) and every column class.
TEST(FrameSweep, MatchesTheModel)
{
    // Widths 4 and 5 reach only weight 102, two columns from the centre. Full weight needs a
    // distance of five, which width 10 has in one column and width 33 in twelve on each side.
    for (int32_t width : {4, 5, 10, 11, 16, 33}) {
        for (int32_t height : {1, 3}) {
            Picture curtains(width, height), background(width, height);
            curtains.fillNoise(width);
            background.fillNoise(width + 100);
            FilterInstance f;
            f.prepare(curtains, background, 10.0);
            for (int step = 0; step <= 40; ++step) {
                // Quarter steps are exact in binary, so the times carry no accumulated error and
                // the last one is exactly the duration, 10.
                const double t = step * 0.25;
                ASSERT_EQ(f.begin(t), 0);
                ASSERT_EQ(f.frameBytes(width, height),
                          modelFrame(curtains, background, modelOpening(t, 10.0, width)))
                    << width << "x" << height << " at time " << t;
            }
        }
    }
}

TEST(FrameSweep, Byte3IsInput1s)
{
    Picture curtains(12, 2), background(12, 2);
    curtains.fill([](int32_t, int32_t) { return Pixel{{1, 2, 3, 200}}; });
    // 10 * x + y differs for every pixel and peaks at 111, so it fits a byte and never equals the
    // curtains' 200. At time 0 the twelve columns cover the bare centre, the blended ones and
    // those at full weight.
    background.fill([](int32_t x, int32_t y) { return Pixel{{9, 9, 9, uint8_t(10 * x + y)}}; });
    FilterInstance f;
    f.prepare(curtains, background, 1.0);
    ASSERT_EQ(f.begin(0.0), 0);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 12; ++x)
            EXPECT_EQ(framePixel(f, x, y).b[3], 10 * x + y);
}

TEST(FrameSweep, ThePixelBehindTheFrameIsNeverWritten)
{
    Picture curtains(6, 2), background(6, 2);
    curtains.fillNoise(7);
    background.fillNoise(8);
    FilterInstance f;
    f.prepare(curtains, background, 1.0);
    ASSERT_EQ(f.begin(0.0), 0);
    // The host is not meant to write here; the test marks the pixel to see it kept.
    uint8_t *behind = const_cast<uint8_t *>(f.frame) + 6 * 2 * 4;
    // Checked before marking, since the first frame has already been written by now. The later
    // frames are then tested against 0xA5, which also reveals a write of zeros.
    EXPECT_EQ(std::vector<uint8_t>(behind, behind + 4), std::vector<uint8_t>(4, 0));
    std::memset(behind, 0xA5, 4);
    // The pointer taken above is used across these calls, so the check relies on the frame buffer
    // staying in place.
    for (double t : {0.0, 0.5, 1.0})
        ASSERT_EQ(f.begin(t), 0);
    EXPECT_EQ(std::vector<uint8_t>(behind, behind + 4), std::vector<uint8_t>(4, 0xA5));
}

// Outside the domain the opening is clamped: the frame of time 0, or input 1.
TEST(FrameOutsideTheDomain, ClampsToTheNearestEnd)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double duration, time;
        bool showsInput1;  // else the frame of time 0
    } cases[] = {
        {0, 0, false},    {0, 1, true},       {0, -1, false},    {-1, 0.5, false},
        {-1, -1, true},   {inf, 5, false},    {-inf, -5, false}, {1, nan, false},
        {1, -0.5, false}, {1, -1e300, false}, {1, 1e300, true},  {1e-300, 1, true},
        {1, inf, true},   {1, -inf, false},   {inf, inf, false},
    };
    const int32_t width = 11, height = 2;
    Picture curtains(width, height), background(width, height);
    curtains.fillNoise(9);
    background.fillNoise(10);
    const auto atTime0 = modelFrame(curtains, background, 0);
    // An opening as large as the width goes past both edges, so no curtain column remains.
    const auto input1 = modelFrame(curtains, background, width);
    for (const Case &c : cases) {
        FilterInstance f;
        f.prepare(curtains, background, c.duration);
        ASSERT_EQ(f.begin(c.time), 0);
        EXPECT_EQ(f.frameBytes(width, height), c.showsInput1 ? input1 : atTime0)
            << "duration " << c.duration << ", time " << c.time;
    }
}

TEST(FrameInputs, ContentsChangedBetweenFramesShowInTheNextFrame)
{
    Picture curtains(8, 2), background(8, 2);
    curtains.fillNoise(11);
    background.fillNoise(12);
    FilterInstance f;
    f.prepare(curtains, background, 1.0);
    ASSERT_EQ(f.begin(0.25), 0);
    // A copy, so the next begin() cannot change what it is compared with.
    const auto first = f.frameBytes(8, 2);
    ASSERT_EQ(f.begin(0.25), 0);
    EXPECT_EQ(f.frameBytes(8, 2), first) << "same time, same frame";
    // Refilled in place with no new prepare(): the filter has to read the inputs' memory at each
    // begin(), and both pictures must outlive the frames made from them.
    background.fillNoise(13);
    ASSERT_EQ(f.begin(0.25), 0);
    EXPECT_EQ(f.frameBytes(8, 2), modelFrame(curtains, background, modelOpening(0.25, 1, 8)));
}

}  // namespace
