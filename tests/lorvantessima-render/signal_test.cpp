// Signals while the tool renders or waits: those that stop it leave nothing
// behind, at once, an ignored SIGHUP (nohup) stays ignored, SIGPIPE ends
// nothing; and pipes as inputs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/media_files.h"
#include "run_tool.h"

namespace {

struct SignalCase {
    const char *what;
    int signal;
    std::vector<int> ignoredAtStart;
    bool renderCompletes;
};

TEST(SignalTest, StopsWithNothingWrittenOrCarriesOnAsTheSignalAsks)
{
    const std::vector<SignalCase> cases = {
        {"SIGUSR1", SIGUSR1, {}, false},
        {"SIGUSR2", SIGUSR2, {}, false},
        {"SIGTERM", SIGTERM, {}, false},
        {"SIGHUP", SIGHUP, {}, false},
        {"SIGHUP under nohup", SIGHUP, {SIGHUP}, true},
        {"SIGPIPE", SIGPIPE, {}, true},
    };
    for (const SignalCase &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Seconds of frames when it completes; sent the signal as soon as
        // its first file is on its way.
        ChildSetup setup;
        setup.ignoredSignals = c.ignoredAtStart;
        const std::string duration = c.renderCompletes ? "8" : "600";
        const ToolRun run = runToolWith(setup, {"-o", "v.mp4", "--duration", duration, "--size", "160x90", "-j", "2"},
                                        dir.path(), [&] { return !TempDir::entries(dir.path()).empty(); }, c.signal);
        if (c.renderCompletes) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(TempDir::entries(dir.path()), std::vector<std::string>{"v.mp4"});
        } else {
            EXPECT_EQ(run.exitCode, 128 + c.signal);
            EXPECT_EQ(run.err, "lorvantessima-render: interrupted, nothing written\n");
            EXPECT_EQ(TempDir::entries(dir.path()), std::vector<std::string>{});
        }
    }
}

// A process that opens `fifo` for writing, writes `bytes` (all, or none)
// and keeps it open for `holdSeconds` before it closes it.
pid_t pipeWriter(const std::string &fifo, const std::string &bytes, int holdSeconds)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(fifo.c_str(), O_WRONLY);
        if (fd < 0)
            _exit(1);
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                _exit(1);
            done += static_cast<size_t>(n);
        }
        sleep(static_cast<unsigned>(holdSeconds));
        _exit(0);
    }
    return pid;
}

void endWriter(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// A named pipe is read once: the tool renders from it (and from standard
// input as "-") rather than waiting forever to open it a second time.
TEST(SignalTest, APipeIsAnInputLikeAFile)
{
    TempDir dir;
    writePng(dir / "a.png", noiseImage(20, 10, 1));
    writePng(dir / "b.png", noiseImage(20, 10, 2));
    std::ifstream in(dir / "a.png", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const pid_t writer = pipeWriter(dir / "fifo", bytes.str(), 0);
    const auto start = std::chrono::steady_clock::now();
    // Killed after 20 s: a tool that opens the pipe twice waits for ever.
    const ToolRun run = runToolAndSignal({"fifo", "b.png", "-o", "out.gif", "--duration", "0.2"}, dir.path(),
                                         [&] { return std::chrono::steady_clock::now() - start > std::chrono::seconds(20); },
                                         SIGKILL);
    endWriter(writer);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(decodeFile(dir / "out.gif", false).frames.size(), 6u);
}

// SIGINT or SIGTERM while the tool waits on a pipe, to open it (no writer
// yet) or to read it (a writer that sends nothing): it stops at once. The
// signal comes two seconds in: a tool that had not yet set its handlers
// (half a second was too short once, on a machine under heavy load) would
// die of it without its line.
TEST(SignalTest, ABlockedReadEndsOnSignal)
{
    struct {
        const char *what;
        bool writer;
        int signal;
    } cases[] = {{"waiting for a writer", false, SIGINT}, {"waiting for bytes", true, SIGTERM}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writePng(dir / "b.png", noiseImage(20, 10, 2));
        ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
        const pid_t writer = c.writer ? pipeWriter(dir / "fifo", "", 60) : -1;
        const auto start = std::chrono::steady_clock::now();
        const ToolRun run = runToolAndSignal(
            {"fifo", "b.png", "-o", "out.mp4"}, dir.path(),
            [&] { return std::chrono::steady_clock::now() - start > std::chrono::seconds(2); }, c.signal);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (writer > 0)
            endWriter(writer);
        EXPECT_EQ(run.exitCode, 128 + c.signal) << run.err;
        EXPECT_EQ(run.err, "lorvantessima-render: interrupted, nothing written\n");
        EXPECT_LT(seconds, 12);
        EXPECT_EQ(TempDir::entries(dir.path()), (std::vector<std::string>{"b.png", "fifo"}));
    }
}

// The field after the command name in /proc/self/stat that says when this
// process started: with its id and the machine's tag, what a render's
// temporary names carry.
std::string ownStartTime()
{
    std::ifstream in("/proc/self/stat");
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        fields >> field;
    return field;
}

// Nothing runs at SIGKILL: the next render into the folder removes what
// the killed one left, and nothing of a render still running (here this
// test's own process stands for one).
TEST(SignalTest, AKilledRendersFilesGoWithTheNextRender)
{
    TempDir dir;
    writePng(dir / "a.png", noiseImage(64, 48, 1));
    writePng(dir / "b.png", noiseImage(64, 48, 2));
    const std::vector<std::string> args = {"a.png", "b.png", "-o", "out/%d.png", "--size", "640x360", "--duration", "8"};
    const auto hasTemporary = [&] {
        std::error_code ignored;
        if (!std::filesystem::exists(dir / "out", ignored))
            return false;
        for (const std::string &name : TempDir::entries(dir / "out"))
            if (name.rfind(".lvr-", 0) == 0)
                return true;
        return false;
    };
    const ToolRun killed = runToolAndSignal(args, dir.path(), hasTemporary, SIGKILL);
    ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << "the render ended before it was killed";
    ASSERT_TRUE(hasTemporary());
    // This machine's tag, as the killed render's own temporary names carry it.
    std::string tag;
    for (const std::string &name : TempDir::entries(dir / "out"))
        if (name.rfind(".lvr-", 0) == 0)
            tag = name.substr(5, name.find('.', 5) - 5);
    const std::string living = ".lvr-" + tag + "." + std::to_string(getpid()) + "." + ownStartTime() + "-abcdef";
    std::ofstream(dir / ("out/" + living)) << "still being written";

    const ToolRun next = runTool({"a.png", "b.png", "-o", "out/%d.png", "--duration", "0.2", "-q"}, dir.path());
    ASSERT_EQ(next.exitCode, 0) << next.err;
    std::vector<std::string> expected = {living};
    for (int n = 0; n <= 5; ++n)
        expected.push_back(std::to_string(n) + ".png");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(TempDir::entries(dir / "out"), expected);
}

}  // namespace
