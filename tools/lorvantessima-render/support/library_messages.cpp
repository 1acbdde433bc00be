#include "support/library_messages.h"

extern "C" {
#include <libavutil/log.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

bool gVerbose = false;

}  // namespace

void showLibraryMessages(bool verbose)
{
    gVerbose = verbose;
    av_log_set_level(verbose ? AV_LOG_INFO : AV_LOG_QUIET);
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
