// Frames of packed RGB in an unnamed temporary file, written in order and
// read back in order, one frame in memory at a time: a GIF's palette is
// made from every frame before the first is quantised, and a long clip
// must not be held in memory for that. The file lives beside the output
// (where its space is), else in the system's temporary folder, and goes
// with the object or the process.
#ifndef LORVANTESSIMA_RENDER_FRAME_SPOOL_H
#define LORVANTESSIMA_RENDER_FRAME_SPOOL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/rgba_picture.h"

class FrameSpool {
public:
    // Throws RenderError naming `output` when no temporary file can be made.
    FrameSpool(Size size, const std::string &folder, const std::string &output);
    ~FrameSpool();
    FrameSpool(const FrameSpool &) = delete;
    FrameSpool &operator=(const FrameSpool &) = delete;

    // Bytes it holds in memory for frames of `size`.
    static uint64_t bytesFor(Size size) { return static_cast<uint64_t>(size.width) * size.height * 3; }

    void append(const uint8_t *rgb, ptrdiff_t stride);
    int64_t frames() const { return frames_; }
    // Back to the first frame; then next() gives each in turn, rows
    // width * 3 bytes apart, valid until the next call.
    void rewind();
    const uint8_t *next();

private:
    [[noreturn]] void fail(const std::string &what) const;

    Size size_;
    std::string output_;
    int fd_ = -1;
    int64_t frames_ = 0;
    std::vector<uint8_t> frame_;
};

#endif
