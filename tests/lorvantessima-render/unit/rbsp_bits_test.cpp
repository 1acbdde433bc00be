// The RBSP writer's copy of a run of bits, a byte at a time where it can,
// against the plain copy one bit at a time: every offset of the writer and
// of the source, every length up to a few bytes and one of many.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "smart/nal/rbsp_bits.h"

namespace {

// `lead` bits of the pattern 1 0 1 1, then bits [from, to) of `source`,
// one at a time.
std::vector<uint8_t> copiedBitByBit(size_t lead, const std::vector<uint8_t> &source, size_t from, size_t to)
{
    RbspWriter out;
    for (size_t i = 0; i < lead; ++i)
        out.bit(i % 4 != 1);
    for (size_t at = from; at < to; ++at)
        out.bit((source[at / 8] >> (7 - at % 8)) & 1);
    out.align();
    return out.bytes();
}

std::vector<uint8_t> copied(size_t lead, const std::vector<uint8_t> &source, size_t from, size_t to)
{
    RbspWriter out;
    for (size_t i = 0; i < lead; ++i)
        out.bit(i % 4 != 1);
    out.copy(source, from, to);
    EXPECT_EQ(out.size(), lead + (to - from));
    out.align();
    return out.bytes();
}

TEST(RbspWriter, CopiesRunsOfBitsAsOneBitAtATimeDoes)
{
    std::mt19937 random(7);
    std::vector<uint8_t> source(600);
    for (uint8_t &byte : source)
        byte = static_cast<uint8_t>(random());
    for (size_t lead = 0; lead < 17; ++lead)
        for (size_t from = 0; from < 17; ++from)
            for (size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 31, 40, 4000, 4800 - 17}) {
                const size_t to = std::min(from + length, source.size() * 8);
                ASSERT_EQ(copied(lead, source, from, to), copiedBitByBit(lead, source, from, to))
                    << "lead " << lead << ", bits " << from << " to " << to;
            }
    // To the very last bit of the source.
    EXPECT_EQ(copied(3, source, 5, source.size() * 8), copiedBitByBit(3, source, 5, source.size() * 8));
}

}  // namespace
