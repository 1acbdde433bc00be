/*
 * Merges byte by byte, so neither alignment nor byte order matters; zero pixels touch no memory.
 */
#include "merge_curtain_row.h"

void mergeCurtainRow_C(uint8_t *frame, const uint8_t *curtain, const uint8_t *background,
                       size_t pixels)
{
    for (size_t i = 0; i < pixels; ++i) {
        frame[4 * i + 0] = curtain[4 * i + 0];
        frame[4 * i + 1] = curtain[4 * i + 1];
        frame[4 * i + 2] = curtain[4 * i + 2];
        frame[4 * i + 3] = background[4 * i + 3];
    }
}
