/*
 * Wraps one library handle from creation to release. The size and duration are set before the
 * handle is opened, and each frame call then passes in two pictures and reads one result. Failures
 * come back as null.
 */
#include "library_instance.h"

std::unique_ptr<LibraryInstance> LibraryInstance::create(int32_t width, int32_t height, std::string *why)
{
    InfoStore *handle = nullptr;
    if (mfilter_initInfoStore(&handle) != MFILTER_OK || !handle) {
        if (why)
            *why = "no memory for a curtain instance";
        return nullptr;
    }
    // From here the instance owns the handle, so the early return below also runs the destructor
    // and releases it.
    std::unique_ptr<LibraryInstance> instance(new LibraryInstance(handle, width, height));
    mfilter_setParam(handle, "width", std::to_string(width).c_str());
    mfilter_setParam(handle, "height", std::to_string(height).c_str());
    mfilter_setParam(handle, "duration", "1");
    if (mfilter_open(handle) != MFILTER_OK) {
        // Copies the library's message while the handle still exists; a refused 0 by 1080 reads
        // "0x1080: " and then that message.
        if (why)
            *why = std::to_string(width) + "x" + std::to_string(height) + ": " + mfilter_getLastError(handle);
        return nullptr;
    }
    return instance;
}

LibraryInstance::~LibraryInstance()
{
    mfilter_close(handle_);
    mfilter_releaseInfoStore(handle_);
}

const uint8_t *LibraryInstance::frame(double time, PictureView curtains, PictureView background)
{
    // Input 0 is the curtains, input 1 the background; if the first is refused, the second is not
    // set.
    if (mfilter_setInputImage(handle_, 0, 0, 0, width_, height_, curtains.top, curtains.stride) != MFILTER_OK ||
        mfilter_setInputImage(handle_, 1, 0, 0, width_, height_, background.top, background.stride) != MFILTER_OK)
        return nullptr;
    const uint8_t *frame = nullptr;
    int32_t frameStride = 0;
    if (mfilter_beginReadFrame(handle_, time, &frame, &frameStride) != MFILTER_OK)
        return nullptr;
    // The frame stays in the library's buffer until the next beginReadFrame.
    mfilter_endReadFrame(handle_);
    mfilter_nextFrame(handle_);
    return frame;
}
