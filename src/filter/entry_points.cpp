// The exported entry points. Each checks its handle first; none throws,
// allocates outside open and init, or touches memory it was not given.

#include "lorvantessima.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "../render/compose_frame.h"
#include "../render/row_kernels.h"
#include "filter_memory.h"
#include "info_store.h"
#include "param_text.h"

namespace {

constexpr const char kIndexMessage[] = "lorvantessima: index can only be 0 or 1 for this filter";
constexpr const char kDimensionsMessage[] =
    "lorvantessima: input image has other dimensions than previous settings";
constexpr const char kNullImageMessage[] = "lorvantessima: input image is NULL";
constexpr const char kNotSetMessage[] =
    "lorvantessima: image width and height have not been set before open";
constexpr const char kNegativeSizeMessage[] = "lorvantessima: image width or height is negative";
constexpr const char kPictureNotSetMessage[] = "input picture has not been set";
constexpr const char kTooLargeMessage[] =
    "lorvantessima: frame size does not fit in memory or in a 32-bit frame stride";
constexpr const char kNoMemoryMessage[] = "lorvantessima: frame buffer could not be allocated";
constexpr const char kNotOpenMessage[] = "lorvantessima: filter is not open: no frame buffer";
constexpr const char kBufferTooSmallMessage[] =
    "lorvantessima: frame buffer is smaller than width x height: close and open again";
constexpr const char kNullResultMessage[] = "lorvantessima: frame or stride result address is NULL";
constexpr const char kNullHandleMessage[] = "lorvantessima: filter handle is NULL";

// The widest frame whose stride of width x 4 bytes still fits in int32_t: 2147483647 / 4 =
// 536870911, a stride of 2147483644.
constexpr int32_t kMaxStrideWidth = std::numeric_limits<int32_t>::max() / 4;

// Pixels width x height, when the frame stride width x 4 is a 32-bit number
// and the buffer's (pixels + 1) x 4 bytes fit in size_t. Both sizes must be
// non-negative (every caller has refused negative ones): then the product of
// two values below 2^31 fits in 64 bits.
bool frameSize(int32_t width, int32_t height, uint64_t &pixels)
{
    // This return leaves pixels unset, so callers may read it only after a true result.
    if (width > kMaxStrideWidth)
        return false;
    pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);  // < 2^62
    // Strictly less, to leave room for the extra pixel. With a 32-bit size_t the limit is
    // 1073741823, so at most 1073741822 pixels pass and (pixels + 1) x 4 is 4294967292, which
    // still fits.
    return pixels < std::numeric_limits<size_t>::max() / 4;
}

// A picture counts only while the size it was registered with is the store's present one. After
// setParam changes width or height, both pictures must be registered again before a frame can be
// read.
bool registeredAtCurrentSize(const InfoStore &s, int i)
{
    return s.inputPixels[i] != nullptr && s.inputWidth[i] == s.width &&
           s.inputHeight[i] == s.height;
}

}  // namespace

extern "C" {

MFILTER_API int32_t MFILTER_CALL mfilter_initInfoStore(InfoStore **handle)
{
    if (!handle)
        return MFILTER_ERROR;
    auto *s = static_cast<InfoStore *>(allocateZeroed(sizeof(InfoStore)));
    if (s) {  // zeroed: no pictures, no buffer, an empty error text
        // Minus one marks a size as not set. Zero could not do so, because open accepts a width or
        // height of 0.
        for (int i = 0; i < 2; ++i) {
            s->inputWidth[i] = -1;
            s->inputHeight[i] = -1;
        }
        s->width = -1;
        s->height = -1;
        s->duration = -1.0;
    }
    *handle = s;
    // A failed allocation also ends here: the caller learns of it from the null handle, not from
    // the return value.
    return MFILTER_OK;
}

MFILTER_API int32_t MFILTER_CALL mfilter_releaseInfoStore(InfoStore *handle)
{
    if (!handle)
        return MFILTER_OK;
    // The buffer goes first, since its address is held in the store. It is null when the filter
    // was never opened or is already closed, which free accepts. The input pictures belong to the
    // caller and are not freed.
    releaseMemory(handle->frameBuffer);
    releaseMemory(handle);
    return MFILTER_OK;
}

MFILTER_API int32_t MFILTER_CALL mfilter_setParam(InfoStore *handle, const char *name,
                                                  const char *value)
{
    if (!handle)
        return MFILTER_ERROR;
    if (!name || !value)
        return MFILTER_OK;
    // Unknown names are ignored and still return MFILTER_OK. Sizes are stored as parsed, and a
    // negative one is refused only by open and beginReadFrame.
    if (std::strcmp(name, "duration") == 0)
        handle->duration = textToDouble(value);
    else if (std::strcmp(name, "width") == 0)
        handle->width = textToInt32(value);
    else if (std::strcmp(name, "height") == 0)
        handle->height = textToInt32(value);
    return MFILTER_OK;
}

MFILTER_API int32_t MFILTER_CALL mfilter_getInputCount(InfoStore *)
{
    return 2;
}

MFILTER_API const char *MFILTER_CALL mfilter_getLastError(InfoStore *handle)
{
    if (!handle)
        return kNullHandleMessage;
    // The text lives inside the store, so the pointer is valid only until the store is released.
    // Entry points write it when they fail and do not clear it when they succeed, so it is
    // meaningful only right after an error.
    return handle->lastError;
}

MFILTER_API int32_t MFILTER_CALL mfilter_setInputImage(InfoStore *handle, int32_t index,
                                                       int32_t, int32_t, int32_t width,
                                                       int32_t height, const void *pixels,
                                                       int32_t stride)
{
    if (!handle)
        return MFILTER_ERROR;
    // Must come before anything is stored, as index selects the elements of two-element arrays.
    if (index != 0 && index != 1) {
        writeLastError(*handle, kIndexMessage);
        return MFILTER_ERROR;
    }
    // Width and height must therefore be set through setParam before a picture is registered. A
    // refused call leaves the earlier registration of that index as it was.
    if (height != handle->height || width != handle->width) {
        writeLastError(*handle, kDimensionsMessage);
        return MFILTER_ERROR;
    }
    if (!pixels) {
        writeLastError(*handle, kNullImageMessage);
        return MFILTER_ERROR;
    }
    // Only the address is kept, so the caller must keep the pixels in place for as long as frames
    // may be composed from them.
    handle->inputPixels[index] = static_cast<const uint8_t *>(pixels);
    handle->inputStride[index] = stride;
    handle->inputWidth[index] = width;
    handle->inputHeight[index] = height;
    return MFILTER_OK;
}

MFILTER_API int32_t MFILTER_CALL mfilter_open(InfoStore *handle)
{
    if (!handle)
        return MFILTER_ERROR;
    if (handle->width < 0 || handle->height < 0) {
        writeLastError(*handle, kNotSetMessage);
        return MFILTER_ERROR;
    }
    // Opening twice keeps the first buffer, even if the size has changed since. A larger frame
    // needs a close first.
    if (handle->frameBuffer)
        return MFILTER_OK;
    uint64_t pixels;
    // At 1920 x 1080 this gives 2073600 pixels and an allocation of 8294404 bytes. Even a frame of
    // no pixels gets 4 bytes, so a non-null frameBuffer can stand for an open filter.
    if (!frameSize(handle->width, handle->height, pixels)) {
        writeLastError(*handle, kTooLargeMessage);
        return MFILTER_ERROR;
    }
    // One pixel more than the frame: it belongs to the buffer and is never written.
    void *buffer = allocateZeroed(static_cast<size_t>(pixels + 1) * 4);
    if (!buffer) {
        writeLastError(*handle, kNoMemoryMessage);
        return MFILTER_ERROR;
    }
    handle->frameBuffer = static_cast<uint8_t *>(buffer);
    // The extra pixel is left out of the count, so that beginReadFrame compares against what a
    // frame may really use.
    handle->framePixels = static_cast<size_t>(pixels);
    // Asked once per open rather than kept by the library: a probe costs a
    // few hundred cycles (more under a hypervisor, where cpuid traps).
    handle->rowKernels = rowKernelsForThisProcessor();
    return MFILTER_OK;
}

MFILTER_API int32_t MFILTER_CALL mfilter_close(InfoStore *handle)
{
    if (!handle)
        return MFILTER_ERROR;
    releaseMemory(handle->frameBuffer);
    // Cleared so that a second close or the release does not free it again, and so that the next
    // open allocates. Sizes and registered pictures survive the close.
    handle->frameBuffer = nullptr;
    handle->framePixels = 0;
    return MFILTER_OK;
}

MFILTER_API int32_t MFILTER_CALL mfilter_beginReadFrame(InfoStore *handle, double time,
                                                        const uint8_t **frame,
                                                        int32_t *frameStride)
{
    if (!handle)
        return MFILTER_ERROR;
    // The two results are written only on success; on each error return below they keep what the
    // caller had in them.
    if (!frame || !frameStride) {
        writeLastError(*handle, kNullResultMessage);
        return MFILTER_ERROR;
    }
    if (!handle->frameBuffer) {
        writeLastError(*handle, kNotOpenMessage);
        return MFILTER_ERROR;
    }
    // Also keeps the precondition of frameSize, which converts both sizes to unsigned.
    if (handle->width < 0 || handle->height < 0) {  // set negative after the open
        writeLastError(*handle, kNegativeSizeMessage);
        return MFILTER_ERROR;
    }
    if (!registeredAtCurrentSize(*handle, 0) || !registeredAtCurrentSize(*handle, 1)) {
        writeLastError(*handle, kPictureNotSetMessage);
        return MFILTER_ERROR;
    }
    // Width or height may have changed since the open: the buffer keeps its size.
    uint64_t pixels;
    // The capacity is compared in pixels, not by sides. After an open at 1920 x 1080, a frame of
    // 1080 x 1920 still fits, while 1920 x 1081 has 2075520 pixels and is refused.
    if (!frameSize(handle->width, handle->height, pixels) || pixels > handle->framePixels) {
        writeLastError(*handle, kBufferTooSmallMessage);
        return MFILTER_ERROR;
    }
    const FrameResult result = composeFrame(*handle, time);
    *frame = result.frame;
    *frameStride = result.stride;
    return MFILTER_OK;
}

MFILTER_API int32_t MFILTER_CALL mfilter_endReadFrame(InfoStore *)
{
    return MFILTER_OK;
}

MFILTER_API int32_t MFILTER_CALL mfilter_nextFrame(InfoStore *)
{
    // There is no position to advance, because each beginReadFrame is given its own time.
    return MFILTER_OK;
}

}  // extern "C"
