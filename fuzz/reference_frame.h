// What the plain reference composition makes of a frame a host asks for.
#ifndef LORVANTESSIMA_FUZZ_REFERENCE_FRAME_H
#define LORVANTESSIMA_FUZZ_REFERENCE_FRAME_H

#include <cstdint>
#include <vector>

#include "support/curtain_model.h"

// A frame as the host asks for it: its two registered pictures, the sizes,
// the duration and the time.
struct FrameRequest {
    ModelInput curtains;
    ModelInput background;
    int32_t width;   // >= 0
    int32_t height;  // >= 0
    double duration;
    double time;
};

// width x height pixels, rows packed, at the opening modelOpening gives.
std::vector<uint8_t> referenceFrame(const FrameRequest &r);

#endif
