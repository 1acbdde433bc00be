/*
 * Builds the hvcC record in two passes over the sets: the first picks the sequence set that heads
 * it and the highest level, the second groups the units by kind and appends them whole. The
 * heading set is unescaped so that its profile bytes can be copied and its later fields read bit
 * by bit. A failure at any step gives an empty result, not a partial record.
 */
#include "smart/nal/hevc_description.h"

#include <algorithm>
#include <optional>

#include "smart/nal/hevc_parameter_sets.h"
#include "smart/nal/nal_bits.h"
#include "smart/nal/rbsp_bits.h"

namespace hevc {

namespace {

// The facts of a sequence set that hvcC states beside its profile.
struct Format {
    unsigned subLayers = 0;  // sps_max_sub_layers_minus1
    bool nested = false;
    unsigned chroma = 1, lumaDepth = 8, chromaDepth = 8;
};

// Takes the payload after the two-byte NAL header, already unescaped. The fields have no fixed
// positions, so each one before the bit depths must be consumed in order, even those whose values
// are dropped.
std::optional<Format> formatOf(const std::vector<uint8_t> &rbsp)
{
    RbspReader r(rbsp);
    Format f;
    r.bits(4);
    f.subLayers = r.bits(3);
    f.nested = r.bit();
    if (f.subLayers > 6)
        return std::nullopt;
    // 96 bits: the general profile's 88 and the level's 8.
    r.bits(32), r.bits(32), r.bits(32);
    bool profile[8] = {}, level[8] = {};
    for (unsigned i = 0; i < f.subLayers; ++i)
        profile[i] = r.bit(), level[i] = r.bit();
    // Flags and padding together fill 16 bits whenever there are sub-layers: with 2, four flag
    // bits and then 12 of padding.
    if (f.subLayers > 0)
        r.bits(2 * static_cast<int>(8 - f.subLayers));
    for (unsigned i = 0; i < f.subLayers; ++i) {
        if (profile[i])
            r.bits(32), r.bits(32), r.bits(24);
        if (level[i])
            r.bits(8);
    }
    r.ue();  // sps_seq_parameter_set_id
    f.chroma = r.ue();
    if (f.chroma == 3)
        r.bit();
    r.ue(), r.ue();
    if (r.bit())
        r.ue(), r.ue(), r.ue(), r.ue();
    f.lumaDepth = r.ue() + 8;
    f.chromaDepth = r.ue() + 8;
    if (r.failed() || f.chroma > 3 || f.lumaDepth > 16 || f.chromaDepth > 16)
        return std::nullopt;
    return f;
}

// Big-endian, as hvcC's fields are: 0xf000 goes out as f0 then 00.
void put16(std::vector<uint8_t> &out, size_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

}  // namespace

std::vector<uint8_t> describeEvery(const std::vector<std::vector<uint8_t>> &sets)
{
    const NalCodec &h265 = codec();
    const std::vector<uint8_t> *head = nullptr;
    int level = 0;
    for (const std::vector<uint8_t> &set : sets) {
        if (nalType(set.data(), set.size()) != kSequenceSet)
            continue;
        level = std::max(level, h265.level(set));
        // Strictly greater, so the first of equally ranked sets stays the head. Main 10 ranks 3
        // over Main's 2, but a High tier adds 1000 and outranks both.
        if (!head || h265.descriptionRank(set) > h265.descriptionRank(*head))
            head = &set;
    }
    if (!head || head->size() < 3)
        return {};
    const std::vector<uint8_t> rbsp = unescapedPayload(head->data() + 2, head->size() - 2);
    const std::optional<Format> format = formatOf(rbsp);
    // Bytes 1 to 11 are copied below and byte 12 is the set's own level, hence 13.
    if (!format || rbsp.size() < 13 || level <= 0)
        return {};
    std::vector<uint8_t> out;
    out.push_back(1);  // configurationVersion
    // general_profile_space, tier and profile, the 32 compatibility flags
    // and 48 bits of constraints as the sequence set has them; the level
    // the highest.
    out.insert(out.end(), rbsp.begin() + 1, rbsp.begin() + 12);
    out.push_back(static_cast<uint8_t>(level));
    put16(out, 0xf000);  // min_spatial_segmentation_idc: none stated
    out.push_back(0xfc);  // parallelismType: unknown
    out.push_back(static_cast<uint8_t>(0xfc | format->chroma));
    // Stored as the excess over 8 under five set bits: 10-bit luma gives 0xfa.
    out.push_back(static_cast<uint8_t>(0xf8 | (format->lumaDepth - 8)));
    out.push_back(static_cast<uint8_t>(0xf8 | (format->chromaDepth - 8)));
    put16(out, 0);  // avgFrameRate: unstated
    // constantFrameRate 0, numTemporalLayers, temporalIdNested, and
    // 4-byte lengths.
    out.push_back(static_cast<uint8_t>(((format->subLayers + 1) << 3) | (format->nested << 2) | 3));
    // Indexed by setKind: video, sequence, picture. The pointers borrow from `sets`.
    std::vector<std::vector<const std::vector<uint8_t> *>> arrays(3);
    for (const std::vector<uint8_t> &set : sets) {
        const int kind = h265.setKind(set.data(), set.size());
        if (kind >= 0)
            arrays[static_cast<size_t>(kind)].push_back(&set);
    }
    // Byte 22, which forEachDescribedNal reads as its loop count, so it must leave out the empty
    // kinds skipped below.
    out.push_back(static_cast<uint8_t>(std::count_if(arrays.begin(), arrays.end(),
                                                     [](const auto &units) { return !units.empty(); })));
    for (size_t kind = 0; kind < arrays.size(); ++kind) {
        if (arrays[kind].empty())
            continue;
        // array_completeness: every set of the kind is here, none in the
        // stream.
        out.push_back(static_cast<uint8_t>(0x80 | (kVideoSet + kind)));
        put16(out, arrays[kind].size());
        for (const std::vector<uint8_t> *unit : arrays[kind]) {
            // A longer unit's length would be cut to its low 16 bits, and a reader would lose its
            // place.
            if (unit->size() > 0xffff)
                return {};
            put16(out, unit->size());
            out.insert(out.end(), unit->begin(), unit->end());
        }
    }
    return out;
}

}  // namespace hevc
