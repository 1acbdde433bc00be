// The scan of a large Matroska or MPEG-TS clip reads its head and its tail
// alone: the start and end it finds are those a scan of every packet
// finds, for every kind of stream those containers carry, reordered,
// stamped unevenly or cut short; a clip it cannot read so (a Matroska file
// cut short has lost its index, by which the tail is found) is read whole.

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "input/clip_ends.h"
#include "input/clip_timeline.h"
#include "input/input_file.h"
#include "scratch_folder.h"
#include "support/memory_budget.h"

namespace {

// Noise makes each frame large: the files pass the size below which a
// clip is read whole.
const std::string kSource = "-f lavfi -i testsrc2=s=320x180:r=25:d=3,noise=alls=30:allf=t -f lavfi -i sine=f=440:d=3 ";

struct Kind {
    const char *what;
    const char *file;
    const char *encode;  // ffmpeg's arguments after the source
    bool endsOnly;       // whether the head and the tail suffice
    double cut = 1.0;    // the part of the file kept
};

void make(const std::string &path, const Kind &kind)
{
    const std::string command = "ffmpeg -v error -nostdin -y " + kSource + kind.encode + " '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    if (kind.cut < 1.0) {
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(st.st_size * kind.cut)), 0);
    }
}

ClipExtent scanned(const InputFilePtr &file, bool endsAlone)
{
    InputReader reader = file->read();
    const int video = av_find_best_stream(reader.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    EXPECT_GE(video, 0);
    return endsAlone ? scanEnds(reader, video, *file) : scanClip(*reader, video, file->name());
}

TEST(ClipEndsTest, FindsTheStartAndEndAScanOfEveryPacketFinds)
{
    const Kind kinds[] = {
        {"H.264 in Matroska", "h264.mkv", "-c:v libx264 -preset ultrafast -qp 10 -g 25 -pix_fmt yuv420p -c:a aac",
         true},
        {"H.264 with B-frames in Matroska", "bframes.mkv",
         "-c:v libx264 -preset fast -qp 10 -bf 3 -g 12 -pix_fmt yuv420p -c:a aac", true},
        {"H.264 with B-frames in MPEG-TS", "bframes.ts",
         "-c:v libx264 -preset fast -qp 10 -bf 3 -g 12 -pix_fmt yuv420p -c:a aac", true},
        {"H.264 in MPEG-TS, without sound", "quiet.ts", "-an -c:v libx264 -preset ultrafast -qp 10 -g 25 -pix_fmt yuv420p",
         true},
        {"H.264 stamped as a phone stamps it, in Matroska", "jittery.mkv",
         "-vf settb=1/90000,setpts='(N/25+if(mod(N\\,3)\\,if(mod(N\\,2)\\,0.004\\,-0.004)\\,0))/TB' "
         "-fps_mode passthrough -c:v libx264 -preset fast -qp 10 -bf 2 -pix_fmt yuv420p -c:a aac",
         true},
        {"MPEG-2 in MPEG-TS, whose parser cuts the packets", "mpeg2.ts", "-c:v mpeg2video -q:v 1 -bf 2 -c:a mp2", true},
        {"VP9 in WebM", "vp9.webm", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -crf 4 -b:v 0 -g 25 -c:a libopus",
         true},
        {"H.264 in MPEG-TS cut short", "cut.ts", "-c:v libx264 -preset fast -qp 10 -bf 2 -g 25 -pix_fmt yuv420p -c:a aac",
         true, 0.7},
        {"H.264 in Matroska cut short, its index lost", "cut.mkv",
         "-c:v libx264 -preset ultrafast -qp 10 -g 25 -pix_fmt yuv420p -c:a aac", false, 0.7},
    };
    ScratchFolder folder;
    MemoryBudget budget;
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.what);
        const std::string path = folder / kind.file;
        make(path, kind);
        const InputFilePtr file = InputFile::open(path, DecoderAllowance(budget, false));
        const ClipExtent whole = scanned(file, false);
        const ClipExtent ends = scanned(file, true);
        EXPECT_EQ(ends.endsOnly, kind.endsOnly);
        EXPECT_GT(whole.frames, 50);
        // Only the ends' packets are counted: enough to tell a clip from a picture.
        if (ends.endsOnly)
            EXPECT_GE(ends.frames, 2);
        else
            EXPECT_EQ(ends.frames, whole.frames);
        EXPECT_EQ(ends.start, whole.start);
        EXPECT_EQ(ends.end, whole.end);
    }
}

// A clip its readers' window holds is read whole, as a clip of a container
// that cannot seek to its tail is, however large.
TEST(ClipEndsTest, ReadsWholeWhatItCannotReadByItsEnds)
{
    const Kind kinds[] = {
        {"a small Matroska clip", "small.mkv", "-s 64x48 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac", false},
        {"a large AVI", "large.avi", "-c:v mpeg4 -q:v 1 -c:a mp2", false},
    };
    ScratchFolder folder;
    MemoryBudget budget;
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.what);
        const std::string path = folder / kind.file;
        make(path, kind);
        const InputFilePtr file = InputFile::open(path, DecoderAllowance(budget, false));
        const ClipExtent whole = scanned(file, false);
        const ClipExtent ends = scanned(file, true);
        EXPECT_FALSE(ends.endsOnly);
        EXPECT_EQ(ends.frames, whole.frames);
        EXPECT_EQ(ends.start, whole.start);
        EXPECT_EQ(ends.end, whole.end);
    }
}

}  // namespace
