#include "merge_curtain_row.h"

#if defined(LORVANTESSIMA_HAS_MERGE_WASM128)
#include <wasm_simd128.h>

namespace {

// WebAssembly is little-endian: byte 3 of a pixel is the top byte of its
// 32-bit lane.
inline v128_t colourMaskWASM128()
{
    return wasm_i32x4_splat(0x00FFFFFF);
}

inline void mergeFourWASM128(uint8_t *frame, const uint8_t *curtain, const uint8_t *background, v128_t colour)
{
    // bitselect takes the first operand's bits where the mask has ones.
    wasm_v128_store(frame, wasm_v128_bitselect(wasm_v128_load(curtain), wasm_v128_load(background), colour));
}

}  // namespace

void mergeCurtainRow_WASM128(uint8_t *frame, const uint8_t *curtain, const uint8_t *background,
                             size_t pixels)
{
    if (pixels < 4) {
        mergeCurtainRow_C(frame, curtain, background, pixels);
        return;
    }
    const v128_t colour = colourMaskWASM128();
    // WebAssembly's vector loads and stores take any alignment (the engine
    // maps them to the processor's unaligned ones), so no head is peeled
    // off; a 64-byte line per round.
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        mergeFourWASM128(frame + 4 * i, curtain + 4 * i, background + 4 * i, colour);
        mergeFourWASM128(frame + 4 * i + 16, curtain + 4 * i + 16, background + 4 * i + 16, colour);
        mergeFourWASM128(frame + 4 * i + 32, curtain + 4 * i + 32, background + 4 * i + 32, colour);
        mergeFourWASM128(frame + 4 * i + 48, curtain + 4 * i + 48, background + 4 * i + 48, colour);
    }
    for (; i + 4 <= pixels; i += 4)
        mergeFourWASM128(frame + 4 * i, curtain + 4 * i, background + 4 * i, colour);
    // The last one to three pixels as the last four: those written twice get
    // the same bytes, since the frame overlaps neither source.
    if (i < pixels) {
        const size_t last = pixels - 4;
        mergeFourWASM128(frame + 4 * last, curtain + 4 * last, background + 4 * last, colour);
    }
}

#endif
