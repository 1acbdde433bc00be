/*
 * Records an arriving signal in one atomic that the rest of the program polls. The handler only
 * stores the number; unwinding starts where stopIfInterrupted() is called, or where FFmpeg's
 * callback makes a blocked call give up.
 */
#include "support/interruption.h"

#include <signal.h>

#include <atomic>
#include <stdexcept>

namespace {

std::atomic<int> gSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

extern "C" void onSignal(int signal)
{
    gSignal.store(signal);
}

}  // namespace

void catchInterruptions()
{
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2}) {
        struct sigaction old = {};
        // Passing a null action only queries the current disposition.
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;  // whoever started us wants it ignored
        struct sigaction action = {};
        action.sa_handler = onSignal;
        // SA_RESTART is left out, so a blocked system call can return EINTR.
        action.sa_flags = SA_RESETHAND;  // a second signal ends the process
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
    for (int s : {SIGPIPE, SIGXFSZ})
        signal(s, SIG_IGN);
}

void stopIfInterrupted()
{
    if (gSignal.load() != 0)
        throw std::runtime_error("interrupted, nothing written");
}

int interruptionSignal()
{
    return gSignal.load();
}

int interruptRequested(void *)
{
    return gSignal.load() != 0;
}
