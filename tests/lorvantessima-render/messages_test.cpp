// The tool's one line: options as people type them, names that would
// upset a terminal, and nothing of FFmpeg's or its encoders' own.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <fstream>

#include "support/media_files.h"
#include "run_tool.h"

namespace {

struct MessageCase {
    const char *what;
    std::vector<std::string> args;
    int exitCode;
    std::string err;  // all of standard error
};

TEST(MessagesTest, OneLineOrNothing)
{
    TempDir dir;
    writePng(dir / "a.png", noiseImage(20, 10, 1));
    writePng(dir / "b.png", noiseImage(20, 10, 2));
    const std::string terminalMess = "no\x1b[2J\r\nsuch\x7f.png";
    const std::vector<MessageCase> cases = {
        {"-j1, as getopt takes it", {"a.png", "b.png", "-o", "j1/x/%d.png", "-j1", "--duration", "0.2"}, 1,
         "lorvantessima-render: j1/x/: cannot make the folder: No such file or directory\n"},
        {"-j 1", {"a.png", "b.png", "--sheet", "one.png", "-j", "1", "--duration", "0.2"}, 0, ""},
        {"-oNAME", {"a.png", "b.png", "-ov.gif", "--duration", "0.2"}, 0, ""},
        {"a sheet of one frame", {"a.png", "b.png", "--sheet", "s.png", "--sheet-frames", "1"}, 2,
         "lorvantessima-render: --sheet-frames: \"1\" is not a whole number from 2 to 100 (see --help)\n"},
        {"a sheet of 101 frames", {"a.png", "b.png", "--sheet", "s.png", "--sheet-frames", "101"}, 2,
         "lorvantessima-render: --sheet-frames: \"101\" is not a whole number from 2 to 100 (see --help)\n"},
        {"memory that is no size", {"a.png", "b.png", "--sheet", "s.png", "--memory", "lots"}, 2,
         "lorvantessima-render: --memory: \"lots\" is not a size from 64M up (512M, 2G, 1.5G) (see --help)\n"},
        {"control characters in a name", {terminalMess, "b.png", "-o", "v.mp4"}, 1,
         "lorvantessima-render: no\\x1b[2J\\r\\nsuch\\x7f.png: No such file or directory\n"},
        {"--smart with a sheet alone", {"a.png", "b.png", "--sheet", "s.png", "--smart", "--duration", "0.2"}, 0,
         "lorvantessima-render: warning: s.png: --smart copies nothing (the output is not an .mp4, .mov, .mkv or "
         ".webm video): rendering in full\n"},
        {"control characters in a warning's name", {"a.png", "b.png", "-o", "v\x1b.mp4", "--smart", "--duration", "0.2"},
         0, "lorvantessima-render: warning: v\\x1b.mp4: --smart copies nothing (it copies clips, not pictures): "
            "rendering in full\n"},
    };
    for (const MessageCase &c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun run = runTool(c.args, dir.path());
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
}

#if !TOOL_UNDER_SANITIZER
// x264 reports a failed allocation on standard error by itself, past
// FFmpeg's log: without --verbose the tool's line is still all there is.
TEST(MessagesTest, EncoderAllocationFailureSaysOnlyTheToolsLine)
{
    TempDir dir;
    ChildSetup setup;
    setup.addressSpaceBytes = 1536L << 20;
    const ToolRun run = runToolWith(setup, {"-o", "v.mp4", "--size", "7680x4320", "--memory", "64G", "-j", "1"},
                                    dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.rfind("lorvantessima-render: ", 0), 0u) << run.err;
    EXPECT_EQ(TempDir::entries(dir.path()), std::vector<std::string>{});
}
#endif

}  // namespace
