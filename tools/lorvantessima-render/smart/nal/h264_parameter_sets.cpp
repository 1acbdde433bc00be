/*
 * Gives splicing its view of H.264: it tells units apart by the low five bits of their first byte,
 * reads the few header fields that matter, and both reads and writes avcC. One H264 object without
 * data members, handed out by codec(), serves all callers. Units are passed from their header byte
 * on, without start code or length. Kinds of set are numbered 0 for sequence and 1 for picture
 * sets, and setKind, setKinds and sequenceKind must agree on that. Fields are read strictly in
 * order, so a field that is missed or misjudged would shift all that follow it.
 */
#include "smart/nal/h264_parameter_sets.h"

#include <algorithm>
#include <optional>

#include "smart/nal/nal_bits.h"

namespace h264 {

namespace {

// The profiles whose sequence sets carry chroma format, bit depths and
// scaling matrices.
bool highProfileSyntax(int profile)
{
    for (int p : {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135})
        if (profile == p)
            return true;
    return false;
}

// A sequence set's max_num_ref_frames: the frames its decoder keeps for
// reference. Nothing when the set cannot be read that far.
std::optional<unsigned> referenceFrames(const std::vector<uint8_t> &nal)
{
    // The header, profile, constraint and level bytes come first; the id needs at least one byte
    // more.
    if (nal.size() < 5)
        return std::nullopt;
    NalBits bits(nal.data() + 4, nal.size() - 4);
    // From here `ok` turns false at the first read that fails, and the reads after it are skipped.
    bool ok = static_cast<bool>(bits.ue());  // seq_parameter_set_id
    if (ok && highProfileSyntax(nal[1])) {
        const std::optional<unsigned> chroma = bits.ue();
        ok = chroma.has_value();
        if (ok && *chroma == 3)
            ok = static_cast<bool>(bits.bit());  // separate_colour_plane_flag
        ok = ok && bits.ue() && bits.ue() && bits.bit();  // bit depths, qpprime_y_zero_transform_bypass_flag
        const std::optional<unsigned> matrices = ok ? bits.bit() : std::nullopt;
        ok = ok && matrices;
        // With chroma format 3 there are 12 lists, otherwise 8. The first six hold 16 entries, the
        // rest 64.
        if (ok && *matrices)
            for (unsigned i = 0; ok && i < (chroma == 3u ? 12u : 8u); ++i) {
                const std::optional<unsigned> present = bits.bit();
                ok = present.has_value();
                // A list whose flag is 0 has no deltas to skip.
                if (!ok || !*present)
                    continue;
                int last = 8, next = 8;
                for (int j = 0; ok && j < (i < 6 ? 16 : 64); ++j)
                    if (next != 0) {
                        const std::optional<int> delta = bits.se();
                        ok = delta.has_value();
                        if (ok) {
                            // Adding 256 keeps the remainder from going negative: last 8 and delta
                            // -10 give 254. Last 8 and delta -8 give 0, after which the list has
                            // no more deltas and the loop only counts to its end.
                            next = (last + *delta + 256) % 256;
                            last = next == 0 ? last : next;
                        }
                    }
            }
    }
    ok = ok && bits.ue();  // log2_max_frame_num_minus4
    const std::optional<unsigned> order = ok ? bits.ue() : std::nullopt;
    if (!order)
        return std::nullopt;
    // Order type 2 has no fields of its own, so neither branch runs for it.
    if (*order == 0) {
        ok = static_cast<bool>(bits.ue());  // log2_max_pic_order_cnt_lsb_minus4
    } else if (*order == 1) {
        ok = bits.bit() && bits.se() && bits.se();
        const std::optional<unsigned> cycle = ok ? bits.ue() : std::nullopt;
        // The bound keeps a damaged count from driving a long loop.
        ok = cycle && *cycle < 256;
        for (unsigned i = 0; ok && i < *cycle; ++i)
            ok = static_cast<bool>(bits.se());
    }
    // The next field is the reference frame count itself.
    return ok ? bits.ue() : std::nullopt;
}

int profileRank(int profile)
{
    // 0 stands for no profile yet. 77 and 88 tie, so describeEvery, which replaces only on a
    // higher rank, keeps whichever came first. Profiles not listed rank above 100.
    switch (profile) {
    case 0: return 0;
    case 66: return 1;
    case 77: return 2;
    case 88: return 2;
    case 100: return 3;
    default: return 4;
    }
}

class H264 : public NalCodec {
public:
    const char *name() const override { return "H.264"; }
    // The first letter sits in the lowest byte, as in FFmpeg's codec tags. avc3 lets parameter
    // sets travel in the stream; avc1 keeps them in the sample entry.
    uint32_t inBandSampleEntry() const override { return 'a' | 'v' << 8 | 'c' << 16 | '3' << 24; }
    uint32_t outOfBandSampleEntry() const override { return 'a' | 'v' << 8 | 'c' << 16 | '1' << 24; }
    std::vector<uint8_t> describeAll(const std::vector<std::vector<uint8_t>> &sets) const override
    {
        return describeEvery(sets);
    }

    int lengthSizeOf(const uint8_t *extradata, int size) const override
    {
        // An avcC starts with version 1, while Annex B data starts with a zero byte. The low two
        // bits hold the length size less one, so 0xff gives 4; 0 tells callers that the data is
        // Annex B.
        return size >= 7 && extradata[0] == 1 ? (extradata[4] & 3) + 1 : 0;
    }

    void forEachDescribedNal(const uint8_t *extradata, int size, const NalTake &take) const override
    {
        if (lengthSizeOf(extradata, size) == 0) {
            forEachNal(extradata, static_cast<size_t>(size), 0, take);
            return;
        }
        // avcC: a count of sequence sets, each with a 16-bit length, then of
        // picture sets likewise.
        size_t at = 5;
        const size_t end = static_cast<size_t>(size);
        for (int list = 0; list < 2 && at < end; ++list) {
            // The sequence count shares its byte with three reserved bits: 0xe1 means one set. The
            // picture count fills its byte, and is read where the first list's units ended.
            const unsigned count = list == 0 ? extradata[at] & 0x1f : extradata[at];
            ++at;
            if (!takeDescribedUnits(extradata, end, at, count, take))
                return;
        }
    }

    bool startsClosedGroup(const uint8_t *nal, size_t) const override { return (nal[0] & 0x1f) == kIdrSlice; }
    bool delimitsAccessUnit(const uint8_t *nal, size_t) const override
    {
        return (nal[0] & 0x1f) == kAccessUnitDelimiter;
    }

    int setKind(const uint8_t *nal, size_t) const override
    {
        const int type = nal[0] & 0x1f;
        return type == kSequenceSet ? 0 : type == kPictureSet ? 1 : -1;
    }
    int setKinds() const override { return 2; }
    std::optional<unsigned> pictureSetOfSlice(const uint8_t *nal, size_t size) const override
    {
        // first_mb_in_slice and slice_type come first.
        NalBits bits(nal + 1, size - 1);
        // The tests ask whether each number could be read, not whether it is nonzero: a slice with
        // first_mb_in_slice 0 still yields its picture set's id.
        return bits.ue() && bits.ue() ? bits.ue() : std::nullopt;
    }
    std::optional<unsigned> sequenceSetOfPictureSet(const uint8_t *nal, size_t size) const override
    {
        NalBits bits(nal + 1, size - 1);
        // The picture set's own id is read first and passed over.
        return bits.ue() ? bits.ue() : std::nullopt;
    }
    int sequenceKind() const override { return 0; }

    std::optional<unsigned> setId(const uint8_t *nal, size_t size) const override
    {
        // A sequence set's id follows its profile, constraints and level.
        const size_t skip = (nal[0] & 0x1f) == kSequenceSet ? 4 : 1;
        // Besides refusing a set with no id, this keeps `size - skip` from wrapping round.
        if (size <= skip)
            return std::nullopt;
        NalBits bits(nal + skip, size - skip);
        return bits.ue();
    }

    // 0 for a set too short to hold its level byte; profileRank puts that below every real
    // profile.
    int profile(const std::vector<uint8_t> &sps) const override { return sps.size() > 3 ? sps[1] : 0; }
    int profileRank(int profile) const override { return h264::profileRank(profile); }
    int level(const std::vector<uint8_t> &sps) const override { return sps.size() > 3 ? sps[3] : 0; }
    std::optional<unsigned> frameBuffer(const std::vector<uint8_t> &sps) const override
    {
        return referenceFrames(sps);
    }

    // Only ever raises, and only sequence sets: with level 40, a set at 31 becomes 40 and one at
    // 51 stays. A level outside 4 to 255 changes nothing.
    void raiseLevel(std::vector<uint8_t> &set, int level) const override
    {
        // level_idc is a byte of its own, never 0 to 3: no emulation
        // prevention byte comes or goes with it.
        if (setKind(set.data(), set.size()) == 0 && set.size() > 3 && set[3] < level && level > 3 && level < 256)
            set[3] = static_cast<uint8_t>(level);
    }
};

}  // namespace

std::vector<uint8_t> describeEvery(const std::vector<std::vector<uint8_t>> &sets)
{
    // The head: the highest profile and level, and the constraint flags
    // every sequence set keeps.
    int profile = 0, level = 0;
    // Starts with all bits set, so that the AND leaves just the flags common to every sequence
    // set: 0xc0 and 0x40 leave 0x40.
    unsigned constraints = 0xff;
    std::vector<const std::vector<uint8_t> *> sequence, picture;
    for (const std::vector<uint8_t> &set : sets) {
        // Lengths are written in 16 bits, so a longer set is left out, as is an empty one.
        if (set.empty() || set.size() > 0xffff)
            continue;
        const int type = set[0] & 0x1f;
        if (type == kSequenceSet && set.size() > 3) {
            sequence.push_back(&set);
            if (profileRank(set[1]) > profileRank(profile) || profile == 0)
                profile = set[1];
            level = std::max(level, static_cast<int>(set[3]));
            constraints &= set[2];
        } else if (type == kPictureSet) {
            picture.push_back(&set);
        }
    }
    // The counts have five and eight bits to fit in. Without a sequence set there is no profile or
    // level for the head.
    if (sequence.empty() || sequence.size() > 31 || picture.size() > 255)
        return {};
    std::vector<uint8_t> out{1, static_cast<uint8_t>(profile), static_cast<uint8_t>(constraints),
                             static_cast<uint8_t>(level), 0xff};  // 4-byte lengths
    const auto list = [&](const std::vector<const std::vector<uint8_t> *> &units) {
        for (const std::vector<uint8_t> *unit : units) {
            // High byte first: a set of 300 bytes is preceded by 0x01 0x2c.
            out.push_back(static_cast<uint8_t>(unit->size() >> 8));
            out.push_back(static_cast<uint8_t>(unit->size()));
            out.insert(out.end(), unit->begin(), unit->end());
        }
    };
    // The top three bits are reserved ones; forEachDescribedNal masks them off again.
    out.push_back(static_cast<uint8_t>(0xe0 | sequence.size()));
    list(sequence);
    out.push_back(static_cast<uint8_t>(picture.size()));
    list(picture);
    // The high profiles' fields: a splice copies 8-bit 4:2:0 alone.
    if (profile == 100 || profile == 110 || profile == 122 || profile == 144)
        out.insert(out.end(), {0xfc | 1, 0xf8, 0xf8, 0});
    return out;
}

const NalCodec &codec()
{
    // Built on the first call and kept for the program's life, so its address can stand for the
    // codec in comparisons.
    static const H264 h264;
    return h264;
}

}  // namespace h264
