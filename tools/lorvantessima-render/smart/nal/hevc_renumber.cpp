/*
 * Gives one encoder's H.265 parameter sets new ids and rewrites each slice segment header to
 * match, working on bits without decoding any picture. Renumbering::of reads from the three sets
 * the SliceSyntax that settles how long a slice header is, and keeps it with the old and new ids.
 * set() and unit() then find where a unit's ids lie and put the new ones between bits copied from
 * either side. The slices given to unit() must be coded against those same sets. The readers take
 * fields strictly in bitstream order, so one field missed or read twice would shift every later
 * one.
 */
#include "smart/nal/hevc_renumber.h"

#include "smart/nal/hevc_parameter_sets.h"
#include "smart/nal/nal_bits.h"
#include "smart/nal/rbsp_bits.h"

namespace hevc {

namespace {

// Types 16 to 23 are the random access pictures, whose slice headers carry one flag more. unit()
// takes every type from 0 to 31 for a slice.
constexpr int kBrokenLinkWithLeading = 16, kLastRandomAccess = 23, kLastSlice = 31;

// The payload behind the two-byte header. A `size` under 2 would wrap to a huge length, so the
// callers turn away units shorter than 3 bytes first.
std::vector<uint8_t> rbspOf(const uint8_t *nal, size_t size)
{
    return unescapedPayload(nal + 2, size - 2);
}

// A unit of `header` (its two bytes) and `rbsp`, escaped again.
std::vector<uint8_t> unitOf(const uint8_t *header, const std::vector<uint8_t> &rbsp)
{
    std::vector<uint8_t> unit(header, header + 2);
    const std::vector<uint8_t> escaped = escapedPayload(rbsp);
    unit.insert(unit.end(), escaped.begin(), escaped.end());
    return unit;
}

// Where the RBSP's payload ends: before its stop bit, the last one bit.
std::optional<size_t> payloadEnd(const std::vector<uint8_t> &rbsp)
{
    // Trailing zero bytes are passed over. Positions count from the top bit of byte 0: if the last
    // non-zero byte is byte 5 and holds 0xa8, its lowest one bit is at shift 3, which gives 5 * 8
    // + 4 = 44. An empty or all-zero payload gives nothing.
    for (size_t byte = rbsp.size(); byte-- > 0;)
        if (rbsp[byte])
            for (int bit = 0; bit < 8; ++bit)
                if ((rbsp[byte] >> bit) & 1)
                    return byte * 8 + static_cast<size_t>(7 - bit);
    return std::nullopt;
}

// `subLayers` counts those below the highest, at most 6 by the caller's check. The flags of all
// sub-layers come before any of their data, hence two arrays and two loops.
void skipProfileTierLevel(RbspReader &r, unsigned subLayers)
{
    r.bits(32), r.bits(32), r.bits(32);  // the general profile (88 bits) and level (8)
    bool profile[8] = {}, level[8] = {};
    for (unsigned i = 0; i < subLayers; ++i) {
        profile[i] = r.bit();
        level[i] = r.bit();
    }
    // The flags are padded to eight pairs: two sub-layers take 4 flag bits and 12 of padding, 16
    // in all. Without sub-layers there is no padding either.
    if (subLayers > 0)
        r.bits(2 * static_cast<int>(8 - subLayers));
    for (unsigned i = 0; i < subLayers; ++i) {
        if (profile[i])
            r.bits(32), r.bits(32), r.bits(24);
        if (level[i])
            r.bits(8);
    }
}

void skipScalingLists(RbspReader &r)
{
    for (int size = 0; size < 4; ++size)
        for (int matrix = 0; matrix < 6; matrix += size == 3 ? 3 : 1) {
            if (!r.bit()) {
                r.ue();  // scaling_list_pred_matrix_id_delta
                continue;
            }
            // Size 0 sends 16 values and size 1 sends 64. Sizes 2 and 3 would come to 256 and 1024
            // but are capped at 64, with a separate DC value read first.
            const int coefficients = std::min(64, 1 << (4 + (size << 1)));
            if (size > 1)
                r.se();
            for (int i = 0; i < coefficients && !r.failed(); ++i)
                r.se();
        }
}

// A short-term reference set (st_ref_pic_set): its NumDeltaPocs, given
// those of the sets before it; `inSlice` for the one a slice header holds.
unsigned shortTermSet(RbspReader &r, unsigned index, const std::vector<unsigned> &before, bool inSlice)
{
    // Set 0 has none before it to be predicted from, so the flag is not even present. A slice's
    // own set has the index after the sequence set's last, and so has the flag wherever the
    // sequence set holds any.
    if (index != 0 && r.bit()) {  // inter_ref_pic_set_prediction_flag
        const unsigned deltaIdx = inSlice ? r.ue() + 1 : 1;
        r.bit(), r.ue();  // delta_rps_sign, abs_delta_rps_minus1
        // `before` holds the counts of sets 0 to index - 1, so a larger delta would point before
        // its start.
        if (deltaIdx > index) {
            r.fail();
            return 0;
        }
        const unsigned reference = before[index - deltaIdx];
        unsigned count = 0;
        // One entry more than the reference set has, and the second flag is present only where the
        // first is 0. With `reference` 2, the bits 1, 01, 00 make three entries, of which two are
        // counted.
        for (unsigned j = 0; j <= reference && !r.failed(); ++j) {
            const bool used = r.bit();
            const bool useDelta = used || r.bit();
            count += useDelta;
        }
        return count;
    }
    const unsigned negative = r.ue(), positive = r.ue();
    // Each count is bounded before they are added, so the sum stays within 32.
    if (negative > 16 || positive > 16) {
        r.fail();
        return 0;
    }
    for (unsigned i = 0; i < negative + positive && !r.failed(); ++i)
        r.ue(), r.bit();
    return negative + positive;
}

// The bits that number n things: 1 gives 0, 5 gives 3, 510 gives 9. An n above 2^31 would shift
// past the width of unsigned; the callers' limits stay far below that.
unsigned ceilLog2(unsigned n)
{
    unsigned bits = 0;
    while ((1u << bits) < n)
        ++bits;
    return bits;
}

// Reads a sequence set from its sps_seq_parameter_set_id on; `idStart`
// and `idEnd` where that id's bits lie.
bool readSequenceSyntax(const std::vector<uint8_t> &rbsp, SliceSyntax &s, size_t &idStart, size_t &idEnd)
{
    // Single reads are not checked. failed() is asked in the loops and at the end, and the range
    // checks on the way keep a wild value from being used as a shift, a bit count or a loop's
    // bound.
    RbspReader r(rbsp);
    r.bits(4);
    const unsigned subLayers = r.bits(3);
    r.bit();
    if (subLayers > 6)
        return false;
    skipProfileTierLevel(r, subLayers);
    idStart = r.position();
    r.ue();
    idEnd = r.position();
    const unsigned chroma = r.ue();
    if (chroma == 3)
        s.separateColourPlanes = r.bit();
    s.chromaArrayType = s.separateColourPlanes ? 0 : chroma;
    const unsigned width = r.ue(), height = r.ue();
    if (width > 65535 || height > 65535)
        return false;
    if (r.bit())
        r.ue(), r.ue(), r.ue(), r.ue();
    r.ue(), r.ue();  // bit depths
    s.pocLsbBits = r.ue() + 4;
    const bool each = r.bit();
    // Three numbers for each sub-layer, or for the highest alone: with `subLayers` 2 that is nine
    // numbers or three.
    for (unsigned i = each ? 0 : subLayers; i <= subLayers && !r.failed(); ++i)
        r.ue(), r.ue(), r.ue();
    const unsigned minCb = r.ue() + 3, ctb = minCb + r.ue();
    r.ue(), r.ue(), r.ue(), r.ue();  // transform sizes and depths
    if (r.bit() && r.bit())          // scaling_list_enabled_flag, sps_scaling_list_data_present_flag
        skipScalingLists(r);
    r.bit();  // amp_enabled_flag
    s.sao = r.bit();
    if (r.bit()) {  // pcm_enabled_flag
        r.bits(8), r.ue(), r.ue(), r.bit();
    }
    const unsigned shortTermSets = r.ue();
    if (shortTermSets > 64 || ctb > 6 || s.pocLsbBits > 16)
        return false;
    // deltaPocs grows as the sets are read, so it holds exactly i counts when set i may refer back
    // to them.
    for (unsigned i = 0; i < shortTermSets && !r.failed(); ++i)
        s.deltaPocs.push_back(shortTermSet(r, i, s.deltaPocs, false));
    s.longTermRefs = r.bit();
    if (s.longTermRefs) {
        s.longTermRefsInSps = r.ue();
        if (s.longTermRefsInSps > 32)
            return false;
        for (unsigned i = 0; i < s.longTermRefsInSps; ++i)
            r.bits(static_cast<int>(s.pocLsbBits)), r.bit();
    }
    s.temporalMvp = r.bit();
    const unsigned ctbSize = 1u << ctb;
    // Both divisions round up, as a block cut by the picture's edge still counts: 1920x1080 in
    // blocks of 64 is 30 * 17 = 510, so an address takes 9 bits. The smallest block is 8, so the
    // largest product is 8192 * 8192, which fits.
    const unsigned ctbs = ((width + ctbSize - 1) / ctbSize) * ((height + ctbSize - 1) / ctbSize);
    s.ctbAddressBits = ceilLog2(ctbs);
    return !r.failed() && width > 0 && height > 0;
}

// Reads a picture set; `idsEnd` where its two ids end.
bool readPictureSyntax(const std::vector<uint8_t> &rbsp, SliceSyntax &s, size_t &idsEnd)
{
    RbspReader r(rbsp);
    r.ue(), r.ue();
    idsEnd = r.position();
    s.dependentSlices = r.bit();
    s.outputFlag = r.bit();
    s.extraBits = r.bits(3);
    r.bit();  // sign_data_hiding_enabled_flag
    s.cabacInit = r.bit();
    s.refsL0 = r.ue();
    s.refsL1 = r.ue();
    r.se();          // init_qp_minus26
    r.bit(), r.bit();  // constrained_intra_pred_flag, transform_skip_enabled_flag
    if (r.bit())
        r.ue();  // diff_cu_qp_delta_depth
    r.se(), r.se();
    s.chromaQpOffsets = r.bit();
    s.weightedPred = r.bit();
    s.weightedBipred = r.bit();
    r.bit();  // transquant_bypass_enabled_flag
    s.tiles = r.bit();
    s.waveFronts = r.bit();
    if (s.tiles) {
        const unsigned columns = r.ue(), rows = r.ue();
        if (columns > 64 || rows > 64)
            return false;
        // Both counts are one less than the real number, and the last column and row have no size
        // of their own: 4 by 2 tiles read as 3 and 1, and 3 + 1 sizes follow.
        if (!r.bit())
            for (unsigned i = 0; i < columns + rows; ++i)
                r.ue();
        r.bit();
    }
    s.loopFilterAcrossSlices = r.bit();
    if (r.bit()) {  // deblocking_filter_control_present_flag
        s.deblockingOverride = r.bit();
        s.deblockingDisabled = r.bit();
        if (!s.deblockingDisabled)
            r.se(), r.se();
    }
    if (r.bit())
        skipScalingLists(r);
    const bool listsModified = r.bit();
    r.ue();  // log2_parallel_merge_level_minus2
    s.headerExtension = r.bit();
    const bool extended = r.bit();
    // List modification and extensions can add slice header fields that readSliceHeader does not
    // step over, so such a set is refused here before any slice is misread.
    return !r.failed() && !listsModified && !extended && s.refsL0 < 15 && s.refsL1 < 15;
}

void skipWeights(RbspReader &r, unsigned refs, unsigned chroma)
{
    std::vector<unsigned> luma(refs), colour(refs);
    for (unsigned &flag : luma)
        flag = r.bit();
    if (chroma)
        for (unsigned &flag : colour)
            flag = r.bit();
    // The flags of all references come first, then the values of each. Without chroma, `colour`
    // keeps its zeros and no chroma values are read.
    for (unsigned i = 0; i < refs; ++i) {
        if (luma[i])
            r.se(), r.se();
        if (colour[i])
            r.se(), r.se(), r.se(), r.se();
    }
}

// The bit where a slice segment header ends (before its byte_alignment),
// and where its picture set id lies; null where it cannot be read.
struct SliceHeader {
    size_t idStart, idEnd, end;
};
std::optional<SliceHeader> readSliceHeader(const std::vector<uint8_t> &rbsp, int type, const SliceSyntax &s)
{
    RbspReader r(rbsp);
    SliceHeader h{};
    const bool first = r.bit();
    if (type >= kBrokenLinkWithLeading && type <= kLastRandomAccess)
        r.bit();
    h.idStart = r.position();
    r.ue();
    h.idEnd = r.position();
    bool dependent = false;
    if (!first) {
        if (s.dependentSlices)
            dependent = r.bit();
        r.bits(static_cast<int>(s.ctbAddressBits));
    }
    bool saoLuma = false, saoChroma = false, deblockingDisabled = s.deblockingDisabled;
    // A dependent segment takes these fields from the slice before it, so its header goes straight
    // on to the entry points.
    if (!dependent) {
        r.bits(static_cast<int>(s.extraBits));
        const unsigned sliceType = r.ue();  // 0 B, 1 P, 2 I
        if (sliceType > 2)
            return std::nullopt;
        if (s.outputFlag)
            r.bit();
        if (s.separateColourPlanes)
            r.bits(2);
        bool temporalMvp = false;
        // An IDR picture refers to no earlier one, so it has neither an order count nor reference
        // sets, and `temporalMvp` stays false for it.
        if (type != kIdrWithLeading && type != kIdrNoLeading) {
            r.bits(static_cast<int>(s.pocLsbBits));
            const unsigned sets = static_cast<unsigned>(s.deltaPocs.size());
            // A zero bit means the slice spells out its own set. Otherwise it picks one of the
            // sequence set's, by an index that takes no bits when there is just one.
            if (!r.bit())
                shortTermSet(r, sets, s.deltaPocs, true);
            else if (sets > 1)
                r.bits(static_cast<int>(ceilLog2(sets)));
            if (s.longTermRefs) {
                const unsigned inSps = s.longTermRefsInSps > 0 ? r.ue() : 0;
                const unsigned pictures = r.ue();
                if (inSps + pictures > 32)
                    return std::nullopt;
                for (unsigned i = 0; i < inSps + pictures; ++i) {
                    if (i < inSps) {
                        if (s.longTermRefsInSps > 1)
                            r.bits(static_cast<int>(ceilLog2(s.longTermRefsInSps)));
                    } else {
                        r.bits(static_cast<int>(s.pocLsbBits)), r.bit();
                    }
                    if (r.bit())
                        r.ue();
                }
            }
            if (s.temporalMvp)
                temporalMvp = r.bit();
        }
        if (s.sao) {
            saoLuma = r.bit();
            if (s.chromaArrayType != 0)
                saoChroma = r.bit();
        }
        if (sliceType != 2) {
            unsigned refsL0 = s.refsL0, refsL1 = s.refsL1;
            if (r.bit()) {
                refsL0 = r.ue();
                if (sliceType == 0)
                    refsL1 = r.ue();
            }
            if (refsL0 > 14 || refsL1 > 14)
                return std::nullopt;
            if (sliceType == 0)
                r.bit();  // mvd_l1_zero_flag
            if (s.cabacInit)
                r.bit();
            if (temporalMvp) {
                const bool fromL0 = sliceType == 0 ? r.bit() : true;
                // The counts are one less than the real number, so an index is present only when
                // the list has at least two entries to choose from.
                if ((fromL0 && refsL0 > 0) || (!fromL0 && refsL1 > 0))
                    r.ue();
            }
            if ((s.weightedPred && sliceType == 1) || (s.weightedBipred && sliceType == 0)) {
                r.ue();
                if (s.chromaArrayType != 0)
                    r.se();
                skipWeights(r, refsL0 + 1, s.chromaArrayType);
                if (sliceType == 0)
                    skipWeights(r, refsL1 + 1, s.chromaArrayType);
            }
            r.ue();  // five_minus_max_num_merge_cand
        }
        r.se();  // slice_qp_delta
        if (s.chromaQpOffsets)
            r.se(), r.se();
        bool overridden = false;
        if (s.deblockingOverride)
            overridden = r.bit();
        if (overridden) {
            deblockingDisabled = r.bit();
            if (!deblockingDisabled)
                r.se(), r.se();
        }
        // The flag is present only if some in-loop filter is at work in this slice, which is why
        // the SAO flags and the deblocking state were kept.
        if (s.loopFilterAcrossSlices && (saoLuma || saoChroma || !deblockingDisabled))
            r.bit();
    }
    if (s.tiles || s.waveFronts) {
        // Entry points count bytes of slice data, so copying them as they are is right only
        // because unit() leaves that data unchanged.
        const unsigned offsets = r.ue();
        if (offsets > 4096)
            return std::nullopt;
        if (offsets > 0) {
            const unsigned length = r.ue() + 1;
            if (length > 32)
                return std::nullopt;
            for (unsigned i = 0; i < offsets && !r.failed(); ++i)
                r.bits(static_cast<int>(length));
        }
    }
    if (s.headerExtension) {
        const unsigned length = r.ue();
        if (length > 256)
            return std::nullopt;
        for (unsigned i = 0; i < length; ++i)
            r.bits(8);
    }
    h.end = r.position();
    if (r.failed())
        return std::nullopt;
    // byte_alignment(): a one bit, then zeros to the byte's end.
    if (!r.bit() || r.failed())
        return std::nullopt;
    while (r.position() % 8)
        if (r.bit())
            return std::nullopt;
    return h;
}

// Where the RBSP's byte `at` lies in the escaped payload `escaped`.
size_t escapedOffset(const uint8_t *escaped, size_t size, size_t at)
{
    size_t out = 0;
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        // An escape byte has no place in the RBSP, so it is passed over without counting. In 00 00
        // 03 01, RBSP byte 2 is the 01 at offset 3. An `at` past the last byte gives `size`.
        if (zeros >= 2 && escaped[i] == 3) {
            zeros = 0;
            continue;
        }
        if (out == at)
            return i;
        zeros = escaped[i] == 0 ? zeros + 1 : 0;
        ++out;
    }
    return size;
}

}  // namespace

std::optional<SliceSyntax> sliceSyntaxOf(const std::vector<uint8_t> &sequenceSet,
                                         const std::vector<uint8_t> &pictureSet)
{
    if (nalType(sequenceSet.data(), sequenceSet.size()) != kSequenceSet || sequenceSet.size() < 3 ||
        nalType(pictureSet.data(), pictureSet.size()) != kPictureSet || pictureSet.size() < 3)
        return std::nullopt;
    SliceSyntax syntax;
    // The bit positions are not needed here. The two readers fill different fields of the one
    // `syntax`.
    size_t a = 0, b = 0;
    if (!readSequenceSyntax(rbspOf(sequenceSet.data(), sequenceSet.size()), syntax, a, b) ||
        !readPictureSyntax(rbspOf(pictureSet.data(), pictureSet.size()), syntax, a))
        return std::nullopt;
    return syntax;
}

std::optional<Renumbering> Renumbering::of(const std::vector<std::vector<uint8_t>> &sets, SetIds to)
{
    const std::vector<uint8_t> *found[3] = {};
    for (const std::vector<uint8_t> &set : sets) {
        const int type = nalType(set.data(), set.size());
        if (type < kVideoSet || type > kPictureSet || set.size() < 3 || found[type - kVideoSet])
            return std::nullopt;
        found[type - kVideoSet] = &set;
    }
    if (!found[0] || !found[1] || !found[2] || to.video > 15 || to.sequence > 15 || to.picture > 63)
        return std::nullopt;
    const std::optional<SliceSyntax> syntax = sliceSyntaxOf(*found[1], *found[2]);
    const NalCodec &h265 = codec();
    const std::optional<unsigned> video = h265.setId(found[0]->data(), found[0]->size()),
                                  sequence = h265.setId(found[1]->data(), found[1]->size()),
                                  picture = h265.setId(found[2]->data(), found[2]->size()),
                                  pictureSequence = h265.sequenceSetOfPictureSet(found[2]->data(), found[2]->size());
    // The three sets must name one another: the picture set this sequence set, and the sequence
    // set, in its first four bits, this video set. `sequence` is known to hold a value by then, so
    // an unread reference counts as a mismatch.
    if (!syntax || !video || !sequence || !picture || pictureSequence != sequence ||
        (rbspOf(found[1]->data(), found[1]->size())[0] >> 4) != *video)
        return std::nullopt;
    Renumbering renumbering;
    renumbering.from_ = SetIds{*video, *sequence, *picture};
    renumbering.to_ = to;
    renumbering.syntax_ = *syntax;
    // set() relies on from_ and to_, so both are filled in before this loop. The results are kept
    // as video, sequence, picture, whatever order the sets came in.
    for (const std::vector<uint8_t> *set : found) {
        const std::optional<std::vector<uint8_t>> renumbered = renumbering.set(set->data(), set->size());
        if (!renumbered)
            return std::nullopt;
        renumbering.renumbered_.push_back(*renumbered);
    }
    return renumbering;
}

std::optional<std::vector<uint8_t>> Renumbering::set(const uint8_t *nal, size_t size) const
{
    if (size < 3)
        return std::nullopt;
    const int type = nalType(nal, size);
    std::vector<uint8_t> rbsp = rbspOf(nal, size);
    const std::optional<size_t> end = payloadEnd(rbsp);
    if (!end)
        return std::nullopt;
    if (type == kVideoSet) {
        // This id is the top four bits of the first byte, so no other bit moves: going from 0 to 2
        // turns 0x0c into 0x2c.
        if ((rbsp[0] >> 4) != from_.video)
            return std::nullopt;
        rbsp[0] = static_cast<uint8_t>((to_.video << 4) | (rbsp[0] & 0x0f));
        return unitOf(nal, rbsp);
    }
    // The ids written anew, the bits after them up to the stop bit as
    // they were.
    RbspWriter out;
    size_t rest = 0;
    if (type == kSequenceSet) {
        SliceSyntax ignored;
        size_t idStart = 0;
        if ((rbsp[0] >> 4) != from_.video || !readSequenceSyntax(rbsp, ignored, idStart, rest))
            return std::nullopt;
        out.bits(to_.video, 4);
        out.copy(rbsp, 4, idStart);
        out.ue(to_.sequence);
    } else if (type == kPictureSet) {
        RbspReader r(rbsp);
        const unsigned picture = r.ue(), sequence = r.ue();
        if (r.failed() || picture != from_.picture || sequence != from_.sequence)
            return std::nullopt;
        rest = r.position();
        out.ue(to_.picture);
        out.ue(to_.sequence);
    } else {
        return std::nullopt;
    }
    if (rest > *end)
        return std::nullopt;
    // Exp-Golomb ids differ in length: 0 is the one bit 1, while 1 is the three bits 010. The bits
    // after them may therefore sit differently in their bytes, so the copy stops before the old
    // stop bit and the end is aligned afresh.
    out.copy(rbsp, rest, *end);
    out.align();
    return unitOf(nal, out.bytes());
}

std::optional<std::vector<uint8_t>> Renumbering::unit(const uint8_t *nal, size_t size) const
{
    const int type = nalType(nal, size);
    // Parameter sets also pass through here with their old ids, so they have to go through set()
    // or be taken from sets().
    if (type < 0 || type > kLastSlice)
        return std::vector<uint8_t>(nal, nal + size);
    if (size < 3)
        return std::nullopt;
    const std::vector<uint8_t> rbsp = rbspOf(nal, size);
    const std::optional<SliceHeader> header = readSliceHeader(rbsp, type, syntax_);
    if (!header)
        return std::nullopt;
    {
        // The header was read by the syntax of the one picture set known here, so a slice that
        // names another id is refused and the result dropped.
        RbspReader r(rbsp);
        r.bits(static_cast<int>(header->idStart));
        if (r.ue() != from_.picture)
            return std::nullopt;
    }
    RbspWriter out;
    out.copy(rbsp, 0, header->idStart);
    out.ue(to_.picture);
    out.copy(rbsp, header->idEnd, header->end);
    out.align();
    // The slice data as it was escaped: the header's last byte holds its
    // alignment's one bit, so no escape reaches across to the data.
    const size_t dataAt = (header->end + 8) / 8;  // the RBSP's first byte of slice data
    // A header ending at bit 21 has its alignment in byte 2, so the data starts at byte 3. One
    // ending at bit 24 needs byte 3 for alignment alone, and the data starts at byte 4. The 2 adds
    // the unit header, which the offset leaves out.
    const size_t escapedAt = 2 + escapedOffset(nal + 2, size - 2, dataAt);
    std::vector<uint8_t> unit = unitOf(nal, out.bytes());
    unit.insert(unit.end(), nal + escapedAt, nal + size);
    return unit;
}

}  // namespace hevc
