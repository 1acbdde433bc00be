// Weighted blend of one curtain pixel over one frame pixel.
#ifndef LORVANTESSIMA_BLEND_PIXEL_H
#define LORVANTESSIMA_BLEND_PIXEL_H

#include <cstdint>

// Lays bytes 0-2 of `curtainPixel` over those of `framePixel` in place, the
// curtain's share being `weight` / 255. Byte 3 of the frame pixel is kept.
// Each channel is (a * (s / 255.0)) + ((255 - a) * (f / 255.0)) in doubles,
// every operation rounded on its own, truncated toward zero. The sum never
// leaves [0, 255], weight 255 gives the curtain byte and weight 0 the frame
// byte exactly; it is not the integer quotient (155 under 0 at 51 gives 123).
void blendPixel(uint8_t *framePixel, const uint8_t *curtainPixel, uint8_t weight);

#endif
