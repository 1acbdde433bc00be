/*
 * Turns an input's name into a URL that FFmpeg can open more than once. A regular file goes by its
 * own name; a pipe is drained by spool into an unlinked temporary file, whose descriptor gSpooled
 * keeps so that later calls for that name reuse the copy. newInputContext supplies a context whose
 * blocking reads an interruption can end.
 */
#include "input/input_source.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "support/interruption.h"
#include "support/render_error.h"

namespace {

std::mutex gMutex;
std::map<std::string, int> gSpooled;  // pipe name -> descriptor of its copy, open for the process's life

// The copy's folder: TMPDIR, else /tmp.
int temporaryCopy(const std::string &file)
{
    const char *base = std::getenv("TMPDIR");
    std::string folder = base && *base ? base : "/tmp";
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Some file systems refuse O_TMPFILE. A named file unlinked at once serves as well: its space
    // is freed when the last descriptor closes.
    if (fd < 0) {
        std::vector<char> name(folder.begin(), folder.end());
        const std::string rest = "/.lvr-pipe-XXXXXX";
        name.insert(name.end(), rest.begin(), rest.end());
        name.push_back('\0');
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            unlink(name.data());
    }
    if (fd < 0)
        throw RenderError(file, "cannot keep a copy of the pipe in " + folder + ": " + std::strerror(errno));
    return fd;
}

// Retries what a signal broke off, unless it was an interruption.
int openRetrying(const std::string &file, int flags)
{
    for (;;) {
        // A duplicate, so that closing it after the copy leaves standard input open.
        const int fd = file == "-" ? dup(STDIN_FILENO) : open(file.c_str(), flags | O_CLOEXEC);
        if (fd >= 0 || errno != EINTR)
            return fd;
        stopIfInterrupted();
    }
}

int spool(const std::string &file)
{
    const int in = openRetrying(file, O_RDONLY);
    if (in < 0)
        throw RenderError(file, std::strerror(errno));
    const int copy = temporaryCopy(file);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            if (interruptionSignal()) {
                close(in);
                close(copy);
                stopIfInterrupted();
            }
            continue;
        }
        if (n < 0) {
            // Saved first, since close may overwrite errno.
            const int error = errno;
            close(in);
            close(copy);
            throw RenderError(file, std::strerror(error));
        }
        if (n == 0)
            break;
        // A write may take less than it is given: if 40000 of 65536 bytes go out, the next turn
        // writes the other 25536.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(copy, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                const int error = w < 0 ? errno : ENOSPC;
                close(in);
                close(copy);
                throw RenderError(file, std::string("cannot keep a copy of the pipe: ") + std::strerror(error));
            }
            done += w;
        }
    }
    close(in);
    return copy;
}

}  // namespace

std::string inputUrl(const std::string &file)
{
    struct stat st;
    // A missing file or a folder does not count as a pipe, so its error comes when the URL is
    // opened.
    const bool pipe = file == "-" || (stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode));
    if (!pipe)
        return "file:" + file;  // "file:" keeps a name with a colon a name
    // Held while the pipe is read, so a second thread asking for the same name waits for the
    // finished copy. If spool throws, no entry is added.
    std::lock_guard<std::mutex> lock(gMutex);
    auto it = gSpooled.find(file);
    if (it == gSpooled.end())
        it = gSpooled.emplace(file, spool(file)).first;
    // spool leaves its descriptor at the end of the copy, but opening this path on Linux starts
    // afresh at byte 0.
    return "file:/proc/self/fd/" + std::to_string(it->second);
}

AVFormatContext *newInputContext()
{
    AVFormatContext *format = avformat_alloc_context();
    if (format)
        format->interrupt_callback = AVIOInterruptCB{interruptRequested, nullptr};
    return format;
}
