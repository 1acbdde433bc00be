// What a frame must hold, worked out pixel by pixel from the transition's
// rules, independently of the library's own code.
#ifndef LORVANTESSIMA_TEST_CURTAIN_MODEL_H
#define LORVANTESSIMA_TEST_CURTAIN_MODEL_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture.h"

// One channel of the blend: (a * (s / 255.0)) + ((255 - a) * (f / 255.0)),
// truncated. Built with contraction off, like the library.
uint8_t modelBlendByte(uint8_t frameByte, uint8_t curtainByte, uint8_t weight);
Pixel modelBlend(Pixel background, Pixel curtain, uint8_t weight);

// The opening at time / duration for a width: ((time / duration) x width)
// x 0.5, each step rounded on its own, truncated; at or below 0, or NaN, it
// is 0 (the frame of time 0), and every opening from the centre on shows
// input 1 alone, so it is held at the centre.
int32_t modelOpening(double time, double duration, int32_t width);

// A registered picture as the library reads it: the first byte of its top
// row and its stride as the host gave it.
struct ModelInput {
    const uint8_t *top;
    int32_t stride;
};

// The frame, width x height pixels packed, for two pictures of that size at
// an opening >= 0 (as modelOpening gives, or past the centre). Input 0's rows
// are stepped by its stride rounded toward zero to whole pixels.
std::vector<uint8_t> modelFrame(ModelInput curtains, ModelInput background, int32_t width,
                                int32_t height, int32_t opening);
std::vector<uint8_t> modelFrame(const Picture &curtains, const Picture &background,
                                int32_t opening);

#endif
