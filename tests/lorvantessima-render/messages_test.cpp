// The tool's one line: options as people type them, names that would
// upset a terminal, and nothing of FFmpeg's or its encoders' own.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <fstream>

#include "numbered_clips.h"
#include "support/media_files.h"
#include "blank_png.h"
#include "run_tool.h"

namespace {

// One run of the tool and everything it must print. Both table tests go through their rows in
// order in one directory, so a file written by one row is still there for the next.
struct MessageCase {
    // Goes into the failure trace, so a mismatch names its row.
    const char *what;
    std::vector<std::string> args;
    int exitCode;
    // Compared whole, trailing newline included. An empty string therefore demands silence, and a
    // stray line from a library fails the row.
    std::string err;  // all of standard error
};

// The exit codes differ by cause: 2 for an option value that is refused, 1 for a file or folder
// that fails, 0 for a finished render, even one with a warning.
TEST(MessagesTest, OneLineOrNothing)
{
    TempDir dir;
    writePng(dir / "a.png", noiseImage(20, 10, 1));
    writePng(dir / "b.png", noiseImage(20, 10, 2));
    // Holds an escape, a carriage return, a line feed and a delete. Printed raw, the line feed
    // alone would split the message in two, so the expected text spells each one out.
    const std::string terminalMess = "no\x1b[2J\r\nsuch\x7f.png";
    // The first row shows "-j1" was accepted: the run gets past the options and stops at the
    // folder with 1, not 2.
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

// The scan of an MP4's frame times hands FFmpeg zeros for the samples it
// leaves unread: even with --verbose, nothing is said of them.
TEST(MessagesTest, VerboseSaysNothingOfTheSamplesAScanLeavesUnread)
{
    TempDir dir;
    // Each clip has 4 x 25 = 100 frames, and B-frames make the stored order differ from the shown
    // one.
    for (const char *name : {"a.mp4", "b.mp4"})
        // Longer than the packets the first look at the file keeps.
        runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=4", "-f", "lavfi", "-i", "sine=f=440:d=4", "-c:v",
                   "libx264", "-preset", "fast", "-bf", "2", "-pix_fmt", "yuv420p", "-c:a", "aac", name},
                  dir.path());
    const ToolRun run = runTool({"a.mp4", "b.mp4", "-o", "v.mp4", "--duration", "0.2", "--verbose"}, dir.path());
    // A run that stopped early might print none of the phrases below, so success has to come
    // first.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // "rror" matches both "Error" and "error". Verbose output may hold other lines, so phrases are
    // searched for instead of the whole text being compared.
    for (const char *complaint : {"NAL unit", "missing picture", "corrupt", "rror"})
        EXPECT_EQ(run.err.find(complaint), std::string::npos) << complaint << " in " << run.err;
}

void writeText(const std::string &path, const std::string &text)
{
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // tool starts.
    std::ofstream(path, std::ios::binary) << text;
}

TEST(MessagesTest, EditFilesPicturesAndNamesSayWhatIsWrong)
{
    TempDir dir;
    writePng(dir / "a.png", noiseImage(20, 10, 1));
    writePng(dir / "b.png", noiseImage(20, 10, 2));
    // Comes from the same writer as big.png; its successful row shows that big.png is refused for
    // its size, not its format.
    writeBlankPng(dir / "small.png", 20, 10);
    // (16384 + 128) squared is 272,646,144, just over 2^28 = 268,435,456.
    writeBlankPng(dir / "big.png", 16384, 16384);
    writeText(dir / "bom.edit", "\xef\xbb\xbfinput a.png hold 0.2\ntransition 0.2\ninput b.png\n");
    writeText(dir / "tiny.edit", "input a.png\ntransition 1e-320\ninput b.png\n");
    // Some names are split into two literals because a hex escape swallows every hex digit after
    // it: "\x9b2" would be read as one escape. The three holds of 3600 s make the 3 h that exceeds
    // the 1 h limit.
    const std::vector<MessageCase> cases = {
        {"an edit file saved with a byte-order mark", {"--edit", "bom.edit", "-o", "v.mp4"}, 0, ""},
        {"a transition shorter than a frame, in an edit file",
         {"--edit", "tiny.edit", "-o", "t.mp4"},
         2,
         "lorvantessima-render: tiny.edit:2: transition 1e-320 s at --fps 25 leaves no frame for it (see --help)\n"},
        {"a plain PNG the test writes", {"a.png", "small.png", "-o", "w.mp4", "--duration", "0.2"}, 0, ""},
        {"a PNG larger than FFmpeg decodes",
         {"a.png", "big.png", "-o", "x.mp4"},
         1,
         "lorvantessima-render: big.png: is 16384x16384, larger than FFmpeg decodes: (width + 128) x (height + 128) "
         "stays below 2^28\n"},
        {"pictures alone held too long",
         {"a.png", "b.png", "a.png", "--hold", "3600", "--max-length", "1h", "-o", "y.mp4"},
         1,
         "lorvantessima-render: y.mp4: would last 3 h, longer than --max-length 1 h: its pictures' holds and "
         "transitions add up to that\n"},
        {"a C1 control, a right-to-left override and a byte that is not UTF-8 in a name",
         {"n\xc2\x9b" "2J\xe2\x80\xaeo\xff" ".png", "b.png", "-o", "z.mp4"},
         1,
         "lorvantessima-render: n\\u009b2J\\u202eo\\xff.png: No such file or directory\n"},
        {"a name in UTF-8 as it is", {"d\xc3\xad" "a.png", "b.png", "-o", "z.mp4"}, 1,
         "lorvantessima-render: d\xc3\xad" "a.png: No such file or directory\n"},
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
    // 1.5 GiB of address space. An 8-bit 4:2:0 frame of 7680x4320 takes about 47 MiB, so some
    // thirty of them would fill it.
    setup.addressSpaceBytes = 1536L << 20;
    const ToolRun run = runToolWith(setup, {"-o", "v.mp4", "--size", "7680x4320", "--memory", "64G", "-j", "1"},
                                    dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // Searching backwards from position 0 can match only at the start. The count above would also
    // accept a single line that came from the encoder.
    EXPECT_EQ(run.err.rfind("lorvantessima-render: ", 0), 0u) << run.err;
    // The test puts nothing in the directory itself, so an empty listing means the failed run left
    // no partial v.mp4.
    EXPECT_EQ(TempDir::entries(dir.path()), std::vector<std::string>{});
}
#endif

}  // namespace
