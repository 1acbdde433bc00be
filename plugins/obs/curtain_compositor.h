// One instance of the curtain library at one canvas size, opened for good.
// It composes a frame from two pictures that stay the caller's (mapped
// staging memory, for the transition) and hands back the library's own
// frame, so that nothing is copied on the way to the upload. Not for two
// threads at a time.
#ifndef LORVANTESSIMA_OBS_CURTAIN_COMPOSITOR_H
#define LORVANTESSIMA_OBS_CURTAIN_COMPOSITOR_H

#include <cstdint>
#include <memory>

#include "lorvantessima.h"

struct PictureView {
    const uint8_t *top;  // the first byte of the top row
    int32_t stride;      // bytes from one row to the next
};

class CurtainCompositor {
public:
    // Null, with the reason in OBS's log, when the library cannot make or
    // open an instance of this size.
    static std::unique_ptr<CurtainCompositor> create(int32_t width, int32_t height);
    ~CurtainCompositor();
    CurtainCompositor(const CurtainCompositor &) = delete;
    CurtainCompositor &operator=(const CurtainCompositor &) = delete;

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

    // The frame at `progress` of curtains over background: width x height
    // pixels, rows width x 4 bytes apart, valid until the next compose.
    // Null when the library refuses.
    const uint8_t *compose(double progress, PictureView curtains, PictureView background);

private:
    CurtainCompositor(InfoStore *handle, int32_t width, int32_t height)
        : handle_(handle), width_(width), height_(height) {}

    InfoStore *handle_;
    int32_t width_, height_;
};

#endif
