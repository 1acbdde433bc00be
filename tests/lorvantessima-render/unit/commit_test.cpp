// The commit of a render's outputs when a rename fails part-way: either
// every old file is as it was (exit status 1) or the files that could not
// be put back are named (exit status 3). The binary cannot make a rename
// fail where it chooses; the set takes the rename it calls.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "commit/output_set.h"
#include "cli/exit_status.h"
#include "scratch_folder.h"
#include "support/render_error.h"

namespace {

// rename(2), failing with EIO for the moves `fails` picks.
RenameCall failingRename(std::function<bool(const std::string &from, const std::string &to)> fails)
{
    return [fails](const char *from, const char *to, bool replace) {
        if (fails(from, to)) {
            errno = EIO;
            return -1;
        }
        EXPECT_TRUE(replace) << "-y was given";
        return ::rename(from, to);
    };
}

bool isTemporary(const std::string &path)
{
    return path.find("/.lvr-") != std::string::npos;
}

class CommitTest : public testing::Test {
protected:
    void SetUp() override
    {
        ScratchFolder::put(dir / "a.png", "old a");
        ScratchFolder::put(dir / "b.png", "old b");
    }

    // Both outputs replaced with new contents through `outputs`, then
    // committed; what the commit threw, if anything, is reported as the
    // tool would report it.
    std::optional<FailureReport> commitBoth(OutputSet &outputs)
    {
        outputs.create(dir / "a.png").writeAll(reinterpret_cast<const uint8_t *>("new a"), 5);
        outputs.create(dir / "b.png").writeAll(reinterpret_cast<const uint8_t *>("new b"), 5);
        try {
            outputs.commit();
        } catch (const std::exception &e) {
            return reportFailure(e, 0);
        }
        return std::nullopt;
    }

    ScratchFolder dir;
};

TEST_F(CommitTest, EveryOutputTakesItsNameAndNothingIsLeftBeside)
{
    {
        OutputSet outputs(true);
        const std::optional<FailureReport> failure = commitBoth(outputs);
        EXPECT_FALSE(failure) << failure->message;
    }
    EXPECT_EQ(ScratchFolder::get(dir / "a.png"), "new a");
    EXPECT_EQ(ScratchFolder::get(dir / "b.png"), "new b");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.png", "b.png"}));
}

// b's new file cannot take its name after a's has: a's old file goes back.
TEST_F(CommitTest, ASecondRenameThatFailsPutsTheFirstOldFileBack)
{
    {
        OutputSet outputs(true, failingRename([&](const std::string &from, const std::string &to) {
            return isTemporary(from) && from.back() != '~' && to == dir / "b.png";
        }));
        const std::optional<FailureReport> failure = commitBoth(outputs);
        ASSERT_TRUE(failure) << "the commit went through";
        EXPECT_EQ(failure->status, 1);
        EXPECT_EQ(failure->message, dir / "b.png" + ": cannot write: " + std::strerror(EIO));
    }
    EXPECT_EQ(ScratchFolder::get(dir / "a.png"), "old a");
    EXPECT_EQ(ScratchFolder::get(dir / "b.png"), "old b");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.png", "b.png"})) << "a temporary file is left";
}

// And a's old file cannot go back either: said so, exit status 3, and a
// keeps its new file rather than none.
TEST_F(CommitTest, AnOldFileThatCannotGoBackIsNamedWithStatusThree)
{
    {
        OutputSet outputs(true, failingRename([&](const std::string &from, const std::string &to) {
            return isTemporary(from) && (to == dir / "b.png" || (from.back() == '~' && to == dir / "a.png"));
        }));
        const std::optional<FailureReport> failure = commitBoth(outputs);
        ASSERT_TRUE(failure) << "the commit went through";
        EXPECT_EQ(failure->status, 3);
        EXPECT_EQ(failure->message,
                  dir / "b.png" + ": cannot write: " + std::strerror(EIO) + "; could not put back " + dir / "a.png");
    }
    EXPECT_EQ(ScratchFolder::get(dir / "a.png"), "new a");
    EXPECT_EQ(ScratchFolder::get(dir / "b.png"), "old b");
}

// Without -y a name that was free when the render began and is taken when
// it ends (another render, another program) keeps its file: the clash is
// named and no output is committed, whether the file was there before the
// commit began or appeared during it, between one rename and the next.
TEST(CommitToNewNames, AFileThatAppearedIsKeptAndNothingIsCommitted)
{
    for (bool duringCommit : {false, true}) {
        SCOPED_TRACE(duringCommit ? "appeared during the commit" : "appeared during the render");
        ScratchFolder dir;
        const std::string a = dir / "a.png", b = dir / "b.png";
        std::optional<FailureReport> failure;
        {
            OutputSet outputs(false, [&](const char *from, const char *to, bool replace) {
                if (duringCommit && to == b)
                    ScratchFolder::put(b, "theirs");
                // The set's own no-replace rename, as it would call it.
                return OutputSet(false).renameCall()(from, to, replace);
            });
            outputs.create(a).writeAll(reinterpret_cast<const uint8_t *>("new a"), 5);
            outputs.create(b).writeAll(reinterpret_cast<const uint8_t *>("new b"), 5);
            if (!duringCommit)
                ScratchFolder::put(b, "theirs");
            try {
                outputs.commit();
            } catch (const std::exception &e) {
                failure = reportFailure(e, 0);
            }
        }
        ASSERT_TRUE(failure) << "the file at " << b << " was replaced";
        EXPECT_EQ(failure->status, 1);
        EXPECT_EQ(failure->message, b + ": exists: give -y (--overwrite) to replace it");
        EXPECT_EQ(ScratchFolder::get(b), "theirs");
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"b.png"}) << "a was committed or a temporary file is left";
    }
}

// A folder made for the outputs stays only when they are committed; one
// that was there before always stays.
TEST(OutputFolder, IsRemovedUnlessTheOutputsAreCommitted)
{
    ScratchFolder dir;
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "given up");
        {
            OutputSet outputs(false);
            outputs.makeFolder(dir / "frames/");
            outputs.create(dir / "frames/0.png").writeAll(reinterpret_cast<const uint8_t *>("png"), 3);
            if (commit)
                outputs.commit();
        }
        EXPECT_EQ(std::filesystem::exists(dir / "frames"), commit);
    }
    {
        OutputSet outputs(true);
        outputs.makeFolder(dir / "frames/");  // there already
        outputs.create(dir / "frames/1.png");
    }
    EXPECT_EQ(dir.entries(dir / "frames"), std::vector<std::string>{"0.png"});
    try {
        OutputSet outputs(false);
        outputs.makeFolder(dir / "none/frames/");
        FAIL() << "a folder was made without its parent";
    } catch (const RenderError &e) {
        EXPECT_EQ(std::string(e.what()), dir / "none/frames/: cannot make the folder: No such file or directory");
    }
}

}  // namespace
