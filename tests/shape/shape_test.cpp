// The shapes hosts give the curtain: the curves' values and order, the
// closing time, and the transposition, with a down frame checked against
// the library's frame of transposed pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "support/filter_instance.h"
#include "lorvantessima_shape.h"
#include "support/picture.h"

namespace {

TEST(Easing, CurvesGiveTheirDocumentedValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Results are compared exactly, without a tolerance. Ease-in cubes progress (0.25 gives
    // 0.015625), ease-out is one minus the cube of what remains (0.75 gives 1 - 0.015625 =
    // 0.984375), and the first half of ease-in-out is four times the cube (0.25 gives 0.0625).
    const struct {
        lorvantessima_easing easing;
        double p, f;
    } cases[] = {
        // Dyadic progress: every operation exact, so these are the formulas' values.
        {LORVANTESSIMA_LINEAR, 0.25, 0.25},      {LORVANTESSIMA_EASE_IN, 0.5, 0.125},
        {LORVANTESSIMA_EASE_IN, 0.25, 0.015625}, {LORVANTESSIMA_EASE_OUT, 0.5, 0.875},
        {LORVANTESSIMA_EASE_OUT, 0.75, 0.984375}, {LORVANTESSIMA_EASE_IN_OUT, 0.25, 0.0625},
        {LORVANTESSIMA_EASE_IN_OUT, 0.5, 0.5},   {LORVANTESSIMA_EASE_IN_OUT, 0.75, 0.9375},
        // The ends, and progress outside them clamped.
        {LORVANTESSIMA_EASE_IN, 0, 0},           {LORVANTESSIMA_EASE_OUT, 1, 1},
        {LORVANTESSIMA_EASE_IN_OUT, 1, 1},       {LORVANTESSIMA_EASE_OUT, -3, 0},
        {LORVANTESSIMA_EASE_IN, 7, 1},           {LORVANTESSIMA_EASE_IN_OUT, nan, 0},
        {LORVANTESSIMA_LINEAR, nan, 0},
        // Rounded once an operation: 0.1 * 0.1 is 0.010000000000000002, times 0.1.
        {LORVANTESSIMA_EASE_IN, 0.1, 0.010000000000000002 * 0.1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(lorvantessima_easing_name(c.easing)) + " at " + std::to_string(c.p));
        EXPECT_EQ(lorvantessima_eased(c.easing, c.p), c.f);
    }
}

TEST(Easing, EveryCurveRisesFromZeroToOneWithoutFalling)
{
    // The loop casts 0 to 3 to the enum, so a curve added later goes unchecked until the bound is
    // raised, here and in the name test.
    for (int e = 0; e < 4; ++e) {
        const auto easing = static_cast<lorvantessima_easing>(e);
        SCOPED_TRACE(lorvantessima_easing_name(easing));
        double previous = 0;
        for (int i = 0; i <= 10000; ++i) {
            const double f = lorvantessima_eased(easing, i / 10000.0);
            // Starting from 0 also rejects a negative first value. ASSERT leaves the test at the
            // first dip instead of reporting thousands of samples.
            ASSERT_GE(f, previous) << "at " << i / 10000.0;
            ASSERT_LE(f, 1.0);
            previous = f;
        }
        EXPECT_EQ(lorvantessima_eased(easing, 0.0), 0.0);
        EXPECT_EQ(lorvantessima_eased(easing, 1.0), 1.0);
    }
}

TEST(Easing, NamesAreTheEditorsOnes)
{
    // Each name must lead back to the number it came from, which ties the two lookups together.
    for (int e = 0; e < 4; ++e)
        EXPECT_EQ(lorvantessima_easing_named(lorvantessima_easing_name(static_cast<lorvantessima_easing>(e))), e);
    EXPECT_EQ(lorvantessima_easing_named("ease-in-out"), LORVANTESSIMA_EASE_IN_OUT);
    // Matching is exact: wrong case, a bare prefix, a missing hyphen and a trailing space all give
    // -1, which is no curve's value.
    for (const char *wrong : {"", "Ease-In", "ease", "easein", "linear "})
        EXPECT_EQ(lorvantessima_easing_named(wrong), -1) << wrong;
    EXPECT_EQ(lorvantessima_easing_named(nullptr), -1);
}

TEST(ShapedTime, ClosingRunsTheTimeBackwards)
{
    lorvantessima_shape shape = {LORVANTESSIMA_EASE_IN, 0, 0};
    EXPECT_EQ(lorvantessima_shaped_time(&shape, 0.5, 2.0), 0.25);
    shape.closing = 1;
    // Easing comes first, the reversal second: 0.5 eases to 0.125, which is 0.25 out of 2, and
    // closing gives 2 - 0.25 = 1.75. Easing the reversed progress would give 0.25 instead.
    EXPECT_EQ(lorvantessima_shaped_time(&shape, 0.5, 2.0), 1.75);
    EXPECT_EQ(lorvantessima_shaped_time(&shape, 0.0, 2.0), 2.0);
    EXPECT_EQ(lorvantessima_shaped_time(&shape, 1.0, 2.0), 0.0);
}

TEST(LibraryTime, LinearPassesTheHostsTimeThroughAndCurvesDivideOnce)
{
    const double duration = 3.0;
    lorvantessima_shape shape = {LORVANTESSIMA_LINEAR, 0, 0};
    // 3 * (0.21 / 3) is 0.20999999999999996: linear hands over the time itself.
    ASSERT_NE(duration * (0.21 / duration), 0.21);
    EXPECT_EQ(lorvantessima_library_time(&shape, 0.21, duration), 0.21);
    // Down only turns the picture, so it must leave the time alone.
    shape.down = 1;
    EXPECT_EQ(lorvantessima_library_time(&shape, 0.21, duration), 0.21);
    shape.closing = 1;
    EXPECT_EQ(lorvantessima_library_time(&shape, 0.21, duration), 3.0 - 0.21);
    shape = {LORVANTESSIMA_EASE_IN, 0, 0};
    const double p = 0.21 / duration;
    // The grouping matters: each product is rounded, so multiplying in another order could differ
    // in the last bit and fail the exact comparison.
    EXPECT_EQ(lorvantessima_library_time(&shape, 0.21, duration), duration * ((p * p) * p));
    shape.closing = 1;
    EXPECT_EQ(lorvantessima_library_time(&shape, 0.21, duration), duration - duration * ((p * p) * p));
    // Past the end a curve holds at 1, linear leaves the clamping to the library.
    EXPECT_EQ(lorvantessima_library_time(&shape, 5.0, duration), 0.0);
}

// A picture of width x height from a transposed one, and back.
std::vector<uint8_t> transposed(const uint8_t *pixels, int32_t stride, int32_t width, int32_t height)
{
    // The result has `width` rows of `height` pixels, hence its stride of height * 4. Pixel (x, y)
    // lands at index x * height + y, and a second call with the sizes exchanged undoes the first.
    std::vector<uint8_t> out(size_t(width) * height * 4);
    lorvantessima_transpose(pixels, stride, width, height, out.data(), height * 4);
    return out;
}

TEST(Transpose, MovesEveryPixelToItsMirrorAcrossTheDiagonal)
{
    // The sizes lie below, on and past multiples of 16, and unequal pairs such as 3x33 show up
    // exchanged dimensions.
    for (const int32_t w : {1, 3, 16, 17, 40})
        for (const int32_t h : {1, 15, 16, 33}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
            Picture picture(w, h, w * 4 + 12);  // rows padded
            picture.fillNoise(static_cast<uint32_t>(w * 100 + h));
            const std::vector<uint8_t> t = transposed(picture.top(), picture.stride(), w, h);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    ASSERT_EQ(0, std::memcmp(&t[(size_t(x) * h + y) * 4], picture.at(x, y).b, 4));
            // The transposed picture is h wide and w high with packed rows, so its stride is h * 4
            // and the sizes swap places.
            const std::vector<uint8_t> back = transposed(t.data(), h * 4, h, w);
            // Rows are compared one at a time because the source is padded while `back` is packed.
            for (int32_t y = 0; y < h; ++y)
                ASSERT_EQ(0, std::memcmp(&back[size_t(y) * w * 4], picture.top() + ptrdiff_t(y) * picture.stride(),
                                         size_t(w) * 4));
        }
}

// A down frame is the library's frame of the transposed pictures, turned
// back: its split runs along the centre row, which at time 0 shows input 1
// across the whole width while the rows above and below it are input 0.
TEST(Down, SplitsAtTheCentreRow)
{
    // An odd height leaves a single centre row, 13 / 2 = 6, and unequal sides make a mix-up of
    // width and height visible.
    constexpr int32_t kWidth = 12, kHeight = 13;
    Picture curtains(kWidth, kHeight), background(kWidth, kHeight);
    curtains.fill([](int32_t, int32_t) { return Pixel{{200, 10, 10, 255}}; });
    // Alpha differs too, 77 against 255, so byte 3 tells which input it came from.
    background.fill([](int32_t, int32_t) { return Pixel{{10, 10, 200, 77}}; });
    const std::vector<uint8_t> a = transposed(curtains.top(), curtains.stride(), kWidth, kHeight);
    const std::vector<uint8_t> b = transposed(background.top(), background.stride(), kWidth, kHeight);
    // The library sees pictures 13 wide and 12 high: the row to be split has become a column,
    // which its sideways opening can split.
    Picture ta(kHeight, kWidth), tb(kHeight, kWidth);
    ta.fill([&](int32_t x, int32_t y) {
        Pixel p;
        std::memcpy(p.b, &a[(size_t(y) * kHeight + x) * 4], 4);
        return p;
    });
    tb.fill([&](int32_t x, int32_t y) {
        Pixel p;
        std::memcpy(p.b, &b[(size_t(y) * kHeight + x) * 4], 4);
        return p;
    });
    FilterInstance instance;
    instance.prepare(ta, tb, 1.0);
    // The frame is read only after a successful begin, so a failure has to end the test here.
    ASSERT_EQ(instance.begin(0.0), 0);
    const std::vector<uint8_t> composed = instance.frameBytes(kHeight, kWidth);
    // Transposing the 13x12 frame gives back 12x13, the size of the original pictures.
    const std::vector<uint8_t> frame = transposed(composed.data(), kHeight * 4, kHeight, kWidth);
    for (int32_t x = 0; x < kWidth; ++x) {
        EXPECT_EQ(0, std::memcmp(&frame[(size_t(kHeight / 2) * kWidth + x) * 4], background.at(x, 0).b, 4));
        // Only the three colour bytes are input 0's in this row; the fourth is checked separately
        // below.
        EXPECT_EQ(0, std::memcmp(&frame[size_t(x) * 4], curtains.at(x, 0).b, 3)) << "top row, column " << x;
        EXPECT_EQ(frame[size_t(x) * 4 + 3], 77) << "byte 3 is input 1's";
    }
}

}  // namespace
