#include "commit/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "commit/leftover_files.h"
#include "support/render_error.h"

namespace {

// As many links as the kernel follows before it gives up with ELOOP.
constexpr int kMaxLinks = 40;

mode_t creationMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::string folderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::string cannotWrite(int error)
{
    return std::string("cannot write: ") + std::strerror(error);
}

OutputTarget resolveOutput(const std::string &name)
{
    OutputTarget t;
    t.name = name;
    if (name.empty() || name.back() == '/')
        throw UsageError(name + ": names a folder, not a file");
    std::string path = name;
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            break;  // nothing there (or an unreachable folder, which creating the file reports)
        if (S_ISLNK(st.st_mode)) {
            if (hops == kMaxLinks)
                throw RenderError(name, std::strerror(ELOOP));
            std::vector<char> link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
            const ssize_t n = readlink(path.c_str(), link.data(), link.size());
            if (n < 0 || static_cast<size_t>(n) >= link.size())
                throw RenderError(name, "cannot follow the symlink");
            const std::string to(link.data(), static_cast<size_t>(n));
            path = to[0] == '/' ? to : folderOf(path) + to;
            continue;
        }
        if (S_ISDIR(st.st_mode))
            throw UsageError(name + ": is a folder, not a file");
        if (!S_ISREG(st.st_mode))
            throw RenderError(name, "is not a plain file; only files are replaced");
        t.exists = true;
        t.device = st.st_dev;
        t.inode = st.st_ino;
        t.mode = st.st_mode & 07777;
        t.owner = st.st_uid;
        t.group = st.st_gid;
        break;
    }
    if (path.back() == '/')
        throw UsageError(name + ": names a folder, not a file");
    t.target = path;
    t.folder = folderOf(path);
    return t;
}

PendingFile::PendingFile(OutputTarget target) : target_(std::move(target))
{
    // Short, whatever the final name: a 255-byte name still leaves room.
    const std::string pattern = target_.folder + temporaryPrefix() + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = mkstemp(name.data());
    if (fd_ < 0)
        throw RenderError(target_.name, cannotWrite(errno));
    temporaryPath_ = name.data();
    // mkstemp's 0600 is for the temporary name only.
    if (target_.exists) {
        if (fchown(fd_, target_.owner, target_.group) != 0 && fchown(fd_, static_cast<uid_t>(-1), target_.group) != 0) {
            // Someone else's file: it becomes ours, as any editor's save would make it.
        }
    }
    // A file that kept mkstemp's 0600 would lock out everyone the old one
    // (or the umask) let read it: refused rather than written so.
    if (fchmod(fd_, target_.exists ? target_.mode : creationMode()) != 0) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        unlink(temporaryPath_.c_str());
        throw RenderError(target_.name, cannotWrite(error));
    }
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
        if (n <= 0)
            throw RenderError(target_.name, cannotWrite(n < 0 ? errno : ENOSPC));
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
    fd_ = -1;
    if (r != 0)
        throw RenderError(target_.name, cannotWrite(errno));
}
