/*
 * Drives a filter through its C entry points and turns each failing status into a RenderError.
 * Construction sets the parameters and first pictures before opening; both compose methods then go
 * through composeInto, which registers the pictures, borrows a frame, hands it on, gives it back
 * and advances the filter. The handle is shared by all these steps, so their order matters.
 */
#include "compose/filter_instance.h"

#include <charconv>
#include <cstring>
#include <string>

#include "lorvantessima_shape.h"
#include "support/render_error.h"

std::string exactDecimalText(double value)
{
    // The shortest round-trip form of a double takes at most 24 characters, so 64 always suffice
    // and the result's error code needs no test. Nothing terminates the text: result.ptr marks its
    // end, so 2.5 gives the three characters "2.5".
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);  // shortest round trip
    return std::string(text, result.ptr);
}

// Keeps a reference to `library`, which must outlive the instance.
FilterInstance::FilterInstance(const FilterLibrary &library, Size size, double duration,
                               const Picture &input0, const Picture &input1)
    : lib_(library), size_(size)
{
    check(lib_.initInfoStore(&handle_), "mfilter_initInfoStore");
    if (!handle_)
        throw RenderError(lib_.path, "mfilter_initInfoStore gave no instance (out of memory)");
    // A constructor that throws never gets its destructor run, so the handle is released here;
    // close is left out because open has not succeeded.
    try {
        setParam("width", std::to_string(size.width).c_str());
        setParam("height", std::to_string(size.height).c_str());
        setParam("duration", exactDecimalText(duration).c_str());
        setInputs(input0, input1);
        check(lib_.open(handle_), "mfilter_open");
    } catch (...) {
        lib_.releaseInfoStore(handle_);
        throw;
    }
}

FilterInstance::~FilterInstance()
{
    // Both always succeed; there is nobody left to tell otherwise.
    lib_.close(handle_);
    lib_.releaseInfoStore(handle_);
}

void FilterInstance::check(int32_t status, const char *call)
{
    if (status == MFILTER_OK)
        return;
    std::string reason = std::string(call) + " failed";
    // Without a handle there is nothing to ask for a message. The text is copied into the
    // exception, so it outlives the handle the constructor then releases.
    const char *message = handle_ ? lib_.getLastError(handle_) : nullptr;
    if (message && *message)
        reason += std::string(": ") + message;
    throw RenderError(lib_.path, reason);
}

void FilterInstance::setParam(const char *name, const char *value)
{
    check(lib_.setParam(handle_, name, value), "mfilter_setParam");
}

void FilterInstance::setInputs(const Picture &input0, const Picture &input1)
{
    // The two 32-bit values after the index are not read by the filter: 0.
    check(lib_.setInputImage(handle_, 0, 0, 0, input0.size.width, input0.size.height,
                             input0.bytes.data(), input0.stride()),
          "mfilter_setInputImage");
    check(lib_.setInputImage(handle_, 1, 0, 0, input1.size.width, input1.size.height,
                             input1.bytes.data(), input1.stride()),
          "mfilter_setInputImage");
}

template <typename CopyOut>
void FilterInstance::composeInto(const Picture &input0, const Picture &input1, double time, CopyOut copyOut)
{
    setInputs(input0, input1);

    const uint8_t *frame = nullptr;
    int32_t frameStride = 0;
    check(lib_.beginReadFrame(handle_, time, &frame, &frameStride), "mfilter_beginReadFrame");
    // A stride may exceed the row, as with padding, but not fall short: a width of 1920 needs at
    // least 7680 bytes.
    const int32_t rowBytes = size_.width * 4;  // fits: width <= kMaxSide
    if (!frame || frameStride < rowBytes)
        throw RenderError(lib_.path, "mfilter_beginReadFrame gave no frame of the expected size");
    // The rows must be used up here, before endReadFrame gives the buffer back.
    copyOut(frame, frameStride);
    check(lib_.endReadFrame(handle_), "mfilter_endReadFrame");
    check(lib_.nextFrame(handle_), "mfilter_nextFrame");
}

void FilterInstance::composeRows(const Picture &input0, const Picture &input1, double time,
                                 const std::function<void(const uint8_t *rows, int32_t stride)> &take)
{
    composeInto(input0, input1, time, take);
}

Picture FilterInstance::composeTransposed(const Picture &input0, const Picture &input1, double time)
{
    // Sides swap back: an instance of 1080x1920 yields a 1920x1080 picture.
    Picture out(Size{size_.height, size_.width});
    composeInto(input0, input1, time, [&](const uint8_t *frame, int32_t frameStride) {
        lorvantessima_transpose(frame, frameStride, size_.width, size_.height, out.bytes.data(), out.stride());
    });
    return out;
}
