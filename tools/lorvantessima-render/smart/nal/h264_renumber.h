// H.264 parameter sets given other ids, and the slices that use them: for
// a copied clip whose sets carry the ids an earlier clip's sets already
// have (two recorders that both number theirs 0). Both ids are
// Exp-Golomb numbers, so a set is written again with the rest of its bits
// as they were. A slice names its picture set in its header's third
// number: a CABAC slice's header is written again up to its
// cabac_alignment_one_bits, its slice data unchanged after them; a CAVLC
// slice has no alignment, so everything after the id moves by the bits
// the id gained or lost, up to new trailing bits.
#ifndef LORVANTESSIMA_RENDER_H264_RENUMBER_H
#define LORVANTESSIMA_RENDER_H264_RENUMBER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace h264 {

struct SetIds {
    unsigned sequence = 0, picture = 0;
};

// What a slice header's length depends on, read from the sets it names.
struct SliceSyntax {
    // Of the sequence set.
    bool separateColourPlanes = false;
    unsigned chromaArrayType = 1;
    unsigned frameNumBits = 4;
    bool frameMbsOnly = true;
    unsigned pocType = 0, pocLsbBits = 4;
    bool deltaPicOrderAlwaysZero = false;
    // A buffering period's delays: one length and count each for the NAL
    // and VCL decoder models its sequence set describes (0 for none).
    unsigned nalCpbs = 0, nalDelayBits = 0, vclCpbs = 0, vclDelayBits = 0;
    // Of the picture set.
    bool cabac = false;
    bool bottomFieldPicOrder = false;
    unsigned refsL0 = 0, refsL1 = 0;  // num_ref_idx_lX_default_active_minus1
    bool weightedPred = false;
    unsigned weightedBipred = 0;
    bool deblockingControl = false, redundantPicCount = false;
};

// A clip's sequence and picture set (one of each) given the ids `to`, and
// its slices with them.
class Renumbering {
public:
    // Null where the sets are not one of each or hold what is not read
    // (slice groups, the scalable and multiview profiles).
    static std::optional<Renumbering> of(const std::vector<std::vector<uint8_t>> &sets, SetIds to);

    // A set of the clip's with its new ids; null for one it does not know.
    std::optional<std::vector<uint8_t>> set(const uint8_t *nal, size_t size) const;
    // A slice naming the new picture set; a unit of another kind as it is
    // (its sets too, which the description holds). Null for one it cannot
    // read: data partitions, the scalable and multiview extensions. A
    // buffering period names the sequence set: its SEI is written anew.
    std::optional<std::vector<uint8_t>> unit(const uint8_t *nal, size_t size) const;

    const std::vector<std::vector<uint8_t>> &sets() const { return renumbered_; }

private:
    SetIds from_, to_;
    SliceSyntax syntax_;
    std::vector<std::vector<uint8_t>> renumbered_;
};

// The syntax a slice header's length depends on; null where unread.
std::optional<SliceSyntax> sliceSyntaxOf(const std::vector<uint8_t> &sequenceSet,
                                         const std::vector<uint8_t> &pictureSet);

// Where a slice's header ends (in bits of its RBSP, the NAL header byte
// left out), before a CABAC slice's alignment; null where it cannot be
// read with `syntax`.
std::optional<size_t> sliceHeaderEnd(const uint8_t *nal, size_t size, const SliceSyntax &syntax);

}  // namespace h264

#endif
