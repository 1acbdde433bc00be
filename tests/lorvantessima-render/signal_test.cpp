// Signals while the tool renders: those that stop it leave nothing behind,
// an ignored SIGHUP (nohup) stays ignored, SIGPIPE ends nothing.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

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

}  // namespace
