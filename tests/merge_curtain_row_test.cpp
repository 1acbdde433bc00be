// The full-weight row kernel against its plain twin, over lengths and every
// byte alignment, with each source flush against an inaccessible page.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/merge_curtain_row.h"
#include "support/guarded_buffer.h"

namespace {

// A xorshift generator: the same seed gives the same bytes, so a failure at a given length and
// offset can be repeated.
void fillNoise(uint8_t *bytes, size_t count, uint32_t seed)
{
    // The + 1 keeps seed 0, used for 0 pixels at offset 0, from starting at state 0, which the
    // shifts and xors would never leave.
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < count; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = static_cast<uint8_t>(state >> 24);
    }
}

TEST(MergeCurtainRow, SameBytesAsThePlainKernel)
{
    std::vector<size_t> lengths;
    // Lengths 0 to 70 take in the empty row and every remainder a kernel working in blocks of up
    // to 64 pixels can leave.
    for (size_t n = 0; n <= 70; ++n)
        lengths.push_back(n);
    lengths.insert(lengths.end(), {1023, 1920, 1921});

    for (GuardedBuffer::Flush flush : {GuardedBuffer::Flush::End, GuardedBuffer::Flush::Start})
        for (size_t pixels : lengths)
            for (size_t offset = 0; offset < 16; ++offset) {
                const size_t bytes = 4 * pixels;
                GuardedBuffer curtain(bytes, flush), background(bytes, flush);
                // The two seeds differ by 7, so curtain and background hold different noise and a
                // mix-up of the sources shows.
                fillNoise(curtain.data(), bytes, uint32_t(pixels * 16 + offset));
                fillNoise(background.data(), bytes, uint32_t(pixels * 16 + offset + 7));
                curtain.setReadOnly(true);
                background.setReadOnly(true);

                // The frame starts `offset` bytes into its buffer: at the
                // guard behind it (End) or `offset` bytes past a page (Start).
                GuardedBuffer frame(offset + bytes, flush);
                std::memset(frame.data(), 0xC3, frame.size());
                // Copied from the whole prefilled frame, the `offset` bytes before the row
                // included, so the comparison below also catches a write ahead of the row's start.
                std::vector<uint8_t> expected(frame.data(), frame.data() + frame.size());
                mergeCurtainRow_C(expected.data() + offset, curtain.data(), background.data(), pixels);

                mergeCurtainRow(frame.data() + offset, curtain.data(), background.data(), pixels);
                ASSERT_EQ(std::vector<uint8_t>(frame.data(), frame.data() + frame.size()), expected)
                    << pixels << " pixels at byte offset " << offset;
                ASSERT_TRUE(frame.slackIntact()) << pixels << " pixels at byte offset " << offset;
            }
}

TEST(MergeCurtainRow, TakesColourFromTheCurtainAndByte3FromTheBackground)
{
    const uint8_t curtain[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t background[8] = {11, 12, 13, 14, 15, 16, 17, 18};
    // Written out by hand, since the test above only shows that two kernels agree. Pixel 0 takes
    // 1, 2, 3 from the curtain and 14 from the background.
    const uint8_t expected[8] = {1, 2, 3, 14, 5, 6, 7, 18};
    uint8_t frame[8] = {};
    mergeCurtainRow_C(frame, curtain, background, 2);
    EXPECT_EQ(0, std::memcmp(frame, expected, 8));
}

}  // namespace
