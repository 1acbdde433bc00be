#include "smart/nal/hevc_parameter_sets.h"

#include "smart/nal/hevc_description.h"
#include "smart/nal/nal_bits.h"

namespace hevc {

namespace {

// Byte positions in the payloads (after the two-byte header, without
// emulation prevention bytes) of a video set's and a sequence set's
// general_level_idc: each follows the set's first fields, the profile
// byte, 32 compatibility flags and 48 bits of constraints.
constexpr size_t kVideoSetLevel = 4 + 11, kSequenceSetLevel = 1 + 11;

// Skips a profile_tier_level with its general profile: 88 bits and the
// level, then each sub-layer's profile and level where flagged.
bool skipProfileTierLevel(NalBits &bits, unsigned subLayers)
{
    if (!bits.bits(32) || !bits.bits(32) || !bits.bits(32))  // the general profile (88 bits) and level (8)
        return false;
    bool profile[8] = {}, level[8] = {};
    for (unsigned i = 0; i < subLayers; ++i) {
        const std::optional<unsigned> p = bits.bit(), l = bits.bit();
        if (!p || !l)
            return false;
        profile[i] = *p;
        level[i] = *l;
    }
    if (subLayers > 0 && !bits.bits(2 * static_cast<int>(8 - subLayers)))  // reserved_zero_2bits
        return false;
    for (unsigned i = 0; i < subLayers; ++i)
        if ((profile[i] && !(bits.bits(32) && bits.bits(32) && bits.bits(24))) || (level[i] && !bits.bits(8)))
            return false;
    return true;
}

class Hevc : public NalCodec {
public:
    const char *name() const override { return "H.265"; }
    uint32_t inBandSampleEntry() const override { return 'h' | 'e' << 8 | 'v' << 16 | '1' << 24; }
    uint32_t outOfBandSampleEntry() const override { return 'h' | 'v' << 8 | 'c' << 16 | '1' << 24; }
    std::vector<uint8_t> describeAll(const std::vector<std::vector<uint8_t>> &sets) const override
    {
        return describeEvery(sets);
    }
    std::pair<int, int> describedProfileAndLevel(const std::vector<uint8_t> &description) const override
    {
        // hvcC: the profile in the low five bits of byte 1, the level in byte 12.
        return description.size() > 12 ? std::pair<int, int>(description[1] & 0x1f, description[12])
                                       : std::pair<int, int>(0, 0);
    }

    int lengthSizeOf(const uint8_t *extradata, int size) const override
    {
        // Annex B starts 00 00 01 or 00 00 00 01; hvcC has its length size
        // in byte 21.
        const bool hvcC = size >= 23 && (extradata[0] || extradata[1] || extradata[2] > 1);
        return hvcC ? (extradata[21] & 3) + 1 : 0;
    }

    void forEachDescribedNal(const uint8_t *extradata, int size, const NalTake &take) const override
    {
        if (lengthSizeOf(extradata, size) == 0) {
            forEachNal(extradata, static_cast<size_t>(size), 0, take);
            return;
        }
        // hvcC: a count of arrays after its 22 bytes of facts, each a type,
        // a count of units and the units, each with a 16-bit length.
        const size_t end = static_cast<size_t>(size);
        const unsigned arrays = extradata[22];
        size_t at = 23;
        for (unsigned a = 0; a < arrays; ++a) {
            if (end - at < 3)
                return;
            const unsigned count = (static_cast<unsigned>(extradata[at + 1]) << 8) | extradata[at + 2];
            at += 3;
            if (!takeDescribedUnits(extradata, end, at, count, take))
                return;
        }
    }

    bool startsClosedGroup(const uint8_t *nal, size_t size) const override
    {
        // A clean random access picture's leading pictures may need
        // frames before it: only IDR pictures start a copy.
        const int type = nalType(nal, size);
        return type == kIdrWithLeading || type == kIdrNoLeading;
    }

    bool delimitsAccessUnit(const uint8_t *nal, size_t size) const override
    {
        return nalType(nal, size) == kAccessUnitDelimiter;
    }

    int setKind(const uint8_t *nal, size_t size) const override
    {
        const int type = nalType(nal, size);
        return type >= kVideoSet && type <= kPictureSet ? type - kVideoSet : -1;
    }
    int setKinds() const override { return 3; }
    int sequenceKind() const override { return kSequenceSet - kVideoSet; }
    std::optional<unsigned> pictureSetOfSlice(const uint8_t *nal, size_t size) const override
    {
        if (size < 3)
            return std::nullopt;
        // first_slice_segment_in_pic_flag, and in a random access picture
        // no_output_of_prior_pics_flag, come first.
        const int type = nalType(nal, size);
        NalBits bits(nal + 2, size - 2);
        const bool read = bits.bit() && (type < 16 || type > 23 || bits.bit());
        return read ? bits.ue() : std::nullopt;
    }
    std::optional<unsigned> sequenceSetOfPictureSet(const uint8_t *nal, size_t size) const override
    {
        if (size < 3)
            return std::nullopt;
        NalBits bits(nal + 2, size - 2);
        return bits.ue() ? bits.ue() : std::nullopt;
    }

    std::optional<unsigned> setId(const uint8_t *nal, size_t size) const override
    {
        if (size < 3)
            return std::nullopt;
        switch (nalType(nal, size)) {
        case kVideoSet: return nal[2] >> 4;  // vps_video_parameter_set_id, four bits
        case kSequenceSet: {
            const std::optional<SequenceFacts> facts = readSequenceSet(nal, size);
            return facts ? std::optional<unsigned>(facts->id) : std::nullopt;
        }
        case kPictureSet: {
            NalBits bits(nal + 2, size - 2);
            return bits.ue();
        }
        default: return std::nullopt;
        }
    }

    int profile(const std::vector<uint8_t> &sps) const override
    {
        const std::optional<SequenceFacts> facts = readSequenceSet(sps.data(), sps.size());
        return facts ? facts->profile : 0;
    }

    int profileRank(int profile) const override
    {
        // Main Still Picture (3) is within Main (1), Main within Main 10
        // (2); the range extensions and the rest allow more.
        switch (profile) {
        case 0: return 0;
        case 3: return 1;
        case 1: return 2;
        case 2: return 3;
        default: return 4 + profile;
        }
    }

    int descriptionRank(const std::vector<uint8_t> &sps) const override
    {
        // A High tier level allows all its Main tier level does and more.
        const std::optional<SequenceFacts> facts = readSequenceSet(sps.data(), sps.size());
        return facts ? profileRank(facts->profile) + (facts->highTier ? 1000 : 0) : 0;
    }

    int level(const std::vector<uint8_t> &sps) const override
    {
        const std::optional<SequenceFacts> facts = readSequenceSet(sps.data(), sps.size());
        return facts ? facts->level : 0;
    }

    std::optional<unsigned> frameBuffer(const std::vector<uint8_t> &sps) const override
    {
        const std::optional<SequenceFacts> facts = readSequenceSet(sps.data(), sps.size());
        return facts ? std::optional<unsigned>(facts->pictureBuffer) : std::nullopt;
    }

    void raiseLevel(std::vector<uint8_t> &set, int level) const override
    {
        const int type = nalType(set.data(), set.size());
        if ((type != kVideoSet && type != kSequenceSet) || level <= 0 || level > 255)
            return;
        // The level is a byte among zeros: its emulation prevention bytes
        // are worked out again around it.
        std::vector<uint8_t> payload = unescapedPayload(set.data() + 2, set.size() - 2);
        const size_t at = type == kVideoSet ? kVideoSetLevel : kSequenceSetLevel;
        if (payload.size() <= at || payload[at] >= level)
            return;
        payload[at] = static_cast<uint8_t>(level);
        std::vector<uint8_t> rewritten(set.begin(), set.begin() + 2);
        const std::vector<uint8_t> escaped = escapedPayload(payload);
        rewritten.insert(rewritten.end(), escaped.begin(), escaped.end());
        set = std::move(rewritten);
    }
};

}  // namespace

int nalType(const uint8_t *nal, size_t size)
{
    return size >= 2 ? (nal[0] >> 1) & 0x3f : -1;
}

std::optional<SequenceFacts> readSequenceSet(const uint8_t *nal, size_t size)
{
    if (nalType(nal, size) != kSequenceSet || size < 3)
        return std::nullopt;
    const std::vector<uint8_t> payload = unescapedPayload(nal + 2, size - 2);
    if (payload.size() <= kSequenceSetLevel)
        return std::nullopt;
    SequenceFacts facts;
    facts.profile = payload[1] & 0x1f;
    facts.highTier = (payload[1] >> 5) & 1;
    facts.level = payload[kSequenceSetLevel];
    NalBits bits(nal + 2, size - 2);
    const std::optional<unsigned> first = bits.bits(8);  // video set id (4), sub-layers - 1 (3), nesting (1)
    if (!first)
        return std::nullopt;
    const unsigned subLayers = (*first >> 1) & 7;
    if (subLayers > 6 || !skipProfileTierLevel(bits, subLayers))
        return std::nullopt;
    const std::optional<unsigned> id = bits.ue(), chroma = bits.ue();
    if (!id || !chroma || *id > 15)
        return std::nullopt;
    facts.id = *id;
    if (*chroma == 3 && !bits.bit())  // separate_colour_plane_flag
        return std::nullopt;
    if (!bits.ue() || !bits.ue())  // width, height
        return std::nullopt;
    const std::optional<unsigned> window = bits.bit();
    if (!window || (*window && !(bits.ue() && bits.ue() && bits.ue() && bits.ue())))
        return std::nullopt;
    if (!bits.ue() || !bits.ue() || !bits.ue())  // bit depths, log2_max_pic_order_cnt_lsb_minus4
        return std::nullopt;
    // The ordering of every sub-layer, or of the highest alone: the last
    // read is the highest's, which a decoder of the whole stream keeps.
    const std::optional<unsigned> each = bits.bit();
    if (!each)
        return std::nullopt;
    for (unsigned i = *each ? 0 : subLayers; i <= subLayers; ++i) {
        const std::optional<unsigned> buffer = bits.ue(), reorder = bits.ue(), latency = bits.ue();
        if (!buffer || !reorder || !latency || *buffer > 15)
            return std::nullopt;
        facts.pictureBuffer = *buffer + 1;
        facts.reorder = *reorder;
    }
    return facts;
}

const NalCodec &codec()
{
    static const Hevc hevc;
    return hevc;
}

}  // namespace hevc
