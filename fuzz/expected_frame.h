// What a composed frame must hold, worked out twice: by the plain reference
// composition, and pixel by pixel apart from the library's code.
#ifndef LORVANTESSIMA_FUZZ_EXPECTED_FRAME_H
#define LORVANTESSIMA_FUZZ_EXPECTED_FRAME_H

#include <cstdint>
#include <vector>

#include "render/curtain_job.h"

// A frame as the host asks for it: its two registered pictures (first byte
// of the top row, stride as given), the sizes, the duration and the time.
struct FrameRequest {
    const uint8_t *curtains;
    int32_t curtainStride;
    const uint8_t *background;
    int32_t backgroundStride;
    int32_t width;   // >= 0
    int32_t height;  // >= 0
    double duration;
    double time;
};

// Where the curtains stand by the documented rules: the opening is
// ((time / duration) x width) x 0.5, each step rounded on its own, truncated;
// at or below 0, or NaN, it is 0 (the frame of time 0), and every opening
// from the centre on shows input 1 alone, so it is held at the centre.
CurtainGeometry expectedGeometry(double time, double duration, int32_t width);

// width x height pixels, rows packed.
std::vector<uint8_t> referenceFrame(const FrameRequest &r);
std::vector<uint8_t> modelFrame(const FrameRequest &r);

#endif
