/*
 * Runs a program as a child process and returns its exit code with everything it printed. runHost
 * first sets the environment the child inherits, then spawns it with its output sent to a file in
 * a scratch folder. waitWithin polls until the child ends or the time limit passes, and the file
 * is read only after that, when the child writes no more.
 */
#include "host_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char **environ;

namespace {

void setHostEnvironment()
{
    // The static initialiser runs once per process; the final 1 of each setenv replaces a value
    // inherited from the caller.
    static const bool done = [] {
        setenv("FREI0R_PATH", LORVANTESSIMA_FREI0R_DIR, 1);
        setenv("GST_REGISTRY", LORVANTESSIMA_GST_REGISTRY, 1);
        setenv("MLT_SLICES_COUNT", "3", 1);
        return true;
    }();
    (void)done;
}

// A host that hangs (melt has, once, under heavy load) fails its test
// instead of holding the whole run until the suite's time runs out.
constexpr std::chrono::seconds kHostTimeLimit{300};

// The child's wait status, or nothing when it outlived the limit and was killed.
bool waitWithin(pid_t pid, std::chrono::seconds limit, int &status)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // With WNOHANG the call returns 0 while the child still runs, which leads to the deadline
        // check and a 20 ms sleep.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return true;
        if (done < 0 && errno != EINTR)
            throw std::runtime_error("cannot wait for a host process");
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            // This wait reaps the killed child and fills in status, which the caller decodes.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        usleep(20000);
    }
}

}  // namespace

HostRun runHost(const std::vector<std::string> &argv)
{
    setHostEnvironment();
    ScratchFolder scratch;
    const std::string log = scratch / "output";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Duplicating descriptor 1 after it is opened makes both streams share one file offset, so
    // neither overwrites the other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    const bool ended = waitWithin(pid, kHostTimeLimit, status);
    HostRun run;
    // An exit with 3 gives 3; death by SIGKILL (9) gives 137.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(log);
    std::ostringstream text;
    text << in.rdbuf();
    if (!ended)
        text << "\n[" << argv[0] << " killed: still running after " << kHostTimeLimit.count() << " s]\n";
    run.output = text.str();
    return run;
}
