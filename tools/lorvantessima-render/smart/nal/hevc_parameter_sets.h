// H.265's NAL units as a splice reads them: two-byte headers whose type is
// (byte 0 >> 1) & 0x3f, IDR pictures, video, sequence and picture
// parameter sets, a sequence set's profile, level and decoded picture
// buffer, and MP4's hvcC description (smart/nal/parameter_sets keeps them).
#ifndef LORVANTESSIMA_RENDER_HEVC_PARAMETER_SETS_H
#define LORVANTESSIMA_RENDER_HEVC_PARAMETER_SETS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "smart/nal/parameter_sets.h"

namespace hevc {

constexpr int kIdrWithLeading = 19, kIdrNoLeading = 20, kCleanRandomAccess = 21;
constexpr int kVideoSet = 32, kSequenceSet = 33, kPictureSet = 34, kAccessUnitDelimiter = 35;

// A unit's type, -1 when it is shorter than its header.
int nalType(const uint8_t *nal, size_t size);

// What a sequence set says of its highest sub-layer, read past its
// profile, tier and level.
struct SequenceFacts {
    unsigned id = 0;
    int profile = 0, level = 0;
    bool highTier = false;
    unsigned pictureBuffer = 0;  // sps_max_dec_pic_buffering_minus1 + 1
    unsigned reorder = 0;        // sps_max_num_reorder_pics
};
std::optional<SequenceFacts> readSequenceSet(const uint8_t *nal, size_t size);

const NalCodec &codec();

}  // namespace hevc

#endif
