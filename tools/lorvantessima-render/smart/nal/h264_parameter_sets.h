// H.264's NAL units as a splice reads them: IDR pictures, sequence and
// picture parameter sets, their profile, level and reference frames, and
// MP4's avcC description (smart/nal/parameter_sets keeps them).
#ifndef LORVANTESSIMA_RENDER_H264_PARAMETER_SETS_H
#define LORVANTESSIMA_RENDER_H264_PARAMETER_SETS_H

#include "smart/nal/parameter_sets.h"

namespace h264 {

constexpr int kIdrSlice = 5, kSequenceSet = 7, kPictureSet = 8, kAccessUnitDelimiter = 9;

const NalCodec &codec();

}  // namespace h264

#endif
