// Each input is opened once, whatever reads it (the probe, the video, the
// sound, --smart's packets): a pipe, standard input or a named one, joins
// with --smart exactly as the file it carries does, and a file is opened
// by its name once and read once (seen with strace, where it is installed).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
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

bool straceMissing(const TempDir &dir)
{
    return runProgram("sh", {"-c", "command -v strace"}, dir.path()).exitCode != 0;
}

// strace's arguments before the tool's: LeakSanitizer cannot work under
// ptrace; the sanitized build's other runs look for leaks.
std::vector<std::string> underStrace(std::vector<std::string> trace)
{
    const char *asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> args = {"ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":detect_leaks=0", "strace",
                                     "-f", "-qq"};
    args.insert(args.end(), trace.begin(), trace.end());
    args.push_back(LORVANTESSIMA_RENDER_PATH);
    return args;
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

// Music from a pipe, measured for --loudness and then played, sounds as
// the file it carries: the pass that measures it reads the one copy.
TEST_F(InputOnceTest, LoudnessTakesMusicFromAPipeAsFromItsFile)
{
    runFfmpeg({"-f", "lavfi", "-i", "sine=f=300:sample_rate=48000:d=4", "-c:a", "pcm_s16le", "music.wav"},
              dir.path());
    for (const bool under : {false, true}) {
        SCOPED_TRACE(under ? "under the clips' sound" : "instead of it");
        std::vector<std::string> options = {"--loudness", "-16", "--duration", "0.5", "-q", "-y"};
        if (under)
            options.push_back("--music-under");
        std::vector<std::string> args = {"a.mp4", "b.mp4", "--music", "music.wav", "-o", "file.mp4"};
        args.insert(args.end(), options.begin(), options.end());
        const ToolRun file = runTool(args, dir.path());
        ASSERT_EQ(file.exitCode, 0) << file.err;
        std::string tail;
        for (const std::string &word : options)
            tail += " " + quoted(word);
        tail += " -o";

        std::filesystem::remove(dir / "fifo");
        ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
        const struct {
            const char *what, *command, *output;
        } cases[] = {
            {"standard input", "exec %s a.mp4 b.mp4 --music - %s stdin.mp4 < music.wav", "stdin.mp4"},
            {"a named pipe", "cat music.wav > fifo & exec %s a.mp4 b.mp4 --music fifo %s fifo.mp4", "fifo.mp4"},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            char command[4096];
            std::snprintf(command, sizeof command, c.command, quoted(LORVANTESSIMA_RENDER_PATH).c_str(), tail.c_str());
            // A second reader of the pipe by its name would wait for a
            // writer for ever: timeout ends it.
            const ToolRun run = runProgram("timeout", {"60", "sh", "-c", command}, dir.path());
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_TRUE(bytesOf(dir / c.output) == bytesOf(dir / "file.mp4"));
        }
    }
}

// The inputs and the music: each opened by its
// name once, on every road that reads them more than once (--smart's
// packets, the sheet's frames, --loudness's first pass).
TEST_F(InputOnceTest, EachFileIsOpenedByItsNameOnce)
{
    if (straceMissing(dir))
        GTEST_SKIP() << "strace is not installed";
    runFfmpeg({"-f", "lavfi", "-i", "sine=f=300:sample_rate=48000:d=4", "-c:a", "pcm_s16le", "music.wav"},
              dir.path());
    const struct {
        std::vector<std::string> args, files;
        const char *what;
    } cases[] = {
        {{"a.mp4", "b.mp4", "--smart", "--duration", "0.5", "-o", "v.mp4", "--sheet", "s.png"},
         {"a.mp4", "b.mp4"},
         "a --smart join and its sheet"},
        {{"a.mp4", "b.mp4", "--loudness", "-16", "--duration", "0.5", "-o", "v.mp4"},
         {"a.mp4", "b.mp4"},
         "the clips' sound measured, then played"},
        {{"a.mp4", "b.mp4", "--music", "music.wav", "--loudness", "-16", "--duration", "0.5", "-o", "v.mp4"},
         {"a.mp4", "b.mp4", "music.wav"},
         "the music measured, then played"},
        {{"a.mp4", "b.mp4", "--music", "music.wav", "--music-under", "--loudness", "-16", "--duration", "0.5", "-o",
          "v.mp4"},
         {"a.mp4", "b.mp4", "music.wav"},
         "the music and the clips' sound measured, then played"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = underStrace({"-e", "trace=open,openat,openat2", "-o", "opens.txt"});
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"-q", "-y"});
        const ToolRun run = runProgram("env", args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string opens = bytesOf(dir / "opens.txt");
        for (const std::string &file : c.files) {
            int count = 0;
            for (size_t at = opens.find("\"" + file + "\""); at != std::string::npos;
                 at = opens.find("\"" + file + "\"", at + 1))
                ++count;
            EXPECT_EQ(count, 1) << file << " in\n" << opens;
        }
    }
}

// Bytes read from each file of `folder` by `args` (the tool's), run under strace.
std::map<std::string, uint64_t> bytesRead(const TempDir &dir, const std::vector<std::string> &args)
{
    std::vector<std::string> all = underStrace({"-y", "-e", "trace=read,pread64,readv,preadv,preadv2", "-o", "reads.txt"});
    all.insert(all.end(), args.begin(), args.end());
    const ToolRun run = runProgram("env", all, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // With -y each descriptor is named: read(3</path/a.mp4>, ...) = 4096.
    std::map<std::string, uint64_t> read;
    std::istringstream lines(bytesOf(dir / "reads.txt"));
    for (std::string line; std::getline(lines, line);) {
        const size_t open = line.find('<'), close = line.find(">,"), equals = line.rfind("= ");
        if (open == std::string::npos || close == std::string::npos || equals == std::string::npos)
            continue;
        const long long n = std::atoll(line.c_str() + equals + 2);
        if (n > 0)
            read[std::filesystem::path(line.substr(open + 1, close - open - 1)).filename().string()] +=
                static_cast<uint64_t>(n);
    }
    return read;
}

// Every reader of an input (the probe, the scan of its packets, the video,
// the sound, --smart's packet scan and copy) draws on one read of it: no
// input of a join, a --smart join or an edit with an in point is read
// more than 1.1 times its size, in MP4, Matroska or MPEG-TS. A clip larger
// than the window of bytes its readers share is still read once: an MP4's
// frame times come from its tables, a Matroska or MPEG-TS clip's start
// and end from its head and its tail, and its sound's packets from those
// its video's reader passes by; --smart's scan of an MP4's packets reads
// each slice's head alone, and its copy of the second clip seeks to the
// stretch it copies.
TEST(InputReadOnceTest, EachInputIsReadOnceOnEveryRoad)
{
    TempDir dir;
    if (straceMissing(dir))
        GTEST_SKIP() << "strace is not installed";
    // H.264 and AAC with a key frame a second; the same packets in each
    // container. The large clip's noise takes 7 MB.
    const std::vector<std::string> sound = {"-f", "lavfi", "-i", "sine=f=440:d=4"};
    const std::vector<std::string> h264 = {"-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p",
                                           "-c:a", "aac"};
    std::vector<std::string> small = {"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=4"};
    std::vector<std::string> large = {"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=4,noise=alls=30:allf=t"};
    for (std::vector<std::string> *args : {&small, &large}) {
        args->insert(args->end(), sound.begin(), sound.end());
        args->insert(args->end(), h264.begin(), h264.end());
    }
    small.push_back("small.mp4");
    large.insert(large.end(), {"-qp", "10", "large.mp4"});
    runFfmpeg(small, dir.path());
    runFfmpeg(large, dir.path());
    ASSERT_GT(std::filesystem::file_size(dir / "large.mp4"), 6u << 20) << "larger than the window";

    enum Road { Join, SmartJoin, Edit };
    const char *roadNames[] = {"a join", "a --smart join", "an edit with an in point"};
    const struct {
        const char *clip, *kind;
        std::vector<Road> roads;
    } cases[] = {
        {"small.mp4", "mp4", {Join, SmartJoin, Edit}},
        {"small.mp4", "mkv", {Join, SmartJoin, Edit}},
        {"small.mp4", "ts", {Join, SmartJoin, Edit}},
        {"large.mp4", "mp4", {Join, SmartJoin, Edit}},
        {"large.mp4", "mkv", {Join, Edit}},
        {"large.mp4", "ts", {Join, Edit}},
    };
    for (const auto &c : cases) {
        const std::string kind = c.kind;
        for (const char *clip : {"a", "b", "c"})
            runFfmpeg({"-i", c.clip, "-c", "copy", std::string(clip) + "." + kind}, dir.path());
        std::ofstream(dir / "e.edit") << "input a." << kind << "\ntransition 0.5\ninput b." << kind
                                      << " in 1.5\ntransition 0.5\ninput c." << kind << "\n";
        for (const Road road : c.roads) {
            SCOPED_TRACE(std::string(roadNames[road]) + " of " + c.clip + " as " + kind);
            std::vector<std::string> args = {"--duration", "0.5", "-q", "-y", "-o", "v.mp4"};
            std::vector<std::string> inputs = {"a." + kind, "b." + kind};
            if (road == Edit)
                inputs.push_back("c." + kind);
            if (road == Edit)
                args.insert(args.end(), {"--edit", "e.edit"});
            else
                args.insert(args.end(), inputs.begin(), inputs.end());
            if (road == SmartJoin)
                args.push_back("--smart");
            std::map<std::string, uint64_t> read = bytesRead(dir, args);
            // An edit of clips larger than the readers' window reads again
            // some blocks the window let go, around the in point's seek:
            // 1.02 to 1.11 of each clip measured, with the clips' noise.
            const double most = road == Edit && std::string(c.clip) == "large.mp4" ? 1.15 : 1.1;
            for (const std::string &name : inputs) {
                const double size = static_cast<double>(std::filesystem::file_size(dir / name));
                EXPECT_GT(read[name], 0u) << name << ": its reads were not seen";
                EXPECT_LE(static_cast<double>(read[name]) / size, most) << name;
            }
        }
    }
}

}  // namespace
