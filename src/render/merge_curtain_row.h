// Full-weight curtain pixels: at weight 255 the blend gives the curtain byte
// exactly, so such a pixel is bytes 0-2 of input 0 with byte 3 of input 1.
#ifndef LORVANTESSIMA_MERGE_CURTAIN_ROW_H
#define LORVANTESSIMA_MERGE_CURTAIN_ROW_H

#include <cstddef>
#include <cstdint>

// frame[i] = bytes 0-2 of curtain[i], byte 3 of background[i], for `pixels`
// consecutive pixels. The destination overlaps neither source. No address
// needs any alignment.
void mergeCurtainRow_C(uint8_t *frame, const uint8_t *curtain, const uint8_t *background,
                       size_t pixels);

// The same bytes, 16 at a time where the processor has SSE2. Reads and
// writes only the bytes of those pixels.
void mergeCurtainRow(uint8_t *frame, const uint8_t *curtain, const uint8_t *background,
                     size_t pixels);

#endif
