// Outputs and the files already there: all outputs take their names or
// none does, nothing is replaced unasked, and no output replaces an input
// or another output.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "support/media_files.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The hidden temporary files the tool writes before the final names.
bool hasTemporaries(const std::string &folder)
{
    for (const std::string &name : TempDir::entries(folder))
        if (name.rfind(".lvr-", 0) == 0)
            return true;
    return false;
}

class OutputSafetyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directory(dir / "out");
        writePng(dir / "a.png", noiseImage(20, 10, 1));
        writePng(dir / "b.png", noiseImage(20, 10, 2));
    }
    // Every file under out/ with its contents: what an old output looks like.
    std::vector<std::pair<std::string, std::string>> snapshot() const
    {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto &e : fs::recursive_directory_iterator(dir / "out"))
            files.push_back({e.path().string(), e.is_regular_file() ? slurp(e.path().string()) : "(folder)"});
        std::sort(files.begin(), files.end());
        return files;
    }

    TempDir dir;
};

struct RefusedCase {
    const char *what;
    std::function<void(const TempDir &)> prepare;
    std::vector<std::string> args;
    std::string expected;
    int exitCode;
};

// Each is refused before a frame is composed (the recording library is
// never called), the inputs and every old file are left as they were.
TEST_F(OutputSafetyTest, ClashingOutputsAreRefusedBeforeAnyWork)
{
    auto none = [](const TempDir &) {};
    const std::vector<RefusedCase> cases = {
        {"existing video without -y", [](const TempDir &d) { put(d / "out/v.mp4", "old"); },
         {"a.png", "b.png", "-o", "out/v.mp4"}, "out/v.mp4: exists: give -y (--overwrite) to replace it", 1},
        {"existing frame without -y", [](const TempDir &d) { put(d / "out/3.png", "old"); },
         {"a.png", "b.png", "-o", "out/%d.png"}, "out/3.png: exists: give -y (--overwrite) to replace it", 1},
        {"existing sheet without -y", [](const TempDir &d) { put(d / "out/s.png", "old"); },
         {"a.png", "b.png", "-o", "out/v.gif", "--sheet", "out/s.png"}, "out/s.png: exists: give -y", 1},
        {"sheet name is a folder",
         [](const TempDir &d) {
             put(d / "out/v.mp4", "old");
             fs::create_directory(d / "out/d.png");
         },
         {"a.png", "b.png", "-o", "out/v.mp4", "--sheet", "out/d.png", "-y"}, "out/d.png: is a folder, not a file", 2},
        {"frame name is a folder",
         [](const TempDir &d) {
             put(d / "out/0.png", "old");
             fs::create_directory(d / "out/4.png");
         },
         {"a.png", "b.png", "-o", "out/%d.png", "-y"}, "out/4.png: is a folder, not a file", 2},
        {"video name is a folder", [](const TempDir &d) { fs::create_directory(d / "out/v.mp4"); },
         {"a.png", "b.png", "-o", "out/v.mp4", "-y"}, "out/v.mp4: is a folder, not a file", 2},
        {"more digits than FFmpeg writes", none, {"a.png", "b.png", "-o", "out/f%020d.png"},
         "out/f%020d.png: FFmpeg numbers frames with at most 19 digits", 2},
        {"number in the folder part", none, {"a.png", "b.png", "-o", "out%d/f.png"}, "not in its folder", 2},
        {"sheet among the frame names", none, {"a.png", "b.png", "-o", "out/%d.png", "--sheet", "out/0.png"},
         "out/0.png: is one of the frame names of out/%d.png", 1},
        {"sheet among the frame names through a symlink",
         [](const TempDir &d) { fs::create_directory_symlink("out", d / "same"); },
         {"a.png", "b.png", "-o", "out/%03d.png", "--sheet", "same/007.png"}, "is one of the frame names", 1},
        {"video is input 0", [](const TempDir &d) { fs::copy_file(d / "a.png", d / "out/a.gif"); },
         {"out/a.gif", "b.png", "-o", "./out/a.gif", "-y"}, "./out/a.gif: is the input out/a.gif", 1},
        {"video is an input through a symlink",
         [](const TempDir &d) {
             fs::copy_file(d / "a.png", d / "in.gif");
             fs::create_symlink("../in.gif", d / "out/v.gif");
         },
         {"in.gif", "b.png", "-o", "out/v.gif", "-y"}, "out/v.gif: is the input in.gif", 1},
        {"a frame is an input", [](const TempDir &d) { fs::copy_file(d / "b.png", d / "out/2.png"); },
         {"a.png", "out/2.png", "-o", "out/%d.png", "-y"}, "out/2.png: is the input out/2.png", 1},
        {"sheet is an input", [](const TempDir &d) { fs::copy_file(d / "b.png", d / "out/s.png"); },
         {"a.png", "out//s.png", "--sheet", "out/./s.png", "-y"}, "is the input out//s.png", 1},
        {"second -o", none, {"a.png", "b.png", "-o", "out/v.mp4", "-o", "out/w.mp4"}, "-o: given twice", 2},
        {"second --sheet", none, {"a.png", "b.png", "--sheet", "out/s.png", "--sheet=out/t.png"},
         "--sheet: given twice", 2},
    };
    for (const RefusedCase &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "out");
        fs::remove(dir / "same");
        fs::create_directory(dir / "out");
        c.prepare(dir);
        const auto before = snapshot();
        const std::string a = slurp(dir / "a.png"), b = slurp(dir / "b.png");
        const std::string log = dir / "calls.txt";
        fs::remove(log);
        setenv("STUB_CALL_LOG", log.c_str(), 1);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--duration", "0.2", "--library", STUB_RECORD_PATH});
        const ToolRun run = runTool(args, dir.path());
        unsetenv("STUB_CALL_LOG");
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(fs::exists(log)) << "the library was called: work began";
        EXPECT_EQ(snapshot(), before);
        EXPECT_FALSE(hasTemporaries(dir / "out"));
        EXPECT_EQ(slurp(dir / "a.png"), a);
        EXPECT_EQ(slurp(dir / "b.png"), b);
    }
}

// The names are taken together at the end: a name that becomes a folder
// while the render runs fails them all, and the old video stays.
// Without -y a file that takes the output's name while the render runs
// (here once the render's temporary file is there) is kept: the render
// names it and writes nothing. Two renders to one new name end so too.
TEST_F(OutputSafetyTest, AFileThatAppearsAtTheNameDuringTheRenderIsKept)
{
    bool placed = false;
    const ToolRun run = runToolAndSignal(
        {"a.png", "b.png", "-o", "out/v.mp4", "--size", "320x240", "--duration", "4"}, dir.path(),
        [&] {
            if (!hasTemporaries(dir / "out"))
                return false;
            put(dir / "out/v.mp4", "someone else's");
            placed = true;
            return true;
        },
        0);  // signal 0: nothing is sent, the render runs on
    ASSERT_TRUE(placed) << "the render never wrote its temporary file";
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err, "lorvantessima-render: out/v.mp4: exists: give -y (--overwrite) to replace it\n");
    EXPECT_EQ(slurp(dir / "out/v.mp4"), "someone else's");
    EXPECT_FALSE(hasTemporaries(dir / "out"));
}

TEST_F(OutputSafetyTest, ALateFailureLeavesEveryOldFileAsItWas)
{
    put(dir / "out/v.mp4", "old video");
    const ToolRun run = runToolAndSignal(
        {"-o", "out/v.mp4", "--sheet", "out/s.png", "-y", "--size", "320x180", "--duration", "20", "-j", "1"},
        dir.path(),
        [&] {
            // Both temporary files exist once the render runs.
            int temporaries = 0;
            for (const std::string &name : TempDir::entries(dir / "out"))
                temporaries += name.rfind(".lvr-", 0) == 0;
            if (temporaries < 2)
                return false;
            fs::create_directory(dir / "out/s.png");
            return true;
        },
        0);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("out/s.png: cannot write: Is a directory"), std::string::npos) << run.err;
    EXPECT_EQ(slurp(dir / "out/v.mp4"), "old video");
    EXPECT_EQ(TempDir::entries(dir / "out"), (std::vector<std::string>{"s.png", "v.mp4"}));
}

// /tmp's rule: in a sticky folder only a file's owner may replace it. The
// sheet's old file is root's, the tool runs as another user.
TEST_F(OutputSafetyTest, AnotherUsersFileInAStickyFolderFailsTheWholeRender)
{
    const struct passwd *nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root to play two users";

    const std::string sticky = dir / "sticky";
    fs::create_directory(sticky);
    chmod(dir.path().c_str(), 0755);
    chmod(sticky.c_str(), 01777);
    put(sticky + "/v.mp4", "their old video");
    put(sticky + "/s.png", "root's sheet");
    ASSERT_EQ(chown((sticky + "/v.mp4").c_str(), nobody->pw_uid, nobody->pw_gid), 0)
        << "chown: " << std::strerror(errno);
    fs::copy_file(dir / "a.png", sticky + "/a.png");
    fs::copy_file(dir / "b.png", sticky + "/b.png");
    // The tool and its library where the other user reaches them, whatever
    // folder the build tree lies in.
    const std::string tool = dir / "tool/lorvantessima-render";
    fs::create_directory(dir / "tool");
    chmod((dir / "tool").c_str(), 0755);
    fs::copy_file(LORVANTESSIMA_RENDER_PATH, tool);
    fs::copy_file(fs::path(LORVANTESSIMA_RENDER_PATH).parent_path() / "liblorvantessima.so.0",
                  dir / "tool/liblorvantessima.so.0");

    ChildSetup asNobody;
    asNobody.uid = static_cast<int>(nobody->pw_uid);
    const ToolRun run = runProgramWith(asNobody, tool,
                                       {"a.png", "b.png", "-o", "v.mp4", "--sheet", "s.png", "-y", "--duration", "0.2"},
                                       sticky);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("s.png: cannot be replaced: it belongs to another user in a sticky folder"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(slurp(sticky + "/v.mp4"), "their old video");
    EXPECT_EQ(slurp(sticky + "/s.png"), "root's sheet");
    EXPECT_FALSE(hasTemporaries(sticky));
}

// With -y the outputs are replaced as the files they were: the same
// permissions, and a symlink keeps pointing at the file that now holds the
// new output. Names of 255 bytes, the most a folder entry holds, work.
TEST_F(OutputSafetyTest, ReplacedOutputsKeepPermissionsAndSymlinks)
{
    const std::string longName = std::string(251, 'n') + ".gif";
    put(dir / "out/v.gif", "old");
    chmod((dir / "out/v.gif").c_str(), 0640);
    put(dir / "target.png", "old sheet");
    chmod((dir / "target.png").c_str(), 0604);
    fs::create_symlink("../target.png", dir / "out/s.png");
    put(dir / "out/0.png", "old frame");

    for (const std::string &output : {std::string("out/v.gif"), "out/" + longName, std::string("out/%d.png")}) {
        SCOPED_TRACE(output);
        const ToolRun run = runTool({"a.png", "b.png", "-o", output, "--sheet", "out/s.png", "-y", "--duration", "0.2"},
                                    dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_FALSE(hasTemporaries(dir / "out"));
    }
    struct stat st;
    ASSERT_EQ(stat((dir / "out/v.gif").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(decodeFile(dir / "out/v.gif", false).frames.size(), 6u);
    EXPECT_EQ(decodeFile(dir / "out/" + longName, false).frames.size(), 6u);
    ASSERT_TRUE(fs::is_symlink(dir / "out/s.png"));
    ASSERT_EQ(stat((dir / "target.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_GT(readPng(dir / "target.png").width, 5 * 20);
    EXPECT_EQ(readPng(dir / "out/0.png").width, 20);
}

}  // namespace
