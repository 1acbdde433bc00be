// H.264's NAL units as a splice reads them: IDR pictures, sequence and
// picture parameter sets, their profile, level and reference frames, and
// MP4's avcC description (smart/nal/parameter_sets keeps them).
#ifndef LORVANTESSIMA_RENDER_H264_PARAMETER_SETS_H
#define LORVANTESSIMA_RENDER_H264_PARAMETER_SETS_H

#include <cstdint>
#include <vector>

#include "smart/nal/parameter_sets.h"

namespace h264 {

constexpr int kIdrSlice = 5, kSequenceSet = 7, kPictureSet = 8, kAccessUnitDelimiter = 9;

const NalCodec &codec();

// MP4's avcC listing every set of `sets` (NAL units without start codes),
// with 4-byte lengths; empty where it cannot hold them.
std::vector<uint8_t> describeEvery(const std::vector<std::vector<uint8_t>> &sets);

}  // namespace h264

#endif
