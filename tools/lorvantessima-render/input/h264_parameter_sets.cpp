/*
 * Gathers H.264 sequence and picture parameter sets and answers questions about them. Sets come in
 * through takeExtradata(), which reads either avcC or Annex B, or singly through take(), which
 * keeps the latest bytes for each type and id. The profile, level and reference frame queries then
 * read those stored bytes, and annexB() writes them out behind start codes. BitReader decodes the
 * variable-length fields, and a read past the end comes back as nullopt, which callers pass on as
 * failure.
 */
#include "input/h264_parameter_sets.h"

#include <algorithm>
#include <optional>

namespace h264 {

namespace {

// Exp-Golomb numbers from a NAL unit's payload, emulation prevention bytes
// (00 00 03) left out as a decoder leaves them out.
class BitReader {
public:
    BitReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    std::optional<unsigned> bit()
    {
        if (byte_ >= size_)
            return std::nullopt;
        // Tested only at the start of a byte: the payload 00 00 03 01 reads as 00 00 01. The bit
        // is then fetched by a second call, because the 03 may have been the last byte and the
        // bounds must be checked again.
        if (shift_ == 7 && byte_ >= 2 && data_[byte_] == 3 && data_[byte_ - 1] == 0 && data_[byte_ - 2] == 0 &&
            !skipped_) {
            skipped_ = true;
            ++byte_;
            return bit();
        }
        const unsigned b = (data_[byte_] >> shift_) & 1;
        if (shift_-- == 0) {
            shift_ = 7;
            ++byte_;
            skipped_ = false;
        }
        return b;
    }

    // Counts zeros up to the first 1, then reads as many bits again. For 00101 there are two zeros
    // and the remaining bits 01 give 1, so the result is 4 - 1 + 1 = 4.
    std::optional<unsigned> ue()
    {
        int zeros = 0;
        for (;;) {
            const std::optional<unsigned> b = bit();
            // Refusing more than 31 zeros keeps the shift below within 32 bits.
            if (!b || zeros > 31)
                return std::nullopt;
            if (*b)
                break;
            ++zeros;
        }
        unsigned value = 0;
        for (int i = 0; i < zeros; ++i) {
            const std::optional<unsigned> b = bit();
            if (!b)
                return std::nullopt;
            value = (value << 1) | *b;
        }
        return (1u << zeros) - 1 + value;
    }

    // Odd codes are positive and even ones negative or zero: 1, 2, 3, 4 become 1, -1, 2, -2.
    std::optional<int> se()
    {
        const std::optional<unsigned> u = ue();
        if (!u)
            return std::nullopt;
        return *u & 1 ? static_cast<int>((*u + 1) / 2) : -static_cast<int>(*u / 2);
    }

private:
    const uint8_t *data_;
    size_t size_, byte_ = 0;
    int shift_ = 7;
    // Set from the skipping of a prevention byte until the byte after it is used up.
    bool skipped_ = false;
};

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
    if (nal.size() < 5)
        return std::nullopt;
    // Skips the NAL header, profile, constraint and level bytes. Every field after them has to be
    // read in order, even if unused, since its length is known only by decoding it.
    BitReader bits(nal.data() + 4, nal.size() - 4);
    bool ok = static_cast<bool>(bits.ue());  // seq_parameter_set_id
    if (ok && highProfileSyntax(nal[1])) {
        const std::optional<unsigned> chroma = bits.ue();
        ok = chroma.has_value();
        if (ok && *chroma == 3)
            ok = static_cast<bool>(bits.bit());  // separate_colour_plane_flag
        ok = ok && bits.ue() && bits.ue() && bits.bit();  // bit depths, qpprime_y_zero_transform_bypass_flag
        const std::optional<unsigned> matrices = ok ? bits.bit() : std::nullopt;
        ok = ok && matrices;
        // Chroma format 3 (4:4:4) has twelve lists, the others eight; the first six hold 16
        // entries and the rest 64.
        if (ok && *matrices)
            for (unsigned i = 0; ok && i < (chroma == 3u ? 12u : 8u); ++i) {
                const std::optional<unsigned> present = bits.bit();
                ok = present.has_value();
                if (!ok || !*present)
                    continue;
                // A list is coded as differences from the previous entry, starting at 8. Once next
                // is 0 no more differences are stored: a first delta of -8 gives (8 - 8 + 256) %
                // 256 = 0, and the other entries read no bits.
                int last = 8, next = 8;
                for (int j = 0; ok && j < (i < 6 ? 16 : 64); ++j)
                    if (next != 0) {
                        const std::optional<int> delta = bits.se();
                        ok = delta.has_value();
                        if (ok) {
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
    // Order type 2 stores nothing here, so it goes straight on to the reference frame count.
    if (*order == 0) {
        ok = static_cast<bool>(bits.ue());  // log2_max_pic_order_cnt_lsb_minus4
    } else if (*order == 1) {
        ok = bits.bit() && bits.se() && bits.se();
        const std::optional<unsigned> cycle = ok ? bits.ue() : std::nullopt;
        ok = cycle && *cycle < 256;
        for (unsigned i = 0; ok && i < *cycle; ++i)
            ok = static_cast<bool>(bits.se());
    }
    return ok ? bits.ue() : std::nullopt;
}

}  // namespace

// Orders profiles for comparison, as their numbers do not: 88 ranks with 77, and unlisted ones
// rank above 100. 0 ranks lowest, so that it can stand for no profile yet.
int profileRank(int profile)
{
    switch (profile) {
    case 0: return 0;
    case 66: return 1;
    case 77: return 2;
    case 88: return 2;
    case 100: return 3;
    default: return 4;
    }
}

// A lengthSize above 0 means length-prefixed units, 0 means start codes. False reports a malformed
// buffer, but units before the bad one have already gone to `take`. An empty buffer gives true
// with lengths and false with start codes.
bool forEachNal(const uint8_t *data, size_t size, int lengthSize,
                const std::function<void(const uint8_t *nal, size_t size)> &take)
{
    if (lengthSize > 0) {
        size_t i = 0;
        while (i < size) {
            if (size - i < static_cast<size_t>(lengthSize))
                return false;
            size_t length = 0;
            for (int b = 0; b < lengthSize; ++b)
                length = (length << 8) | data[i + b];
            i += lengthSize;
            if (length == 0 || length > size - i)
                return false;
            take(data + i, length);
            i += length;
        }
        return true;
    }
    // Annex B: each unit runs from after a 00 00 01 to the next start code
    // (its zero bytes are no part of the unit).
    size_t start = size;
    for (size_t i = 0; i + 2 < size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            start = i + 3;
            break;
        }
    if (start >= size)
        return false;
    while (start < size) {
        size_t next = size, end = size;
        for (size_t i = start; i + 2 < size; ++i)
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
                next = i + 3;
                end = i;
                break;
            }
        // This also removes the first zero of a following 00 00 00 01, which the three-byte search
        // leaves at the end of this unit.
        while (end > start && data[end - 1] == 0)
            --end;
        if (end > start)
            take(data + start, end - start);
        start = next;
    }
    return true;
}

// avcC begins with version 1 and keeps the length size less one in the low two bits of its fifth
// byte: 0xff gives 4. The result 0 marks Annex B, as forEachNal() expects.
int lengthSizeOf(const uint8_t *extradata, int size)
{
    return size >= 7 && extradata[0] == 1 ? (extradata[4] & 3) + 1 : 0;
}

void ParameterSets::takeExtradata(const uint8_t *extradata, int size)
{
    if (!extradata || size <= 0)
        return;
    if (lengthSizeOf(extradata, size) == 0) {
        forEachNal(extradata, static_cast<size_t>(size), 0, [&](const uint8_t *nal, size_t n) { take(nal, n); });
        return;
    }
    // avcC: a count of sequence sets, each with a 16-bit length, then of
    // picture sets likewise.
    size_t at = 5;
    const size_t end = static_cast<size_t>(size);
    for (int list = 0; list < 2 && at < end; ++list) {
        // Only the low five bits count sequence sets, so 0xe1 means one; the picture set count
        // uses its whole byte.
        const unsigned count = list == 0 ? extradata[at] & 0x1f : extradata[at];
        ++at;
        for (unsigned k = 0; k < count; ++k) {
            // A truncated record ends the reading, and the sets taken before it stay.
            if (end - at < 2)
                return;
            const size_t length = (static_cast<size_t>(extradata[at]) << 8) | extradata[at + 1];
            at += 2;
            if (length == 0 || length > end - at)
                return;
            take(extradata + at, length);
            at += length;
        }
    }
}

// True only when a set is new or its bytes differ from those kept; a repeat, another NAL type or
// an unreadable id gives false.
bool ParameterSets::take(const uint8_t *nal, size_t size)
{
    const int type = size > 0 ? nal[0] & 0x1f : -1;
    if (type != kSequenceSet && type != kPictureSet)
        return false;
    // A sequence set's id follows its profile, constraints and level.
    const size_t skip = type == kSequenceSet ? 4 : 1;
    if (size <= skip)
        return false;
    BitReader bits(nal + skip, size - skip);
    const std::optional<unsigned> id = bits.ue();
    if (!id)
        return false;
    // A new key makes an empty entry, which cannot match below because size is at least 2 here.
    std::vector<uint8_t> &kept = sets_[{type, *id}];
    if (kept.size() == size && std::equal(kept.begin(), kept.end(), nal))
        return false;
    kept.assign(nal, nal + size);
    return true;
}

std::vector<uint8_t> ParameterSets::annexB() const
{
    std::vector<uint8_t> out;
    for (const auto &[key, nal] : sets_) {  // sequence sets (7) sort before picture sets (8)
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

// Among sets of equal rank the first in key order wins; 0 when no sequence set is kept.
int ParameterSets::profile() const
{
    int best = 0;
    for (const auto &[key, nal] : sets_)
        if (key.first == kSequenceSet && nal.size() > 3 && profileRank(nal[1]) > profileRank(best))
            best = nal[1];
    return best;
}

int ParameterSets::level() const
{
    int best = 0;
    for (const auto &[key, nal] : sets_)
        if (key.first == kSequenceSet && nal.size() > 3)
            best = std::max(best, static_cast<int>(nal[3]));
    return best;
}

// One set that cannot be read, or that states more than 16 frames, makes the whole answer 0, as
// having no sequence set does.
int ParameterSets::referenceFrames() const
{
    int most = 0;
    for (const auto &[key, nal] : sets_)
        if (key.first == kSequenceSet) {
            const std::optional<unsigned> frames = h264::referenceFrames(nal);
            if (!frames || *frames > 16)
                return 0;
            most = std::max(most, static_cast<int>(*frames));
        }
    return most;
}

// Only lifts levels below the one asked for. It changes the kept bytes, so a later take() of the
// set with its former level counts as a change and replaces the raised copy.
void ParameterSets::raiseLevel(int level)
{
    // level_idc is a byte of its own, never 0 to 3: no emulation
    // prevention byte comes or goes with it.
    for (auto &[key, nal] : sets_)
        if (key.first == kSequenceSet && nal.size() > 3 && nal[3] < level && level > 3 && level < 256)
            nal[3] = static_cast<uint8_t>(level);
}

}  // namespace h264
