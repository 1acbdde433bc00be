/*
 * Holds one frame in memory and one file descriptor, whose single offset serves both writing and
 * reading. append() packs a frame into the buffer and writes it at that offset. rewind() must come
 * between the last append() and the first next(), which reads the following frame into the same
 * buffer.
 */
#include "output/frame_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/render_error.h"

namespace {

// An unnamed file in `folder` (O_TMPFILE), else one from tmpfile(); -1 when neither.
int unnamedFile(const std::string &folder)
{
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::FILE *file = std::tmpfile();  // already unlinked
    if (!file)
        return -1;
    // fclose() closes the stream's own descriptor; the duplicate keeps the unlinked file alive.
    const int copy = fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
    std::fclose(file);
    return copy;
}

}  // namespace

FrameSpool::FrameSpool(Size size, const std::string &folder, const std::string &output)
    : size_(size), output_(output), fd_(unnamedFile(folder)), frame_(bytesFor(size))
{
    if (fd_ < 0)
        fail("cannot make a temporary file for the frames");
}

FrameSpool::~FrameSpool()
{
    if (fd_ >= 0)
        close(fd_);
}

void FrameSpool::fail(const std::string &what) const
{
    throw RenderError(output_, errno ? what + ": " + std::strerror(errno) : what);
}

void FrameSpool::append(const uint8_t *rgb, ptrdiff_t stride)
{
    // Drops row padding: at width 3 and stride 12, 9 bytes of each row are kept.
    const size_t row = static_cast<size_t>(size_.width) * 3;
    for (int y = 0; y < size_.height; ++y)
        std::memcpy(frame_.data() + y * row, rgb + y * stride, row);
    for (size_t done = 0; done < frame_.size();) {
        // A write may take only part of the frame, so the loop resumes at `done`; an interrupted
        // one is tried again.
        const ssize_t n = write(fd_, frame_.data() + done, frame_.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("cannot write the frames' temporary file");
        done += static_cast<size_t>(n);
    }
    ++frames_;
}

void FrameSpool::rewind()
{
    if (lseek(fd_, 0, SEEK_SET) != 0)
        fail("cannot read the frames' temporary file");
}

const uint8_t *FrameSpool::next()
{
    for (size_t done = 0; done < frame_.size();) {
        const ssize_t n = read(fd_, frame_.data() + done, frame_.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // End of file sets no errno; clearing it keeps fail() from adding the reason of some
            // earlier error.
            if (n == 0)
                errno = 0;
            fail("cannot read the frames' temporary file");
        }
        done += static_cast<size_t>(n);
    }
    return frame_.data();
}
