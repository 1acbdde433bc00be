// One frame's work, as the composition kernels see it.
#ifndef LORVANTESSIMA_CURTAIN_JOB_H
#define LORVANTESSIMA_CURTAIN_JOB_H

#include <cstddef>
#include <cstdint>

#include "row_kernels.h"

// Where the curtains stand at one time. 0 <= leftEdge <= centre <= rightEdge
// <= width; columns leftEdge..rightEdge show the background.
struct CurtainGeometry {
    int32_t centre;     // width / 2: input 0 is cut here, and never drawn
    int32_t leftEdge;   // columns j < leftEdge are the left curtain
    int32_t rightEdge;  // columns j > rightEdge are the right curtain
};

// The opening for time / duration, with q = ((time / duration) x width) x 0.5
// in doubles. q is clamped to [0, centre] before it is truncated (NaN gives
// 0): inside [0, duration] that changes nothing, outside it keeps every
// read inside the pictures. Requires width >= 0.
CurtainGeometry curtainGeometry(double time, double duration, int32_t width);

struct CurtainJob {
    const uint8_t *curtain;       // input 0, top row
    ptrdiff_t curtainStep;        // its row step: the stride rounded toward zero to whole pixels
    const uint8_t *background;    // input 1, top row
    ptrdiff_t backgroundStride;   // its row step, exact
    uint8_t *frame;               // width x height pixels, rows packed
    int32_t width;                // >= 0
    int32_t height;               // >= 0
    CurtainGeometry geometry;
    RowKernels kernels;           // the loops composeCurtain runs its rows with
};

// Curtain weight, in 255ths, of a column `distance` >= 1 columns from the
// background: 51, 102, 153, 204, then 255.
uint8_t edgeWeight(int32_t distance);

// The plain composition: every frame pixel copied from input 1, then every
// curtain pixel blended over it. It is the reference every faster kernel is
// compared with, byte for byte.
void composeCurtain_C(const CurtainJob &job);

// The composition the library runs; the same bytes as composeCurtain_C.
void composeCurtain(const CurtainJob &job);

#endif
