/*
 * Starts a program in a child process, waits for it to end and returns its exit code, its output
 * and, except on a terminal, its peak memory. Four of the entry points are thin wrappers that end
 * in runProgramWith, which sends the child's streams to files in a temporary folder and reads them
 * back once the child has been reaped. The terminal variant forks on a pseudo-terminal instead and
 * collects standard error while the child runs. Both build the command line before the fork and
 * hand over to it in the child.
 */
#include "run_tool.h"

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A program's command line, made before the fork: a child of a process
// with other threads may only call what is safe after fork until it execs
// (no allocation: a lock another thread held at the fork, as
// AddressSanitizer's allocator's, is never let go in the child).
class CommandLine {
public:
    CommandLine(std::string program, const std::vector<std::string> &args, std::string workDir)
        : program_(std::move(program)), args_(args), workDir_(std::move(workDir))
    {
        // These pointers lead into the strings held by program_ and args_, so neither may change
        // once they are taken. That is also why copying is deleted: a copy's pointers would still
        // lead into the first object's strings.
        argv_.push_back(program_.data());
        for (std::string &a : args_)
            argv_.push_back(a.data());
        argv_.push_back(nullptr);
    }
    CommandLine(const CommandLine &) = delete;
    CommandLine &operator=(const CommandLine &) = delete;

    // In the child.
    [[noreturn]] void exec() const
    {
        // Reached only between fork and exec. _exit skips the exit handlers and stdio buffers
        // inherited from the parent; 127 means that the folder could not be entered or the program
        // not started.
        if (chdir(workDir_.c_str()) == 0)
            execvp(program_.c_str(), argv_.data());
        _exit(127);
    }

private:
    std::string program_;
    std::vector<std::string> args_;
    std::string workDir_;
    std::vector<char *> argv_;
};

int waitFor(pid_t pid, long *peakKilobytes = nullptr)
{
    int status = 0;
    struct rusage usage = {};
    while (wait4(pid, &status, 0, &usage) < 0)
        ;
    if (peakKilobytes)
        *peakKilobytes = usage.ru_maxrss;
    // A child that returns 2 gives 2; one ended by SIGTERM (15) gives 128 + 15 = 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ToolRun runTool(const std::vector<std::string> &args, const std::string &workDir)
{
    return runToolAndSignal(args, workDir, nullptr, 0);
}

ToolRun runToolAndSignal(const std::vector<std::string> &args, const std::string &workDir,
                         const std::function<bool()> &ready, int signal)
{
    return runProgramWith(ChildSetup{}, LORVANTESSIMA_RENDER_PATH, args, workDir, ready, signal);
}

ToolRun runProgram(const std::string &program, const std::vector<std::string> &args,
                   const std::string &workDir, const std::function<bool()> &ready, int signal)
{
    return runProgramWith(ChildSetup{}, program, args, workDir, ready, signal);
}

ToolRun runToolWith(const ChildSetup &setup, const std::vector<std::string> &args, const std::string &workDir,
                    const std::function<bool()> &ready, int signal)
{
    return runProgramWith(setup, LORVANTESSIMA_RENDER_PATH, args, workDir, ready, signal);
}

// Setup failures in the child show as exit codes: 126 for its streams, 125 for the change of user,
// 127 for the folder or the exec.
ToolRun runProgramWith(const ChildSetup &setup, const std::string &program, const std::vector<std::string> &args,
                       const std::string &workDir, const std::function<bool()> &ready, int signal)
{
    TempDir logs;
    const std::string outPath = logs / "out", errPath = logs / "err";
    const CommandLine command(program, args, workDir);
    // Looked up before the fork, since getpwuid may allocate or take locks. An unknown uid leaves
    // `user` null, which the child turns into exit code 125.
    const struct passwd *user = setup.uid >= 0 ? getpwuid(static_cast<uid_t>(setup.uid)) : nullptr;
    const uid_t userId = user ? user->pw_uid : 0;
    const gid_t groupId = user ? user->pw_gid : 0;
    const pid_t pid = fork();
    if (pid == 0) {
        // Opened before the change of user: mkdtemp makes the folder for its owner alone, so
        // another user could not create files in it, but descriptors already open keep working.
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int none = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || none < 0)
            _exit(126);
        dup2(none, 0);
        dup2(out, 1);
        dup2(err, 2);
        // An ignored signal stays ignored across exec, whereas a handler would be reset.
        for (int s : setup.ignoredSignals)
            ::signal(s, SIG_IGN);
        if (setup.addressSpaceBytes > 0) {
            const struct rlimit limit = {static_cast<rlim_t>(setup.addressSpaceBytes),
                                         static_cast<rlim_t>(setup.addressSpaceBytes)};
            setrlimit(RLIMIT_AS, &limit);
        }
        // Groups go first: once setuid has given up root, the process may no longer change them.
        if (setup.uid >= 0 && (!user || setgroups(0, nullptr) != 0 || setgid(groupId) != 0 || setuid(userId) != 0))
            _exit(125);
        command.exec();
    }
    if (ready) {
        // Until it is ready, or has ended by itself (and is left to reap).
        for (int i = 0; i < 2000 && !ready(); ++i) {
            siginfo_t info = {};
            // WNOWAIT leaves an ended child unreaped, so its pid can't pass to another process
            // before the kill below, and waitFor still gets its status. With WNOHANG, waitid also
            // returns 0 while the child runs; si_pid then stays 0.
            if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
                break;
            usleep(10000);
        }
        kill(pid, signal);
    }
    ToolRun run;
    run.exitCode = waitFor(pid, &run.peakKilobytes);
    run.out = slurp(outPath);
    run.err = slurp(errPath);
    return run;
}

ToolRun runToolOnTerminal(const std::vector<std::string> &args, const std::string &workDir)
{
    int master = -1;
    const CommandLine command(LORVANTESSIMA_RENDER_PATH, args, workDir);
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        const int none = open("/dev/null", O_WRONLY);
        dup2(none, 1);  // only standard error stays on the terminal
        command.exec();
    }
    ToolRun run;
    char buffer[4096];
    for (;;) {
        // Read to the end before waiting: a child that fills the terminal's buffer would block,
        // and a wait begun first would never return.
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;  // EIO once the child has gone
        run.err.append(buffer, static_cast<size_t>(n));
    }
    close(master);
    run.exitCode = waitFor(pid);
    return run;
}

TempDir::TempDir()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/lorvantessima-render-test-XXXXXX";
    // mkdtemp replaces the X's in place, so `pattern` then holds the real folder name.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // With an error code remove_all reports failure instead of throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::entries(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so sorting lets tests compare lists directly.
    std::sort(names.begin(), names.end());
    return names;
}
