// One filter instance driven through the loaded library, released at the
// end of its scope.
#ifndef LORVANTESSIMA_TEST_FILTER_INSTANCE_H
#define LORVANTESSIMA_TEST_FILTER_INSTANCE_H

#include <string>
#include <vector>

#include "filter_api.h"
#include "picture.h"

class FilterInstance {
public:
    FilterInstance();
    ~FilterInstance();
    FilterInstance(const FilterInstance &) = delete;
    FilterInstance &operator=(const FilterInstance &) = delete;

    InfoStore *handle() const { return handle_; }

    int32_t set(const char *name, const char *value);
    void setSize(int32_t width, int32_t height);
    void setDuration(double duration);
    int32_t setInput(int32_t index, const Picture &picture);
    int32_t open();
    int32_t close();
    std::string lastError() const;

    // beginReadFrame; on success `frame` and `stride` hold its results.
    int32_t begin(double time);
    const uint8_t *frame = nullptr;
    int32_t stride = -12345;

    // The width x height pixels of the last frame, rows packed.
    std::vector<uint8_t> frameBytes(int32_t width, int32_t height) const;

    // Sizes, duration, both inputs and an open in one go; expects success.
    void prepare(const Picture &curtains, const Picture &background, double duration);

private:
    InfoStore *handle_ = nullptr;
};

#endif
