/*
 * Manages two pixel blocks holding pictures with rows and columns exchanged. They must be made
 * before they are filled, and turning a frame back writes to the caller's memory, not to them.
 */
#include "turned_pictures.h"

#include "lorvantessima_shape.h"

int turnedPictures_make(TurnedPictures *turned, int32_t width, int32_t height)
{
    /* The library has opened an instance of this size, so the byte count
     * is representable. */
    const size_t bytes = (size_t)width * (size_t)height * 4;
    for (int i = 0; i < 2; ++i) {
        turned->pixels[i] = PyMem_Malloc(bytes > 0 ? bytes : 1);
        if (turned->pixels[i] == NULL) {
            /* When the first allocation fails this also frees pixels[1] as it came in, so both
               pointers must be NULL on entry. */
            turnedPictures_free(turned);
            PyErr_NoMemory();
            return -1;
        }
    }
    return 0;
}

void turnedPictures_free(TurnedPictures *turned)
{
    for (int i = 0; i < 2; ++i) {
        PyMem_Free(turned->pixels[i]);
        turned->pixels[i] = NULL;
    }
}

int32_t turnedPictures_stride(int32_t height)
{
    /* A row of the copy is one column of the picture: 640 x 480 gives 1920 bytes. */
    return height * 4;
}

void turnedPictures_fill(TurnedPictures *turned, int which, const uint8_t *top, int32_t stride, int32_t width,
                         int32_t height)
{
    lorvantessima_transpose(top, stride, width, height, turned->pixels[which], turnedPictures_stride(height));
}

void turnedPictures_turnBack(const uint8_t *frame, int32_t frameStride, int32_t width, int32_t height, uint8_t *out,
                             int32_t outStride)
{
    /* The sizes are swapped because the frame is height pixels wide and width pixels high. */
    lorvantessima_transpose(frame, frameStride, height, width, out, outStride);
}
