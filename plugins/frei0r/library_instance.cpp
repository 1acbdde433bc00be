#include "library_instance.h"

#include <cstdio>
#include <cstring>
#include <string>

std::unique_ptr<LibraryInstance> LibraryInstance::create(int32_t width, int32_t height)
{
    InfoStore *handle = nullptr;
    if (mfilter_initInfoStore(&handle) != MFILTER_OK || !handle)
        return nullptr;
    std::unique_ptr<LibraryInstance> instance(new LibraryInstance(handle, width, height));
    // Progress is the time and the transition lasts 1, so time / duration is
    // the host's progress itself, not a quotient that could round.
    mfilter_setParam(handle, "width", std::to_string(width).c_str());
    mfilter_setParam(handle, "height", std::to_string(height).c_str());
    mfilter_setParam(handle, "duration", "1");
    if (mfilter_open(handle) != MFILTER_OK) {
        // A host has no other way to learn why its transition stays empty.
        std::fprintf(stderr, "lorvantessima frei0r plugin: %dx%d: %s\n", width, height,
                     mfilter_getLastError(handle));
        return nullptr;
    }
    return instance;
}

LibraryInstance::~LibraryInstance()
{
    mfilter_close(handle_);
    mfilter_releaseInfoStore(handle_);
}

const uint8_t *LibraryInstance::frame(double time, const void *curtains, const void *background)
{
    const int32_t stride = width_ * 4;
    if (mfilter_setInputImage(handle_, 0, 0, 0, width_, height_, curtains, stride) != MFILTER_OK ||
        mfilter_setInputImage(handle_, 1, 0, 0, width_, height_, background, stride) != MFILTER_OK)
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
