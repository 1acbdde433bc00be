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

// The opening at time / duration for a width, inside the domain.
int32_t modelOpening(double time, double duration, int32_t width);

// The frame, width x height pixels packed, for two pictures of one size at
// an opening (as modelOpening gives). Input 0's rows are stepped by its
// stride rounded toward zero to whole pixels.
std::vector<uint8_t> modelFrame(const Picture &curtains, const Picture &background,
                                int32_t opening);

#endif
