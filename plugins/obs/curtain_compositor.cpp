/*
 * Opens a library instance for one fixed size, then turns each pair of pictures into a frame
 * through one full read cycle, and closes and releases the instance at destruction.
 */
#include "curtain_compositor.h"

#include <string>

#include <util/base.h>

std::unique_ptr<CurtainCompositor> CurtainCompositor::create(int32_t width, int32_t height)
{
    InfoStore *handle = nullptr;
    if (mfilter_initInfoStore(&handle) != MFILTER_OK || !handle) {
        blog(LOG_ERROR, "[lorvantessima-obs] no memory for a curtain instance");
        return nullptr;
    }
    // The object owns the handle from here on, so the early return after a failed open still
    // closes and releases it.
    std::unique_ptr<CurtainCompositor> compositor(new CurtainCompositor(handle, width, height));
    // The transition's progress is the time and the duration is 1, so
    // time / duration is the progress itself, not a quotient that could round.
    mfilter_setParam(handle, "width", std::to_string(width).c_str());
    mfilter_setParam(handle, "height", std::to_string(height).c_str());
    mfilter_setParam(handle, "duration", "1");
    if (mfilter_open(handle) != MFILTER_OK) {
        blog(LOG_ERROR, "[lorvantessima-obs] %dx%d: %s", width, height,
             mfilter_getLastError(handle));
        return nullptr;
    }
    return compositor;
}

CurtainCompositor::~CurtainCompositor()
{
    mfilter_close(handle_);
    mfilter_releaseInfoStore(handle_);
}

const uint8_t *CurtainCompositor::compose(double progress, PictureView curtains,
                                          PictureView background)
{
    // Strides go through as given, so rows may carry padding: a 100-pixel row holds 400 bytes, yet
    // the next may start 512 bytes on.
    if (mfilter_setInputImage(handle_, 0, 0, 0, width_, height_, curtains.top, curtains.stride) !=
            MFILTER_OK ||
        mfilter_setInputImage(handle_, 1, 0, 0, width_, height_, background.top,
                              background.stride) != MFILTER_OK)
        return nullptr;
    const uint8_t *frame = nullptr;
    int32_t frameStride = 0;
    if (mfilter_beginReadFrame(handle_, progress, &frame, &frameStride) != MFILTER_OK)
        return nullptr;
    // The read ends before the caller sees the frame, so its rows must be copied out before the
    // next compose.
    mfilter_endReadFrame(handle_);
    mfilter_nextFrame(handle_);
    return frame;
}
