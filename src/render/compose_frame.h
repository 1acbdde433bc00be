// One frame of the curtain transition, from the instance's inputs.
#ifndef LORVANTESSIMA_COMPOSE_FRAME_H
#define LORVANTESSIMA_COMPOSE_FRAME_H

#include <cstdint>

struct InfoStore;

struct FrameResult {
    const uint8_t *frame;  // the instance's frame buffer
    int32_t stride;        // width x 4
};

// Composes the frame for `time` into the instance's frame buffer. The
// caller has checked that both inputs are registered at the current width
// and height, that these are not negative, and that the buffer holds
// width x height pixels with width x 4 within int32_t.
FrameResult composeFrame(const InfoStore &instance, double time);

#endif
