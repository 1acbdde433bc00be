#include "merge_curtain_row.h"

#if defined(LORVANTESSIMA_HAS_MERGE_NEON)
#include <arm_neon.h>

namespace {

// Bytes 0-2 of each pixel from the curtain, as a byte mask: the same
// whichever byte order the target has.
inline uint8x16_t colourMaskNEON()
{
    static const uint8_t kColour[16] = {0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0};
    return vld1q_u8(kColour);
}

inline void mergeFourNEON(uint8_t *frame, const uint8_t *curtain, const uint8_t *background, uint8x16_t colour)
{
    vst1q_u8(frame, vbslq_u8(colour, vld1q_u8(curtain), vld1q_u8(background)));
}

}  // namespace

void mergeCurtainRow_NEON(uint8_t *frame, const uint8_t *curtain, const uint8_t *background,
                          size_t pixels)
{
    if (pixels < 4) {
        mergeCurtainRow_C(frame, curtain, background, pixels);
        return;
    }
    const uint8x16_t colour = colourMaskNEON();
    // ARM's vector loads and stores take any alignment, so no head is peeled
    // off; a 64-byte line per round.
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        mergeFourNEON(frame + 4 * i, curtain + 4 * i, background + 4 * i, colour);
        mergeFourNEON(frame + 4 * i + 16, curtain + 4 * i + 16, background + 4 * i + 16, colour);
        mergeFourNEON(frame + 4 * i + 32, curtain + 4 * i + 32, background + 4 * i + 32, colour);
        mergeFourNEON(frame + 4 * i + 48, curtain + 4 * i + 48, background + 4 * i + 48, colour);
    }
    for (; i + 4 <= pixels; i += 4)
        mergeFourNEON(frame + 4 * i, curtain + 4 * i, background + 4 * i, colour);
    // The last one to three pixels as the last four: those written twice get
    // the same bytes, since the frame overlaps neither source.
    if (i < pixels) {
        const size_t last = pixels - 4;
        mergeFourNEON(frame + 4 * last, curtain + 4 * last, background + 4 * last, colour);
    }
}

#endif
