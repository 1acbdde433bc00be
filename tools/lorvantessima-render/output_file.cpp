/*
 * Writes a file under a temporary name in its target's own folder, then renames it into place. The
 * constructor opens the descriptor, writeAll() or close() ends it, and commit() closes it if still
 * open before renaming. Until commit() succeeds, the destructor unlinks the temporary name.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render_error.h"

namespace {

mode_t creationMode()
{
    // umask() can be read only by setting it, hence the second call. A mask of 022 gives 0666 &
    // ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

PendingFile::PendingFile(std::string finalPath) : finalPath_(std::move(finalPath))
{
    // "out/a.png" splits into "out/" and "a.png", so the template becomes
    // "out/.a.png.partial-XXXXXX".
    const size_t slash = finalPath_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : finalPath_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? finalPath_ : finalPath_.substr(slash + 1);
    if (base.empty())
        throw RenderError(finalPath_, "names a folder, not a file");

    std::vector<char> name(folder.begin(), folder.end());
    const std::string hidden = "." + base + ".partial-XXXXXX";
    name.insert(name.end(), hidden.begin(), hidden.end());
    // mkstemp() overwrites the X's in place and needs a terminated, writable buffer.
    name.push_back('\0');
    fd_ = mkstemp(name.data());
    if (fd_ < 0)
        throw RenderError(finalPath_, std::string("cannot write: ") + std::strerror(errno));
    temporaryPath_ = name.data();
    fchmod(fd_, creationMode());  // mkstemp's 0600 is for the temporary name only
}

PendingFile::~PendingFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_)
        unlink(temporaryPath_.c_str());
}

void PendingFile::writeAll(const uint8_t *bytes, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd_, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes sets no errno, so it is reported as ENOSPC.
        if (n <= 0)
            throw RenderError(finalPath_, std::string("cannot write: ") + std::strerror(n < 0 ? errno : ENOSPC));
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    close();
}

void PendingFile::close()
{
    if (fd_ < 0)
        return;
    const int r = ::close(fd_);
    // Cleared before the result is checked, so that the destructor cannot close the same number
    // again after a throw.
    fd_ = -1;
    if (r != 0)
        throw RenderError(finalPath_, std::string("cannot write: ") + std::strerror(errno));
}

void PendingFile::commit()
{
    close();
    if (std::rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0)
        throw RenderError(finalPath_, std::string("cannot write: ") + std::strerror(errno));
    committed_ = true;
}
