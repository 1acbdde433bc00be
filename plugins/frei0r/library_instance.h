// One instance of the curtain library, sized once and opened for good: the
// plugin's unit of work. Not for two threads at a time.
#ifndef LORVANTESSIMA_FREI0R_LIBRARY_INSTANCE_H
#define LORVANTESSIMA_FREI0R_LIBRARY_INSTANCE_H

#include <cstdint>
#include <memory>

#include "lorvantessima.h"

class LibraryInstance {
public:
    // Null when the library cannot make or open an instance of this size.
    static std::unique_ptr<LibraryInstance> create(int32_t width, int32_t height);
    ~LibraryInstance();
    LibraryInstance(const LibraryInstance &) = delete;
    LibraryInstance &operator=(const LibraryInstance &) = delete;

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

    // The library's frame at `time` (0 to 1) of curtains over background,
    // both width x height pixels with rows packed: the library's own
    // buffer, rows width x 4 bytes apart, valid until the next call. Null
    // when the library refuses.
    const uint8_t *frame(double time, const void *curtains, const void *background);

private:
    LibraryInstance(InfoStore *handle, int32_t width, int32_t height)
        : handle_(handle), width_(width), height_(height) {}

    InfoStore *handle_;
    int32_t width_, height_;
};

#endif
