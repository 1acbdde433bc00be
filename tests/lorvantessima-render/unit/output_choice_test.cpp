// What an output name asks for, read once; a name the tool cannot write is
// a bad command line (UsageError, exit status 2).

#include <gtest/gtest.h>

#include <string>

#include "output/output_choice.h"
#include "scratch_folder.h"
#include "support/render_error.h"

namespace {

// Checks how an output's name alone decides between numbered frames, a video and nothing, and
// which names are refused. chooseOutput returns a kind, with the frame pattern set for frames and
// the container for a video; the other one stays empty. Extensions match in either case, but the
// name keeps its spelling, and %04d makes the first file 0000. Refusals are UsageErrors whose text
// begins with the name.
TEST(OutputChoice, TellsFramesFromVideosOnce)
{
    const OutputChoice none = chooseOutput("");
    EXPECT_EQ(none.kind, OutputChoice::Kind::None);

    const OutputChoice frames = chooseOutput("frames/%04d.PNG");
    ASSERT_EQ(frames.kind, OutputChoice::Kind::Frames);
    EXPECT_EQ(frames.frames->folder(), "frames/");
    EXPECT_EQ(frames.firstFile(), "frames/0000.PNG");
    EXPECT_EQ(frames.container, nullptr);

    const OutputChoice video = chooseOutput("out/v.MKV");
    ASSERT_EQ(video.kind, OutputChoice::Kind::Video);
    EXPECT_STREQ(video.container->format, "matroska");
    EXPECT_EQ(video.firstFile(), "out/v.MKV");
    EXPECT_FALSE(video.frames);
}

TEST(OutputChoice, RefusesWhatItCannotWriteAsABadCommandLine)
{
    ScratchFolder dir;
    // A real folder with a video's name: its extension is fine, so only a look at the disk can
    // refuse it.
    std::filesystem::create_directory(dir / "v.mp4");
    const struct {
        std::string name, message;
    } cases[] = {
        {"x.avi", "x.avi: is neither a frame pattern with %d"},
        {"frames/x.png", "frames/x.png: is neither a frame pattern with %d"},
        {"frames/%d.jpg", "frames/%d.jpg: frames are written as PNG"},
        {"f%d/x%d.png", "f%d/x%d.png: is neither a frame pattern"},
        {"f%d/x.png", "f%d/x.png: the frame number goes in the file's name"},
        {"f/%020d.png", "f/%020d.png: FFmpeg numbers frames with at most 19 digits"},
        {"out/", "out/: names a folder, not a file"},
        {dir / "v.mp4", dir / "v.mp4: is a folder, not a file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            chooseOutput(c.name);
            // Goes on to the next name, where FAIL would end the test.
            ADD_FAILURE() << "taken";
        } catch (const UsageError &e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
    EXPECT_NO_THROW(checkSheetName("s.PNG"));
    EXPECT_NO_THROW(checkSheetName(""));
    // A sheet is a PNG only.
    EXPECT_THROW(checkSheetName("s.jpg"), UsageError);
    EXPECT_THROW(checkSheetName("sheets/"), UsageError);
}

}  // namespace
