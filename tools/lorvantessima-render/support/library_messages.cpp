#include "support/library_messages.h"

extern "C" {
#include <libavutil/log.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

bool gVerbose = false;
std::atomic<uint64_t> gRefused{0};  // width << 32 | height

// FFmpeg's own words when a picture exceeds a decoder's max_pixels.
constexpr const char kRefusedPicture[] = "Picture size %ux%u exceeds specified max pixel count";

extern "C" void listen(void *context, int level, const char *format, va_list args)
{
    if (format && std::strncmp(format, kRefusedPicture, sizeof kRefusedPicture - 1) == 0) {
        va_list copy;
        va_copy(copy, args);
        const unsigned width = va_arg(copy, unsigned), height = va_arg(copy, unsigned);
        va_end(copy);
        gRefused = uint64_t(width) << 32 | height;
    }
    av_log_default_callback(context, level, format, args);
}

}  // namespace

void showLibraryMessages(bool verbose)
{
    gVerbose = verbose;
    av_log_set_level(verbose ? AV_LOG_INFO : AV_LOG_QUIET);
    av_log_set_callback(listen);
}

Size lastRefusedPictureSize()
{
    const uint64_t refused = gRefused;
    return Size{static_cast<int32_t>(refused >> 32), static_cast<int32_t>(refused & 0xffffffffu)};
}

LibraryOutputMuted::LibraryOutputMuted()
{
    if (gVerbose)
        return;
    std::fflush(stderr);
    const int none = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (none < 0)
        return;
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved_ >= 0 && dup2(none, STDERR_FILENO) < 0) {
        close(saved_);
        saved_ = -1;
    }
    close(none);
}

LibraryOutputMuted::~LibraryOutputMuted()
{
    if (saved_ < 0)
        return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
}
