// MP4's hvcC for an H.265 stream whose parameter sets all sit in it (the
// 'hvc1' sample entry): every video, sequence and picture set, headed by
// the profile, tier and level of the sequence set of the highest profile
// (at the highest level of any), its chroma format and bit depths.
#ifndef LORVANTESSIMA_RENDER_HEVC_DESCRIPTION_H
#define LORVANTESSIMA_RENDER_HEVC_DESCRIPTION_H

#include <cstdint>
#include <vector>

namespace hevc {

// The description of `sets` (their units, video sets first), or empty
// where there is no sequence set to head it or one cannot be read.
std::vector<uint8_t> describeEvery(const std::vector<std::vector<uint8_t>> &sets);

}  // namespace hevc

#endif
