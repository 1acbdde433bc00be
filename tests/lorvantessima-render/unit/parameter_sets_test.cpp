// The NAL units of H.264 and H.265 as a splice reads them: each unit's kind,
// the parameter sets of a description (avcC, hvcC, Annex B), what their
// sequence sets say, and a level raised without harm to the rest.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "smart/nal/h264_parameter_sets.h"
#include "smart/nal/hevc_parameter_sets.h"
#include "smart/nal/nal_bits.h"
#include "smart/nal/parameter_sets.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes hex(const std::string &text)
{
    Bytes out;
    for (size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// x265's units for a 64x48 Main stream at level 1 (general_level_idc 30),
// five frames buffered, two held back: each with emulation prevention bytes.
const std::string kVideoSet = "40 01 0c 01 ff ff 01 60 00 00 03 00 90 00 00 03 00 00 03 00 1e 95 98 09";
const std::string kSequenceSet = "42 01 01 01 60 00 00 03 00 90 00 00 03 00 00 03 00 1e a0 20 83 16 59 59 ae 4c af 01 "
                                 "68 08 00 00 03 00 08 00 00 03 00 f0 40";
const std::string kPictureSet = "44 01 c1 73 d0 89";
// Its hvcC: 22 bytes of facts with the length size (4) in byte 21, then
// three arrays of one unit each.
const std::string kHvcC = "01 01 60 00 00 00 90 00 00 00 00 00 1e f0 00 fc fd f8 f8 00 00 0f 03 "
                          "20 00 01 00 18 " + kVideoSet + " 21 00 01 00 29 " + kSequenceSet +
                          " 22 00 01 00 06 " + kPictureSet;
// x264's avcC of a Constrained Baseline stream at level 1, one reference
// frame: its sequence set, then its picture set.
const std::string kAvcSequenceSet = "67 42 c0 0a da 11 ec 04 40 00 00 03 00 40 00 00 0f 03 c4 89 a8";
const std::string kAvcC = "01 42 c0 0a ff e1 00 15 " + kAvcSequenceSet + " 01 00 04 68 ce 0f c8";

std::string annexB(const std::vector<std::string> &units)
{
    std::string text;
    for (const std::string &unit : units)
        text += "00 00 00 01 " + unit + " ";
    return text;
}

TEST(ParameterSets, ADescriptionGivesItsSetsAndWhatTheySay)
{
    struct Case {
        const char *what;
        const NalCodec &codec;
        std::string extradata;
        int lengthSize;
        std::string sets;  // in force after it, in Annex B form
        int profile, level, frameBuffer;
    };
    const std::string hevcSets = annexB({kVideoSet, kSequenceSet, kPictureSet});
    const Case cases[] = {
        {"hvcC", hevc::codec(), kHvcC, 4, hevcSets, 1, 30, 5},
        {"H.265 in Annex B, out of order", hevc::codec(), annexB({kPictureSet, kSequenceSet, kVideoSet}), 0,
         hevcSets, 1, 30, 5},
        {"hvcC cut inside its sequence set", hevc::codec(), kHvcC.substr(0, kHvcC.find(" a0 20")), 4,
         annexB({kVideoSet}), 0, 0, 0},
        {"avcC", h264::codec(), kAvcC, 4, annexB({kAvcSequenceSet, "68 ce 0f c8"}), 66, 10, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes extradata = hex(c.extradata);
        const int size = static_cast<int>(extradata.size());
        EXPECT_EQ(c.codec.lengthSizeOf(extradata.data(), size), c.lengthSize);
        ParameterSets sets(c.codec);
        sets.takeExtradata(extradata.data(), size);
        EXPECT_EQ(sets.annexB(), hex(c.sets));
        EXPECT_EQ(sets.profile(), c.profile);
        EXPECT_EQ(sets.level(), c.level);
        EXPECT_EQ(sets.referenceFrames(), c.frameBuffer);
    }
}

TEST(ParameterSets, EachUnitIsKnownByItsHeader)
{
    struct Case {
        const NalCodec &codec;
        std::string header;
        bool closedGroup;
        int kind;
    };
    const Case cases[] = {
        {hevc::codec(), "26 01", true, -1},   // IDR_W_RADL
        {hevc::codec(), "28 01", true, -1},   // IDR_N_LP
        {hevc::codec(), "2a 01", false, -1},  // CRA: its leading pictures may need frames before it
        {hevc::codec(), "02 01", false, -1},  // TRAIL_R
        {hevc::codec(), "40 01", false, 0},   // VPS
        {hevc::codec(), "42 01", false, 1},   // SPS
        {hevc::codec(), "44 01", false, 2},   // PPS
        {hevc::codec(), "46 01", false, -1},  // access unit delimiter
        {hevc::codec(), "42", false, -1},     // shorter than its header
        {h264::codec(), "65", true, -1},
        {h264::codec(), "41", false, -1},
        {h264::codec(), "67", false, 0},
        {h264::codec(), "68", false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codec.name() + std::string(" ") + c.header);
        const Bytes nal = hex(c.header);
        EXPECT_EQ(c.codec.startsClosedGroup(nal.data(), nal.size()), c.closedGroup);
        EXPECT_EQ(c.codec.setKind(nal.data(), nal.size()), c.kind);
    }
}

TEST(ParameterSets, PacketsSplitIntoTheirUnitsInEitherForm)
{
    struct Case {
        const char *what;
        std::string packet;
        int lengthSize;
        bool whole;
        std::vector<std::string> units;
    };
    const Case cases[] = {
        {"Annex B, three- and four-byte start codes", "00 00 01 46 01 50 00 00 00 01 28 01 af 00", 0, true,
         {"46 01 50", "28 01 af"}},
        {"length-prefixed", "00 00 00 02 46 01 00 00 00 03 28 01 af", 4, true, {"46 01", "28 01 af"}},
        {"a length past the packet's end", "00 00 00 02 46 01 00 00 00 09 28 01 af", 4, false, {"46 01"}},
        {"no start code", "46 01 50", 0, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes packet = hex(c.packet);
        std::vector<Bytes> units;
        EXPECT_EQ(forEachNal(packet.data(), packet.size(), c.lengthSize,
                             [&](const uint8_t *nal, size_t size) { units.emplace_back(nal, nal + size); }),
                  c.whole);
        std::vector<Bytes> expected;
        for (const std::string &unit : c.units)
            expected.push_back(hex(unit));
        EXPECT_EQ(units, expected);
    }
}

// Of stretches that differ, the description is the one of the highest
// profile and, for H.265, tier: a High tier set (bit 5 of the profile
// byte) ranks above a Main tier one of the same profile.
TEST(ParameterSets, TheDescriptionRanksByProfileAndTier)
{
    std::string highTier = kSequenceSet;
    highTier.replace(highTier.find("01 01 60"), 8, "01 21 60");
    struct Case {
        const NalCodec &codec;
        std::string lower, higher;
    };
    const Case cases[] = {
        {hevc::codec(), kSequenceSet, highTier},
        {h264::codec(), kAvcSequenceSet, "67 64 " + kAvcSequenceSet.substr(6)},  // Constrained Baseline, High
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.higher);
        ParameterSets lower(c.codec), higher(c.codec);
        const Bytes a = hex(c.lower), b = hex(c.higher);
        ASSERT_TRUE(lower.take(a.data(), a.size()));
        ASSERT_TRUE(higher.take(b.data(), b.size()));
        EXPECT_GT(higher.profileRank(), lower.profileRank());
        EXPECT_EQ(higher.level(), lower.level());
    }
}

// The description of stretches at several levels names the highest: the
// level byte sits among zeros, so its emulation prevention bytes are worked
// out again, and the rest of each set reads as before.
TEST(ParameterSets, ARaisedLevelLeavesTheRestOfEachSetAsItWas)
{
    const Bytes hvcC = hex(kHvcC);
    ParameterSets sets(hevc::codec());
    sets.takeExtradata(hvcC.data(), static_cast<int>(hvcC.size()));
    const Bytes before = sets.annexB();
    sets.raiseLevel(20);  // below its own: nothing changes
    EXPECT_EQ(sets.annexB(), before);
    sets.raiseLevel(93);  // level 3.1
    EXPECT_EQ(sets.level(), 93);
    EXPECT_EQ(sets.referenceFrames(), 5);
    EXPECT_EQ(sets.profile(), 1);
    // Each set without its emulation prevention bytes differs from the
    // original in its level byte alone, and reads back to the same ids.
    std::vector<Bytes> raised;
    forEachNal(sets.annexB().data(), sets.annexB().size(), 0,
               [&](const uint8_t *nal, size_t size) { raised.emplace_back(nal, nal + size); });
    ASSERT_EQ(raised.size(), 3u);
    const std::string originals[] = {kVideoSet, kSequenceSet, kPictureSet};
    const size_t levelAt[] = {15, 12, 99};  // in the payload; the picture set has none
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Bytes original = hex(originals[i]);
        Bytes expected = unescapedPayload(original.data() + 2, original.size() - 2);
        if (levelAt[i] < expected.size())
            expected[levelAt[i]] = 93;
        EXPECT_EQ(unescapedPayload(raised[i].data() + 2, raised[i].size() - 2), expected);
        EXPECT_EQ(hevc::codec().setId(raised[i].data(), raised[i].size()), 0u);
        EXPECT_EQ(escapedPayload(unescapedPayload(original.data(), original.size())), original);
    }
}

}  // namespace
