#include "smart/nal/h264_renumber.h"

#include "smart/nal/h264_parameter_sets.h"
#include "smart/nal/nal_bits.h"
#include "smart/nal/rbsp_bits.h"

namespace h264 {

namespace {

constexpr int kSlice = 1, kSei = 6;
constexpr unsigned kBufferingPeriod = 0;

int typeOf(const uint8_t *nal) { return nal[0] & 0x1f; }

std::vector<uint8_t> rbspOf(const uint8_t *nal, size_t size) { return unescapedPayload(nal + 1, size - 1); }

// A unit of `header` (its byte) and `rbsp`, escaped again. An RBSP that
// ends in a zero byte (a CABAC slice's cabac_zero_words) takes a last
// emulation prevention byte, or its zeros would read as trailing ones.
std::vector<uint8_t> unitOf(uint8_t header, const std::vector<uint8_t> &rbsp)
{
    std::vector<uint8_t> unit{header};
    const std::vector<uint8_t> escaped = escapedPayload(rbsp);
    unit.insert(unit.end(), escaped.begin(), escaped.end());
    if (!rbsp.empty() && rbsp.back() == 0)
        unit.push_back(3);
    return unit;
}

// Where the RBSP's payload ends: before its stop bit, the last one bit.
std::optional<size_t> payloadEnd(const std::vector<uint8_t> &rbsp)
{
    for (size_t byte = rbsp.size(); byte-- > 0;)
        if (rbsp[byte])
            for (int bit = 0; bit < 8; ++bit)
                if ((rbsp[byte] >> bit) & 1)
                    return byte * 8 + static_cast<size_t>(7 - bit);
    return std::nullopt;
}

// The profiles whose sequence sets are read here: those without chroma
// format and scaling matrices, and those with them. The extended
// profile's slices may come in data partitions, and the scalable and
// multiview ones carry extensions, which are not read.
bool knownProfile(int profile, bool &highSyntax)
{
    highSyntax = false;
    for (int p : {66, 77})
        if (profile == p)
            return true;
    highSyntax = true;
    for (int p : {100, 110, 122, 244, 44})
        if (profile == p)
            return true;
    return false;
}

void skipScalingList(RbspReader &r, int size)
{
    int last = 8, next = 8;
    for (int j = 0; j < size && !r.failed(); ++j)
        if (next != 0) {
            next = (last + r.se() + 256) % 256;
            last = next == 0 ? last : next;
        }
}

// hrd_parameters(): the count of its coded picture buffers and the length
// of a buffering period's delays for them.
void readDecoderModel(RbspReader &r, unsigned &cpbs, unsigned &delayBits)
{
    cpbs = r.ue() + 1;
    if (cpbs > 32) {
        r.fail();
        return;
    }
    r.bits(8);  // bit_rate_scale, cpb_size_scale
    for (unsigned i = 0; i < cpbs; ++i)
        r.ue(), r.ue(), r.bit();
    delayBits = r.bits(5) + 1;
    r.bits(15);  // the other delays' lengths, time_offset_length
}

// vui_parameters() up to its decoder models, which a buffering period's
// length depends on.
void readTimingModels(RbspReader &r, SliceSyntax &s)
{
    if (r.bit() && r.bits(8) == 255)  // aspect_ratio_info_present_flag, aspect_ratio_idc
        r.bits(32);                   // sar_width, sar_height
    if (r.bit())                      // overscan_info_present_flag
        r.bit();
    if (r.bit()) {  // video_signal_type_present_flag
        r.bits(4);
        if (r.bit())
            r.bits(24);  // colour primaries, transfer, matrix
    }
    if (r.bit())  // chroma_loc_info_present_flag
        r.ue(), r.ue();
    if (r.bit())  // timing_info_present_flag
        r.bits(32), r.bits(32), r.bit();
    if (r.bit())
        readDecoderModel(r, s.nalCpbs, s.nalDelayBits);
    if (r.bit())
        readDecoderModel(r, s.vclCpbs, s.vclDelayBits);
}

// Reads a sequence set's RBSP; `idStart`, `idEnd` where its id's bits lie.
bool readSequenceSyntax(const std::vector<uint8_t> &rbsp, SliceSyntax &s, size_t &idStart, size_t &idEnd)
{
    RbspReader r(rbsp);
    const int profile = static_cast<int>(r.bits(8));
    r.bits(16);  // constraint flags, level_idc
    bool highSyntax = false;
    if (!knownProfile(profile, highSyntax))
        return false;
    idStart = r.position();
    if (r.ue() > 31)
        return false;
    idEnd = r.position();
    if (highSyntax) {
        const unsigned chroma = r.ue();
        if (chroma > 3)
            return false;
        if (chroma == 3)
            s.separateColourPlanes = r.bit();
        s.chromaArrayType = s.separateColourPlanes ? 0 : chroma;
        r.ue(), r.ue(), r.bit();  // bit depths, qpprime_y_zero_transform_bypass_flag
        if (r.bit())               // seq_scaling_matrix_present_flag
            for (int i = 0; i < (chroma == 3 ? 12 : 8); ++i)
                if (r.bit())
                    skipScalingList(r, i < 6 ? 16 : 64);
    }
    s.frameNumBits = r.ue() + 4;
    s.pocType = r.ue();
    if (s.frameNumBits > 16 || s.pocType > 2)
        return false;
    if (s.pocType == 0) {
        s.pocLsbBits = r.ue() + 4;
        if (s.pocLsbBits > 16)
            return false;
    } else if (s.pocType == 1) {
        s.deltaPicOrderAlwaysZero = r.bit();
        r.se(), r.se();
        const unsigned cycle = r.ue();
        if (cycle > 255)
            return false;
        for (unsigned i = 0; i < cycle; ++i)
            r.se();
    }
    r.ue(), r.bit();  // max_num_ref_frames, gaps_in_frame_num_value_allowed_flag
    r.ue(), r.ue();   // the picture's size in macroblocks
    s.frameMbsOnly = r.bit();
    if (!s.frameMbsOnly)
        r.bit();  // mb_adaptive_frame_field_flag
    r.bit();      // direct_8x8_inference_flag
    if (r.bit())  // frame_cropping_flag
        r.ue(), r.ue(), r.ue(), r.ue();
    if (r.bit())  // vui_parameters_present_flag
        readTimingModels(r, s);
    return !r.failed();
}

// Reads a picture set's RBSP; `idsEnd` where its two ids end.
bool readPictureSyntax(const std::vector<uint8_t> &rbsp, SliceSyntax &s, size_t &idsEnd)
{
    RbspReader r(rbsp);
    if (r.ue() > 255 || r.ue() > 31)
        return false;
    idsEnd = r.position();
    s.cabac = r.bit();
    s.bottomFieldPicOrder = r.bit();
    if (r.ue() != 0)  // num_slice_groups_minus1: slice groups are not read
        return false;
    s.refsL0 = r.ue();
    s.refsL1 = r.ue();
    s.weightedPred = r.bit();
    s.weightedBipred = r.bits(2);
    r.se(), r.se(), r.se();  // pic_init_qp_minus26, pic_init_qs_minus26, chroma_qp_index_offset
    s.deblockingControl = r.bit();
    r.bit();  // constrained_intra_pred_flag
    s.redundantPicCount = r.bit();
    return !r.failed() && s.refsL0 < 32 && s.refsL1 < 32 && s.weightedBipred < 3;
}

void skipListModification(RbspReader &r)
{
    if (!r.bit())  // ref_pic_list_modification_flag_lX
        return;
    for (int i = 0; i < 100 && !r.failed(); ++i) {
        const unsigned idc = r.ue();
        if (idc == 3)
            return;
        if (idc > 2) {
            r.fail();
            return;
        }
        r.ue();  // abs_diff_pic_num_minus1 or long_term_pic_num
    }
    r.fail();
}

void skipWeights(RbspReader &r, unsigned refs, unsigned chroma)
{
    for (unsigned i = 0; i < refs && !r.failed(); ++i) {
        if (r.bit())
            r.se(), r.se();
        if (chroma != 0 && r.bit())
            r.se(), r.se(), r.se(), r.se();
    }
}

void skipReferenceMarking(RbspReader &r, bool idr)
{
    if (idr) {
        r.bit(), r.bit();  // no_output_of_prior_pics_flag, long_term_reference_flag
        return;
    }
    if (!r.bit())  // adaptive_ref_pic_marking_mode_flag
        return;
    for (int i = 0; i < 100 && !r.failed(); ++i) {
        const unsigned operation = r.ue();
        if (operation == 0)
            return;
        if (operation > 6) {
            r.fail();
            return;
        }
        if (operation == 1 || operation == 3)
            r.ue();  // difference_of_pic_nums_minus1
        if (operation == 2)
            r.ue();  // long_term_pic_num
        if (operation == 3 || operation == 6)
            r.ue();  // long_term_frame_idx
        if (operation == 4)
            r.ue();  // max_long_term_frame_idx_plus1
    }
    r.fail();
}

struct SliceHeader {
    size_t idStart, idEnd, end;
    unsigned pictureSet;
};

// A slice's header (slice_header(), of a slice layer without
// partitioning) read from its RBSP; null where it cannot be.
std::optional<SliceHeader> readSliceHeader(const std::vector<uint8_t> &rbsp, bool idr, unsigned refIdc,
                                           const SliceSyntax &s)
{
    RbspReader r(rbsp);
    SliceHeader h{};
    r.ue();  // first_mb_in_slice
    const unsigned sliceType = r.ue() % 5;  // 0 P, 1 B, 2 I, 3 SP, 4 SI
    h.idStart = r.position();
    h.pictureSet = r.ue();
    h.idEnd = r.position();
    if (s.separateColourPlanes)
        r.bits(2);
    r.bits(static_cast<int>(s.frameNumBits));
    bool field = false;
    if (!s.frameMbsOnly) {
        field = r.bit();
        if (field)
            r.bit();  // bottom_field_flag
    }
    if (idr)
        r.ue();  // idr_pic_id
    if (s.pocType == 0) {
        r.bits(static_cast<int>(s.pocLsbBits));
        if (s.bottomFieldPicOrder && !field)
            r.se();
    }
    if (s.pocType == 1 && !s.deltaPicOrderAlwaysZero) {
        r.se();
        if (s.bottomFieldPicOrder && !field)
            r.se();
    }
    if (s.redundantPicCount)
        r.ue();
    const bool b = sliceType == 1, p = sliceType == 0 || sliceType == 3, intra = sliceType == 2 || sliceType == 4;
    if (b)
        r.bit();  // direct_spatial_mv_pred_flag
    unsigned refsL0 = s.refsL0, refsL1 = s.refsL1;
    if (p || b) {
        if (r.bit()) {  // num_ref_idx_active_override_flag
            refsL0 = r.ue();
            if (b)
                refsL1 = r.ue();
        }
        if (refsL0 > 31 || refsL1 > 31)
            return std::nullopt;
    }
    if (!intra) {
        skipListModification(r);
        if (b)
            skipListModification(r);
    }
    if ((s.weightedPred && p) || (s.weightedBipred == 1 && b)) {
        r.ue();  // luma_log2_weight_denom
        if (s.chromaArrayType != 0)
            r.ue();  // chroma_log2_weight_denom
        skipWeights(r, refsL0 + 1, s.chromaArrayType);
        if (b)
            skipWeights(r, refsL1 + 1, s.chromaArrayType);
    }
    if (refIdc != 0)
        skipReferenceMarking(r, idr);
    if (s.cabac && !intra)
        r.ue();  // cabac_init_idc
    r.se();      // slice_qp_delta
    if (sliceType == 3 || sliceType == 4) {
        if (sliceType == 3)
            r.bit();  // sp_for_switch_flag
        r.se();       // slice_qs_delta
    }
    if (s.deblockingControl) {
        const unsigned disable = r.ue();
        if (disable > 2)
            return std::nullopt;
        if (disable != 1)
            r.se(), r.se();
    }
    h.end = r.position();
    if (r.failed())
        return std::nullopt;
    if (s.cabac) {
        // cabac_alignment_one_bit up to the byte's end.
        while (r.position() % 8)
            if (!r.bit())
                return std::nullopt;
    }
    return h;
}

void writeSeiNumber(std::vector<uint8_t> &out, size_t value)
{
    for (; value >= 255; value -= 255)
        out.push_back(0xff);
    out.push_back(static_cast<uint8_t>(value));
}

// A buffering period's payload naming the sequence set `to`: its delays
// as they were, then its bits to the byte's end. Null where it does not
// name `from` or is shorter than `s` says.
std::optional<std::vector<uint8_t>> bufferingPeriodFor(const std::vector<uint8_t> &payload, const SliceSyntax &s,
                                                       unsigned from, unsigned to)
{
    RbspReader r(payload);
    if (r.ue() != from)
        return std::nullopt;
    const size_t delaysAt = r.position();
    const size_t delaysEnd =
        delaysAt + 2 * (size_t(s.nalCpbs) * s.nalDelayBits + size_t(s.vclCpbs) * s.vclDelayBits);
    if (r.failed() || delaysEnd > payload.size() * 8)
        return std::nullopt;
    RbspWriter out;
    out.ue(to);
    out.copy(payload, delaysAt, delaysEnd);
    if (out.size() % 8)
        out.align();  // bit_equal_to_one, then zeros
    return out.bytes();
}

// An SEI unit with its buffering periods naming the sequence set `to`, its
// other messages as they were; null where it cannot be read.
std::optional<std::vector<uint8_t>> seiFor(const uint8_t *nal, size_t size, const SliceSyntax &s, unsigned from,
                                           unsigned to)
{
    if (size < 2)
        return std::nullopt;
    const std::vector<uint8_t> rbsp = rbspOf(nal, size);
    // The messages end where the trailing bits' byte is, the last that is
    // not zero.
    size_t end = rbsp.size();
    while (end > 0 && rbsp[end - 1] == 0)
        --end;
    if (end == 0 || rbsp[--end] != 0x80)
        return std::nullopt;
    std::vector<uint8_t> out;
    bool changed = false;
    size_t at = 0;
    while (at < end) {
        size_t type = 0, length = 0;
        while (at < end && rbsp[at] == 0xff)
            type += 255, ++at;
        if (at >= end)
            return std::nullopt;
        type += rbsp[at++];
        while (at < end && rbsp[at] == 0xff)
            length += 255, ++at;
        if (at >= end)
            return std::nullopt;
        length += rbsp[at++];
        if (length > end - at)
            return std::nullopt;
        std::vector<uint8_t> payload(rbsp.begin() + static_cast<std::ptrdiff_t>(at),
                                     rbsp.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
        if (type == kBufferingPeriod) {
            const std::optional<std::vector<uint8_t>> renamed = bufferingPeriodFor(payload, s, from, to);
            if (!renamed)
                return std::nullopt;
            payload = *renamed;
            changed = true;
        }
        writeSeiNumber(out, type);
        writeSeiNumber(out, payload.size());
        out.insert(out.end(), payload.begin(), payload.end());
    }
    if (!changed)
        return std::vector<uint8_t>(nal, nal + size);
    out.push_back(0x80);
    return unitOf(nal[0], out);
}

}  // namespace

std::optional<SliceSyntax> sliceSyntaxOf(const std::vector<uint8_t> &sequenceSet,
                                         const std::vector<uint8_t> &pictureSet)
{
    if (sequenceSet.size() < 5 || typeOf(sequenceSet.data()) != kSequenceSet || pictureSet.size() < 2 ||
        typeOf(pictureSet.data()) != kPictureSet)
        return std::nullopt;
    SliceSyntax syntax;
    size_t a = 0, b = 0;
    if (!readSequenceSyntax(rbspOf(sequenceSet.data(), sequenceSet.size()), syntax, a, b) ||
        !readPictureSyntax(rbspOf(pictureSet.data(), pictureSet.size()), syntax, a))
        return std::nullopt;
    return syntax;
}

std::optional<size_t> sliceHeaderEnd(const uint8_t *nal, size_t size, const SliceSyntax &syntax)
{
    if (size < 2 || (typeOf(nal) != kSlice && typeOf(nal) != kIdrSlice))
        return std::nullopt;
    const std::optional<SliceHeader> header =
        readSliceHeader(rbspOf(nal, size), typeOf(nal) == kIdrSlice, (nal[0] >> 5) & 3, syntax);
    return header ? std::optional<size_t>(header->end) : std::nullopt;
}

std::optional<Renumbering> Renumbering::of(const std::vector<std::vector<uint8_t>> &sets, SetIds to)
{
    const std::vector<uint8_t> *sequence = nullptr, *picture = nullptr;
    for (const std::vector<uint8_t> &set : sets) {
        if (set.size() < 2)
            return std::nullopt;
        const std::vector<uint8_t> **slot =
            typeOf(set.data()) == kSequenceSet ? &sequence : typeOf(set.data()) == kPictureSet ? &picture : nullptr;
        if (!slot || *slot)
            return std::nullopt;
        *slot = &set;
    }
    if (!sequence || !picture || to.sequence > 31 || to.picture > 255)
        return std::nullopt;
    const std::optional<SliceSyntax> syntax = sliceSyntaxOf(*sequence, *picture);
    const NalCodec &avc = codec();
    const std::optional<unsigned> sequenceId = avc.setId(sequence->data(), sequence->size()),
                                  pictureId = avc.setId(picture->data(), picture->size()),
                                  pictureSequence = avc.sequenceSetOfPictureSet(picture->data(), picture->size());
    if (!syntax || !sequenceId || !pictureId || pictureSequence != sequenceId)
        return std::nullopt;
    Renumbering renumbering;
    renumbering.from_ = SetIds{*sequenceId, *pictureId};
    renumbering.to_ = to;
    renumbering.syntax_ = *syntax;
    for (const std::vector<uint8_t> *set : {sequence, picture}) {
        const std::optional<std::vector<uint8_t>> renumbered = renumbering.set(set->data(), set->size());
        if (!renumbered)
            return std::nullopt;
        renumbering.renumbered_.push_back(*renumbered);
    }
    return renumbering;
}

std::optional<std::vector<uint8_t>> Renumbering::set(const uint8_t *nal, size_t size) const
{
    if (size < 2)
        return std::nullopt;
    const std::vector<uint8_t> rbsp = rbspOf(nal, size);
    const std::optional<size_t> end = payloadEnd(rbsp);
    if (!end)
        return std::nullopt;
    // The ids written anew, the bits after them up to the stop bit as
    // they were.
    RbspWriter out;
    size_t rest = 0;
    if (typeOf(nal) == kSequenceSet) {
        SliceSyntax ignored;
        size_t idStart = 0;
        if (!readSequenceSyntax(rbsp, ignored, idStart, rest))
            return std::nullopt;
        RbspReader r(rbsp);
        r.bits(static_cast<int>(idStart));
        if (r.ue() != from_.sequence)
            return std::nullopt;
        out.copy(rbsp, 0, idStart);
        out.ue(to_.sequence);
    } else if (typeOf(nal) == kPictureSet) {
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
    out.copy(rbsp, rest, *end);
    out.align();
    return unitOf(nal[0], out.bytes());
}

std::optional<std::vector<uint8_t>> Renumbering::unit(const uint8_t *nal, size_t size) const
{
    if (size < 1)
        return std::nullopt;
    const int type = typeOf(nal);
    if (type == kSei)
        return seiFor(nal, size, syntax_, from_.sequence, to_.sequence);
    // Data partitions (2 to 4), and the scalable and multiview units (14,
    // 15, 20, 21) and those reserved after them, are not read.
    if ((type >= 2 && type <= 4) || type >= 13)
        return std::nullopt;
    if (type != kSlice && type != kIdrSlice)
        return std::vector<uint8_t>(nal, nal + size);
    if (size < 2)
        return std::nullopt;
    std::vector<uint8_t> rbsp = rbspOf(nal, size);
    const std::optional<SliceHeader> header = readSliceHeader(rbsp, type == kIdrSlice, (nal[0] >> 5) & 3, syntax_);
    if (!header || header->pictureSet != from_.picture)
        return std::nullopt;
    RbspWriter out;
    out.copy(rbsp, 0, header->idStart);
    out.ue(to_.picture);
    if (syntax_.cabac) {
        // The header anew to its alignment; the slice data, which starts on
        // a byte, as it was (its cabac_zero_words too).
        out.copy(rbsp, header->idEnd, header->end);
        while (out.size() % 8)
            out.bit(1);
        std::vector<uint8_t> bytes = out.bytes();
        bytes.insert(bytes.end(), rbsp.begin() + static_cast<std::ptrdiff_t>((header->end + 7) / 8), rbsp.end());
        return unitOf(nal[0], bytes);
    }
    // Everything after the id moved, up to new trailing bits.
    const std::optional<size_t> end = payloadEnd(rbsp);
    if (!end || *end < header->end)
        return std::nullopt;
    out.copy(rbsp, header->idEnd, *end);
    out.align();
    return unitOf(nal[0], out.bytes());
}

}  // namespace h264
