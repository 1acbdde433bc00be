// Each input is opened once, whatever reads it (the probe, the video, the
// sound, --smart's packets): a pipe, standard input or a named one, joins
// with --smart exactly as the file it carries does, and a file is opened
// by its name once (seen with strace, where it is installed).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "numbered_clips.h"
#include "run_tool.h"

namespace {

std::string bytesOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Quoted for sh -c.
std::string quoted(const std::string &word)
{
    std::string out = "'";
    for (char ch : word)
        out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
}

class InputOnceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // H.264 with a key frame every 10 frames, and sound: every reader has work.
        for (const char *name : {"a.mp4", "b.mp4"})
            runFfmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48:r=30:d=2", "-f", "lavfi", "-i", "sine=f=440:d=2", "-c:v",
                       "libx264", "-preset", "ultrafast", "-g", "10", "-pix_fmt", "yuv420p", "-c:a", "aac", name},
                      dir.path());
    }

    TempDir dir;
};

TEST_F(InputOnceTest, APipeJoinsWithSmartAsItsFileDoes)
{
    const std::vector<std::string> rest = {"b.mp4", "--smart", "--duration", "0.5", "-q", "-o"};
    std::vector<std::string> args = {"a.mp4"};
    args.insert(args.end(), rest.begin(), rest.end());
    args.push_back("file.mp4");
    const ToolRun file = runTool(args, dir.path());
    ASSERT_EQ(file.exitCode, 0) << file.err;
    ASSERT_EQ(file.err, "") << "--smart copied nothing";

    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::string tail;
    for (const std::string &word : rest)
        tail += " " + quoted(word);
    const struct {
        const char *what, *command;
    } cases[] = {
        {"standard input", "exec %s - %s stdin.mp4 < a.mp4"},
        {"a named pipe", "cat a.mp4 > fifo & exec %s fifo %s fifo.mp4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        char command[4096];
        std::snprintf(command, sizeof command, c.command, quoted(LORVANTESSIMA_RENDER_PATH).c_str(), tail.c_str());
        // A reader that opened the pipe by name again would wait for a
        // writer for ever: timeout ends it.
        const ToolRun run = runProgram("timeout", {"60", "sh", "-c", command}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
    }
    EXPECT_TRUE(bytesOf(dir / "stdin.mp4") == bytesOf(dir / "file.mp4"));
    EXPECT_TRUE(bytesOf(dir / "fifo.mp4") == bytesOf(dir / "file.mp4"));
}

TEST_F(InputOnceTest, EachFileIsOpenedByItsNameOnce)
{
    if (runProgram("sh", {"-c", "command -v strace"}, dir.path()).exitCode != 0)
        GTEST_SKIP() << "strace is not installed";
    // LeakSanitizer cannot work under ptrace; the sanitized build's other
    // runs look for leaks.
    const char *asan = std::getenv("ASAN_OPTIONS");
    const ToolRun run = runProgram(
        "env", {"ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":detect_leaks=0", "strace", "-f", "-qq", "-e",
                "trace=open,openat,openat2", "-o", "opens.txt", LORVANTESSIMA_RENDER_PATH, "a.mp4", "b.mp4", "--smart",
                "--duration", "0.5", "-q", "-o", "v.mp4", "--sheet", "s.png"},
        dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::istringstream opens(bytesOf(dir / "opens.txt"));
    int a = 0, b = 0;
    for (std::string line; std::getline(opens, line);) {
        a += line.find("\"a.mp4\"") != std::string::npos;
        b += line.find("\"b.mp4\"") != std::string::npos;
    }
    EXPECT_EQ(a, 1) << bytesOf(dir / "opens.txt");
    EXPECT_EQ(b, 1);
}

}  // namespace
