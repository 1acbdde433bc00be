// One instance of the curtain library at one size, opened for good: every
// host plugin's unit of work (a whole picture, a band of rows, or a stripe
// of a turned picture). It composes a frame from two pictures that stay the
// caller's and hands back the library's own frame, so that nothing is
// copied on the way out. Not for two threads at a time.
#ifndef LORVANTESSIMA_PLUGIN_LIBRARY_INSTANCE_H
#define LORVANTESSIMA_PLUGIN_LIBRARY_INSTANCE_H

#include <cstdint>
#include <memory>
#include <string>

#include "lorvantessima.h"

// Rows of four-byte pixels a host owns: the first byte of the top row and
// the bytes from one row to the next.
struct PictureView {
    const uint8_t *top;
    int32_t stride;
};

class LibraryInstance {
public:
    // Null when the library cannot make or open an instance of this size;
    // then `why`, when given, says why in the library's words, for the
    // host's log: a host has no other way to learn why its transition
    // stays empty.
    static std::unique_ptr<LibraryInstance> create(int32_t width, int32_t height, std::string *why = nullptr);
    ~LibraryInstance();
    LibraryInstance(const LibraryInstance &) = delete;
    LibraryInstance &operator=(const LibraryInstance &) = delete;

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

    // The library's frame at `time` (0 to 1: the instance lasts 1, so the
    // time is the host's progress itself, not a quotient that could round)
    // of curtains over background, width x height pixels each: the
    // library's own buffer, rows width x 4 bytes apart, valid until the
    // next call. Null when the library refuses.
    const uint8_t *frame(double time, PictureView curtains, PictureView background);
    // The same for two pictures whose rows are packed, width x 4 bytes apart.
    const uint8_t *frame(double time, const void *curtains, const void *background)
    {
        return frame(time, packed(curtains), packed(background));
    }

private:
    LibraryInstance(InfoStore *handle, int32_t width, int32_t height)
        : handle_(handle), width_(width), height_(height) {}
    PictureView packed(const void *top) const { return {static_cast<const uint8_t *>(top), width_ * 4}; }

    InfoStore *handle_;
    int32_t width_, height_;
};

#endif
