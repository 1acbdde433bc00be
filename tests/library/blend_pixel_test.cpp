// The blend of one pixel, over every byte pair at every weight the
// composition uses, against its worked values and known properties.

#include <gtest/gtest.h>

#include <vector>

#include "render/blend_pixel.h"
#include "support/curtain_model.h"

namespace {

// Runs blendPixel on four-byte pixels and checks the frame pixel, which it changes in place.
// blendByte narrows a call to one byte, so loops over byte pairs can compare the result with the
// model and with an integer quotient, while small tables pin whole pixels to literal values.
// Weight 0 leaves the frame as it was, 255 gives the curtain's three colour bytes, and byte 3
// stays the frame's own. The tests share no mutable state, so they can run in any order.
const uint8_t kWeights[] = {51, 102, 153, 204, 255};

// Sets only byte 0 of both pixels and leaves the rest zero. The answer is read from frame because
// blendPixel writes into its first argument.
uint8_t blendByte(uint8_t frameByte, uint8_t curtainByte, uint8_t weight)
{
    uint8_t frame[4] = {frameByte, 0, 0, 0}, curtain[4] = {curtainByte, 0, 0, 0};
    blendPixel(frame, curtain, weight);
    return frame[0];
}

TEST(BlendPixel, EveryBytePairAtEveryWeight)
{
    for (int weight : {0, 51, 102, 153, 204, 255})
        for (int f = 0; f < 256; ++f)
            for (int s = 0; s < 256; ++s)
                ASSERT_EQ(blendByte(uint8_t(f), uint8_t(s), uint8_t(weight)),
                          modelBlendByte(uint8_t(f), uint8_t(s), uint8_t(weight)))
                    << "frame " << f << ", curtain " << s << ", weight " << weight;
}

TEST(BlendPixel, WorkedExample)
{
    const uint8_t curtain[4] = {250, 0, 0, 5};
    const struct {
        uint8_t weight;
        uint8_t after[4];
    } rows[] = {
        {51, {58, 160, 123, 77}},  {102, {106, 120, 92, 77}}, {153, {154, 80, 61, 77}},
        {204, {202, 40, 30, 77}},  {255, {250, 0, 0, 77}},
    };
    for (const auto &row : rows) {
        // A fresh pixel per row, since the blend overwrites it. At weight 51 byte 0 becomes (51 x
        // 250 + 204 x 10) / 255 = 58.
        uint8_t frame[4] = {10, 200, 155, 77};
        blendPixel(frame, curtain, row.weight);
        EXPECT_EQ(std::vector<uint8_t>(frame, frame + 4),
                  std::vector<uint8_t>(row.after, row.after + 4))
            << "weight " << int(row.weight);
    }
}

TEST(BlendPixel, SmallCases)
{
    // In the third row 204 x 155 / 255 is exactly 124, yet 123 is expected: the double result
    // lands just below the whole number and is truncated.
    const struct {
        uint8_t frame[4], curtain[4], weight, after[4];
    } cases[] = {
        {{0, 0, 0, 0}, {255, 255, 255, 255}, 51, {51, 51, 51, 0}},
        {{255, 255, 255, 9}, {0, 0, 0, 1}, 51, {204, 204, 204, 9}},
        {{155, 155, 155, 1}, {0, 0, 0, 2}, 51, {123, 123, 123, 1}},  // quotient 124
        {{155, 155, 155, 1}, {0, 0, 0, 2}, 102, {92, 92, 92, 1}},    // quotient 93
        {{93, 94, 93, 3}, {93, 94, 93, 4}, 51, {92, 94, 92, 3}},
        {{1, 2, 3, 4}, {9, 8, 7, 6}, 0, {1, 2, 3, 4}},
    };
    for (const auto &c : cases) {
        uint8_t frame[4];
        std::copy(c.frame, c.frame + 4, frame);
        blendPixel(frame, c.curtain, c.weight);
        EXPECT_EQ(std::vector<uint8_t>(frame, frame + 4), std::vector<uint8_t>(c.after, c.after + 4));
    }
}

// Anchors independent of any formula: the double arithmetic falls one below
// the integer quotient in a known number of pairs, and at full weight it is
// exact.
TEST(BlendPixel, DiffersFromTheIntegerQuotientWhereItShould)
{
    const struct {
        uint8_t weight;
        int below;
    } counts[] = {{51, 629}, {102, 351}, {153, 351}, {204, 629}, {255, 0}};
    for (const auto &c : counts) {
        int below = 0;
        for (int f = 0; f < 256; ++f)
            for (int s = 0; s < 256; ++s) {
                const int quotient = (c.weight * s + (255 - c.weight) * f) / 255;
                const int got = blendByte(uint8_t(f), uint8_t(s), c.weight);
                // With a quotient of 0, one below would be -1, which no byte can be, so such a
                // pair has to match exactly.
                ASSERT_TRUE(got == quotient || got == quotient - 1) << f << " " << s;
                below += got == quotient - 1;
            }
        EXPECT_EQ(below, c.below) << "weight " << int(c.weight);
    }
}

TEST(BlendPixel, BytesThatDoNotSurviveBlendingWithThemselves)
{
    // A byte blended with itself should give the whole number v, so the slightest shortfall in the
    // double sum truncates to v - 1.
    const std::vector<int> at51 = {93, 113, 131, 155, 161, 163, 171, 186,
                                   201, 203, 211, 226, 241, 243, 251};
    const std::vector<int> at102 = {155, 243};
    const std::vector<int> none;
    const struct {
        uint8_t weight;
        const std::vector<int> &lost;
    } cases[] = {{51, at51}, {204, at51}, {102, at102}, {153, at102}, {255, none}, {0, none}};
    // Weights that add up to 255 share a list: with equal bytes, exchanging 51 and 204 only
    // exchanges the two terms of the sum.
    for (const auto &c : cases) {
        std::vector<int> lost;
        for (int v = 0; v < 256; ++v) {
            const int got = blendByte(uint8_t(v), uint8_t(v), c.weight);
            if (got != v) {
                EXPECT_EQ(got, v - 1);
                lost.push_back(v);
            }
        }
        EXPECT_EQ(lost, c.lost) << "weight " << int(c.weight);
    }
}

TEST(BlendPixel, ChannelsAreIndependentAndByte3IsKept)
{
    uint8_t frame[4] = {10, 200, 155, 77};
    const uint8_t curtain[4] = {250, 0, 0, 5};
    blendPixel(frame, curtain, 51);
    // blendByte keeps the other channels at zero, so a channel that leaked into its neighbour
    // would show as a difference here.
    for (int k = 0; k < 3; ++k) {
        const uint8_t start[3] = {10, 200, 155};
        EXPECT_EQ(frame[k], blendByte(start[k], curtain[k], 51));
    }
    EXPECT_EQ(frame[3], 77);
}

}  // namespace
