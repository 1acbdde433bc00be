/*
 * Silences FFmpeg in two ways: a log callback that checks a count kept for each thread, and a swap
 * of the standard error descriptor, which the whole process shares.
 */
#include "support/library_messages.h"

extern "C" {
#include <libavutil/log.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace {

bool gVerbose = false;
// A count, not a flag, so that scopes may nest.
thread_local int tMuted = 0;

void unlessMuted(void *context, int level, const char *format, va_list arguments)
{
    if (tMuted == 0)
        av_log_default_callback(context, level, format, arguments);
}

}  // namespace

void showLibraryMessages(bool verbose)
{
    gVerbose = verbose;
    av_log_set_level(verbose ? AV_LOG_INFO : AV_LOG_QUIET);
    av_log_set_callback(unlessMuted);  // set once, before any other thread logs
}

LibraryMessagesMuted::LibraryMessagesMuted()
{
    ++tMuted;
}

LibraryMessagesMuted::~LibraryMessagesMuted()
{
    --tMuted;
}

bool libraryMessagesShown()
{
    return gVerbose;
}

LibraryOutputMuted::LibraryOutputMuted()
{
    if (gVerbose)
        return;
    std::fflush(stderr);
    const int none = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (none < 0)
        return;
    // The copy is what the destructor puts back; -1 tells it that nothing was swapped.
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
