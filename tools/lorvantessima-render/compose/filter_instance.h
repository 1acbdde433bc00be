// One filter instance, driven through the whole call sequence: created,
// sized, given its duration, given its first pictures and opened on
// construction; each frame registers both pictures again (they may have
// moved) and is composed; closed and released at the end. Every status is checked: a failing call throws RenderError with
// the library's own message.
#ifndef LORVANTESSIMA_RENDER_FILTER_INSTANCE_H
#define LORVANTESSIMA_RENDER_FILTER_INSTANCE_H

#include <functional>

#include "compose/filter_library.h"
#include "support/rgba_picture.h"

class FilterInstance {
public:
    FilterInstance(const FilterLibrary &library, Size size, double duration, const Picture &input0,
                   const Picture &input1);
    ~FilterInstance();
    FilterInstance(const FilterInstance &) = delete;
    FilterInstance &operator=(const FilterInstance &) = delete;

    // The frame at `time` (seconds; the filter uses time / duration) from
    // the curtains `input0` over `input1`, both of the instance's size,
    // handed to `take(rows, stride)` in the filter's own buffer: valid
    // only during the call, which may convert it or copy it out.
    void composeRows(const Picture &input0, const Picture &input1, double time,
                     const std::function<void(const uint8_t *rows, int32_t stride)> &take);
    // The same frame transposed (of height x width) straight out of the
    // filter's buffer, for a split down composed on transposed pictures.
    Picture composeTransposed(const Picture &input0, const Picture &input1, double time);

private:
    void check(int32_t status, const char *call);
    void setParam(const char *name, const char *value);
    void setInputs(const Picture &input0, const Picture &input1);
    // Composes the frame at `time` and has `copyOut(frame, stride)` take it
    // before the filter moves on.
    template <typename CopyOut>
    void composeInto(const Picture &input0, const Picture &input1, double time, CopyOut copyOut);

    const FilterLibrary &lib_;
    Size size_;
    InfoStore *handle_ = nullptr;
};

// The text the filter reads back as exactly `value`, in any locale.
std::string exactDecimalText(double value);

#endif
