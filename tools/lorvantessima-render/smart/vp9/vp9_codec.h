// VP9 as a splice reads it, through the codec interface H.264 and H.265
// use: a packet is one unit, copied as it is; a stretch starts at a packet
// whose first frame is a shown key frame (smart/vp9/vp9_frames); it has no
// parameter sets (a key frame's header says all), and its decoder always
// keeps eight reference slots and reorders nothing a container sees.
#ifndef LORVANTESSIMA_RENDER_VP9_CODEC_H
#define LORVANTESSIMA_RENDER_VP9_CODEC_H

#include "smart/nal/parameter_sets.h"

namespace vp9 {

const NalCodec &codec();

}  // namespace vp9

#endif
