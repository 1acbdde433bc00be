// The memory budget: reservations that only add up, whatever their order;
// a decoder's allowance that counts the render's frames until they are
// reserved; an encoder lowered to fit, and the default budget.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/memory_budget.h"
#include "support/render_error.h"
#include "support/usable_memory.h"

namespace {

// Checks how one memory budget is shared out between the parts of a render. Parts are reserved
// from a MemoryBudget that counts down and throws RenderError once one does not fit; a
// DecoderAllowance reads that same budget for the largest picture it may take, and fitEncoder
// lowers threads and look-ahead until its estimate fits, then reserves it. The last tests cover
// the text that reports a lowered encoder, the default budget and the sizes read from the command
// line. Nothing large is allocated: the figures are plain arithmetic.
constexpr uint64_t kMiB = uint64_t(1) << 20;

TEST(MemoryBudget, WhetherReservationsFitDoesNotDependOnTheirOrder)
{
    for (const uint64_t total : {100 * kMiB, 60 * kMiB}) {
        std::vector<uint64_t> parts = {10 * kMiB, 20 * kMiB, 30 * kMiB, 40 * kMiB};
        // next_permutation reaches every order only from the ascending one, and returns false
        // after the last, so the loop tries all 24.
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
            // The parts add up to 100 MiB, so each order fits a budget of 100 with nothing left,
            // and each order must be refused somewhere in a budget of 60.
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
    // 100 less the 40 MiB taken by a.png; the refused 70 must not be subtracted, or later parts
    // would be refused for memory nobody holds.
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
        // Both allowances are built before the reservation and asked again after it, so maxPixels
        // has to follow the budget as it stands and not a figure kept from construction. The flag
        // marks the input whose allowance already counts the render's frames.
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
            // A size the render cannot reserve must already have been too large for input 0's
            // decoder.
            EXPECT_FALSE(fitsBefore);
        }
        EXPECT_EQ(input0.maxPixels(), input1.maxPixels()) << "once reserved, the render's frames count once";
    }
}

// What changes the picture least goes first: threads down to one, then
// look-ahead down to one frame, and none at all (x264's macroblock tree
// off) only where nothing else fits.
TEST(MemoryBudget, AnEncoderGivesUpThreadsThenLookAheadThenItsTree)
{
    const EncoderCost cost{50, 3.2, 12};
    const Size hd{1920, 1080};
    const uint64_t pixels = uint64_t(hd.width) * uint64_t(hd.height);
    // The estimate: 24 MiB and the pixels times the cost's bytes.
    const auto bytes = [&](int threads, int lookahead) {
        // Look-ahead costs by the frame and threads from the second on. With 12 threads and 40
        // frames a pixel takes 50 + 128 + 132 = 310 bytes, about 637 MiB in all at 1920x1080.
        return 24 * kMiB + uint64_t(double(pixels) * (50 + 3.2 * lookahead + 12 * (threads - 1)));
    };
    struct Case {
        const char *what;
        uint64_t budget;
        EncoderFit fit;
    };
    // Budgets are set exactly at an estimate or a byte below it, to pin each step. One byte short
    // of 12 threads gives the 8 asked for, though 11 would fit.
    const Case cases[] = {
        {"room for its own threads", 8192 * kMiB, {12, 40}},
        {"its own threads fit exactly", bytes(12, 40), {12, 40}},
        {"a byte short of its own: the threads asked", bytes(12, 40) - 1, {8, 40}},
        {"threads lowered, the whole look-ahead kept", bytes(5, 40), {5, 40}},
        {"one thread with the whole look-ahead", bytes(1, 40) + kMiB, {1, 40}},
        {"then look-ahead, down to a frame", bytes(1, 17), {1, 17}},
        {"a frame of look-ahead keeps the tree", bytes(1, 1), {1, 1}},
        {"no look-ahead only where a frame does not fit", bytes(1, 1) - 1, {1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MemoryBudget budget(c.budget);
        const EncoderFit fit = budget.fitEncoder("v.mp4", "libx264", cost, hd, 8, 40, 12);
        EXPECT_EQ(fit.threads, c.fit.threads);
        EXPECT_EQ(fit.lookahead, c.fit.lookahead);
        EXPECT_EQ(budget.left(), c.budget - bytes(fit.threads, fit.lookahead)) << "the estimate reserved";
    }
    MemoryBudget none(64 * kMiB);
    // Even one thread without look-ahead needs 50 bytes for each of 8,294,400 pixels, about 395
    // MiB, so there is nothing left to give up.
    EXPECT_THROW(none.fitEncoder("v.mp4", "libx264", cost, Size{3840, 2160}, 8, 40), RenderError);
}

TEST(MemoryBudget, WhatAFitLoweredIsNamed)
{
    const uint64_t budget = 2048 * kMiB;
    // The asked fit comes before the one obtained; equal fits give no text, and otherwise only the
    // lowered values are named.
    EXPECT_EQ(loweredText("libx264", {22, 40}, {22, 40}, budget), "");
    EXPECT_EQ(loweredText("libx264", {22, 40}, {9, 40}, budget),
              "libx264 runs 9 threads (of 22) to fit the 2.0 GiB memory budget (--memory SIZE)");
    EXPECT_EQ(loweredText("libx264", {22, 40}, {1, 12}, budget),
              "libx264 runs 1 thread (of 22) and 12 frames of look-ahead (of 40) to fit the 2.0 GiB memory "
              "budget (--memory SIZE)");
    EXPECT_EQ(loweredText("libx264", {22, 40}, {1, 0}, budget),
              "libx264 runs 1 thread (of 22) and no look-ahead (of 40) to fit the 2.0 GiB memory budget "
              "(--memory SIZE), without its macroblock tree");
}

// Half of what the process may use in all, never of what is free.
TEST(MemoryBudget, TheDefaultIsHalfWhatTheProcessMayUse)
{
    EXPECT_EQ(defaultMemory(24 * 1024 * kMiB), 12 * 1024 * kMiB);
    EXPECT_EQ(defaultMemory(3 * 1024 * kMiB), 1536 * kMiB);
    // Half would be 50 MiB, which is raised to 64.
    EXPECT_EQ(defaultMemory(100 * kMiB), 64 * kMiB) << "never below the least --memory takes";
    EXPECT_EQ(defaultMemory(0), kDefaultMemory) << "not known: the fixed default";
    EXPECT_EQ(defaultMemory(), defaultMemory(usableMemory()));
}

TEST(MemoryBudget, SizesAsTheCommandLineGivesThem)
{
    EXPECT_EQ(parseMemorySize("512M"), 512 * kMiB);
    EXPECT_EQ(parseMemorySize("1.5GiB"), 1536 * kMiB);
    EXPECT_EQ(parseMemorySize("2g"), 2048 * kMiB);
    EXPECT_EQ(parseMemorySize("100000000"), 100000000u);
    // 63M is just under the least size taken, and 1e30T is beyond what 64 bits can count.
    for (const char *bad : {"", "63M", "1.5X", "2GB2", "-1G", "nan", "1e30T"})
        EXPECT_THROW(parseMemorySize(bad), UsageError) << bad;
    EXPECT_EQ(memoryText(60 * kMiB), "60 MiB");
    EXPECT_EQ(memoryText(1536 * kMiB), "1.5 GiB");
}

}  // namespace
