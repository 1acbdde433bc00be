// H.265 parameter sets given other ids, and the slices that use them: for
// an encoder (x265) that cannot be told which ids to give its own, whose
// sets would otherwise clash with a copied clip's in one description. The
// video set's id is a fixed field; the sequence and picture sets' are
// Exp-Golomb numbers, so a set is written again with the rest of its bits
// as they were, and a slice segment's header (which names its picture set)
// again up to its byte alignment, its slice data copied unchanged.
#ifndef LORVANTESSIMA_RENDER_HEVC_RENUMBER_H
#define LORVANTESSIMA_RENDER_HEVC_RENUMBER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace hevc {

struct SetIds {
    unsigned video = 0, sequence = 0, picture = 0;
};

// What a slice segment header's length depends on, read from the sets it
// refers to.
struct SliceSyntax {
    // Of the sequence set.
    bool separateColourPlanes = false;
    unsigned chromaArrayType = 1;
    unsigned pocLsbBits = 4;
    unsigned ctbAddressBits = 0;  // Ceil(Log2(PicSizeInCtbsY))
    std::vector<unsigned> deltaPocs;  // NumDeltaPocs of each short-term set
    bool longTermRefs = false;
    unsigned longTermRefsInSps = 0;
    bool temporalMvp = false, sao = false;
    // Of the picture set.
    bool dependentSlices = false, outputFlag = false;
    unsigned extraBits = 0;
    bool cabacInit = false;
    unsigned refsL0 = 0, refsL1 = 0;  // num_ref_idx_lX_default_active_minus1
    bool chromaQpOffsets = false, weightedPred = false, weightedBipred = false;
    bool tiles = false, waveFronts = false;
    bool loopFilterAcrossSlices = false, deblockingOverride = false, deblockingDisabled = false;
    bool headerExtension = false;
};

// One encoder's video, sequence and picture set (one of each) given the
// ids `to`, and its slices with them.
class Renumbering {
public:
    // Null where the sets are not one of each or hold what is not read
    // (list modification, extensions to the picture set).
    static std::optional<Renumbering> of(const std::vector<std::vector<uint8_t>> &sets, SetIds to);

    // A set of the encoder's with its new ids; null for one it does not
    // know or cannot read.
    std::optional<std::vector<uint8_t>> set(const uint8_t *nal, size_t size) const;
    // A slice segment naming the new picture set, its slice data byte for
    // byte; a unit of another kind as it is. Null for one it cannot read.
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

}  // namespace hevc

#endif
