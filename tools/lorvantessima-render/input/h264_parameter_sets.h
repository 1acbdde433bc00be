// H.264's parameter sets as a splice needs them: the NAL units of a packet
// in either form (length-prefixed as in MP4 and Matroska, or Annex B with
// start codes), and the sequence and picture parameter sets in force at a
// point of a stream, each kept by its id as a decoder keeps them.
#ifndef LORVANTESSIMA_RENDER_H264_PARAMETER_SETS_H
#define LORVANTESSIMA_RENDER_H264_PARAMETER_SETS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace h264 {

constexpr int kIdrSlice = 5, kSequenceSet = 7, kPictureSet = 8;

// Calls `take` with each NAL unit of `data` (its header byte first), in
// order. `lengthSize` is 0 for Annex B. False when the packet is damaged.
bool forEachNal(const uint8_t *data, size_t size, int lengthSize,
                const std::function<void(const uint8_t *nal, size_t size)> &take);

// A profile_idc's place by the tools it allows: 0 for none, baseline,
// main (and extended), high, then the rest.
int profileRank(int profile);

// The length size of MP4's avcC extradata, or 0 when it is Annex B.
int lengthSizeOf(const uint8_t *extradata, int size);

class ParameterSets {
public:
    // The sets of a stream's extradata, in either form.
    void takeExtradata(const uint8_t *extradata, int size);
    // Takes `nal` when it is a parameter set whose id it can read; true when
    // that changes what is in force.
    bool take(const uint8_t *nal, size_t size);
    bool empty() const { return sets_.empty(); }
    // Every set in force in Annex B form, sequence sets first.
    std::vector<uint8_t> annexB() const;
    // Of the sequence sets: the highest profile (by what it allows:
    // baseline, main, high) and the highest level, 0 when there are none.
    int profile() const;
    int level() const;
    // The most frames a sequence set keeps for reference
    // (max_num_ref_frames), 0 when there are none or one cannot be read.
    int referenceFrames() const;
    // Every sequence set says `level` (above its own): for a description
    // that covers other stretches.
    void raiseLevel(int level);

private:
    std::map<std::pair<int, unsigned>, std::vector<uint8_t>> sets_;  // (NAL type, id): the unit
};

}  // namespace h264

#endif
