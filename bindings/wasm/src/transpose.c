/* The shapes' one piece of C in the module: lorvantessima_transpose, the
 * header's own, exported so that a curtain split down (lorvantessima_shape.h)
 * turns its pictures and its frame where they lie in the module's memory,
 * at the speed of compiled code, and exactly as every other host turns
 * them. */
#include <stdint.h>

#include "lorvantessima_shape.h"

void lorvantessima_wasm_transpose(const void *src, int32_t src_stride, int32_t width, int32_t height, void *dst,
                                  int32_t dst_stride)
{
    lorvantessima_transpose(src, src_stride, width, height, dst, dst_stride);
}
