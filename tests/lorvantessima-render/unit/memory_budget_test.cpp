// The memory budget: reservations that only add up, whatever their order;
// a decoder's allowance that counts the render's frames until they are
// reserved; an encoder lowered to fit.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/memory_budget.h"
#include "support/render_error.h"

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;

TEST(MemoryBudget, WhetherReservationsFitDoesNotDependOnTheirOrder)
{
    for (const uint64_t total : {100 * kMiB, 60 * kMiB}) {
        std::vector<uint64_t> parts = {10 * kMiB, 20 * kMiB, 30 * kMiB, 40 * kMiB};
        std::sort(parts.begin(), parts.end());
        do {
            MemoryBudget budget(total);
            bool fitted = true;
            try {
                for (uint64_t part : parts)
                    budget.reserve("v.mp4", "a part", part);
            } catch (const RenderError &) {
                fitted = false;
            }
            EXPECT_EQ(fitted, total >= 100 * kMiB) << "total " << total;
            if (fitted) {
                EXPECT_EQ(budget.left(), 0u);
            }
        } while (std::next_permutation(parts.begin(), parts.end()));
    }
}

TEST(MemoryBudget, ARefusalSaysWhatItNeededAndWhatWasLeft)
{
    MemoryBudget budget(100 * kMiB);
    budget.reserve("a.png", "decoding", 40 * kMiB);
    try {
        budget.reserve("v.mp4", "encoding 1920x1080 with libx264", 70 * kMiB);
        FAIL() << "70 MiB fitted into 60";
    } catch (const RenderError &e) {
        EXPECT_EQ(std::string(e.what()), "v.mp4: encoding 1920x1080 with libx264 needs about 70 MiB, more than the "
                                         "60 MiB left of the 100 MiB memory budget (--memory SIZE, or a smaller "
                                         "--size)");
    }
    EXPECT_EQ(budget.left(), 60 * kMiB) << "a refused reservation took memory";
}

// Input 0's pictures are the render's when --size is not given: a picture
// of that size fits its decoder before the render's frames are reserved
// exactly when it fits after.
TEST(MemoryBudget, ADecoderAllowanceIsTheSameBeforeAndAfterTheRenderIsReserved)
{
    for (const Size size : {Size{1920, 1080}, Size{3840, 2160}, Size{4000, 3000}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        MemoryBudget budget(512 * kMiB);
        const DecoderAllowance input0(budget, true), input1(budget, false);
        const uint64_t pixels = uint64_t(size.width) * uint64_t(size.height);
        const bool fitsBefore = pixels <= input0.maxPixels();
        EXPECT_LE(input0.maxPixels(), input1.maxPixels());
        bool reserved = true;
        try {
            budget.reserveRender("v.mp4", size);
        } catch (const RenderError &) {
            reserved = false;
        }
        if (reserved) {
            EXPECT_EQ(pixels <= input0.maxPixels(), fitsBefore);
        } else {
            EXPECT_FALSE(fitsBefore);
        }
        EXPECT_EQ(input0.maxPixels(), input1.maxPixels()) << "once reserved, the render's frames count once";
    }
}

TEST(MemoryBudget, AnEncoderLowersItsLookAheadBeforeItsThreads)
{
    const EncoderCost cost{56, 3.2, 14};
    const Size hd{1920, 1080};
    {
        MemoryBudget roomy(8192 * kMiB);
        const EncoderFit fit = roomy.fitEncoder("v.mp4", "libx264", cost, hd, 8, 40, 12);
        EXPECT_EQ(fit.threads, 12);  // its own choice, where it fits
        EXPECT_EQ(fit.lookahead, 40);
    }
    {
        // 24 MiB + 1920 x 1080 x (56 + 3.2 x 10 + 14 x 7) bytes
        MemoryBudget tight(400 * kMiB);
        const EncoderFit fit = tight.fitEncoder("v.mp4", "libx264", cost, hd, 8, 40, 12);
        EXPECT_EQ(fit.threads, 8);
        EXPECT_EQ(fit.lookahead, 10);
    }
    {
        // 24 MiB + 1920 x 1080 x (56 + 14 x 4) bytes
        MemoryBudget tighter(250 * kMiB);
        const EncoderFit fit = tighter.fitEncoder("v.mp4", "libx264", cost, hd, 8, 40, 12);
        EXPECT_EQ(fit.lookahead, 0);
        EXPECT_EQ(fit.threads, 5);
        EXPECT_EQ(tighter.left(), 250 * kMiB - 24 * kMiB - uint64_t(1920 * 1080) * 112) << "the estimate reserved";
    }
    MemoryBudget none(64 * kMiB);
    EXPECT_THROW(none.fitEncoder("v.mp4", "libx264", cost, Size{3840, 2160}, 8, 40), RenderError);
}

TEST(MemoryBudget, SizesAsTheCommandLineGivesThem)
{
    EXPECT_EQ(parseMemorySize("512M"), 512 * kMiB);
    EXPECT_EQ(parseMemorySize("1.5GiB"), 1536 * kMiB);
    EXPECT_EQ(parseMemorySize("2g"), 2048 * kMiB);
    EXPECT_EQ(parseMemorySize("100000000"), 100000000u);
    for (const char *bad : {"", "63M", "1.5X", "2GB2", "-1G", "nan", "1e30T"})
        EXPECT_THROW(parseMemorySize(bad), UsageError) << bad;
    EXPECT_EQ(memoryText(60 * kMiB), "60 MiB");
    EXPECT_EQ(memoryText(1536 * kMiB), "1.5 GiB");
}

}  // namespace
