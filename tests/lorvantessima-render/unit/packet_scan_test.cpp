// --smart's scan of a clip's packets, made while the clip is opened (riding
// on the scan of its frame times), finds what a read of the clip for it
// alone finds: the same frames, closed groups and parameter sets, or the
// same reason they cannot be spliced; in an MP4, whose scan reads each
// slice's head alone, for every way an encoder lays out its units, and the
// same frame times as the scan without it.

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdlib>
#include <memory>
#include <string>

#include "input/media_input.h"
#include "scratch_folder.h"
#include "smart/clip_packets.h"
#include "support/memory_budget.h"

namespace {

TEST(PacketScanTest, TheScanOnOpeningFindsWhatItsOwnReadFinds)
{
    const struct {
        const char *what, *file, *encode;
        bool spliceable;
        bool headsOnly = false;  // whether the scan on opening reads the slices' heads alone
    } kinds[] = {
        {"H.264 in Matroska", "h264.mkv", "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac", true},
        {"H.264 in MPEG-TS, its parameter sets in the stream", "h264.ts",
         "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac", true},
        {"H.265 in MP4", "hevc.mp4",
         "-c:v libx265 -preset ultrafast -x265-params log-level=none:keyint=25 -pix_fmt yuv420p -tag:v hvc1", true},
        {"H.264 in MP4, B-frames and an edit list", "bframes.mp4",
         "-c:v libx264 -preset fast -bf 3 -g 12 -pix_fmt yuv420p -c:a aac", true},
        {"H.264 in MP4 at 30 fps, off a 25 fps grid", "off.mp4",
         "-r 30 -c:v libx264 -preset ultrafast -g 30 -pix_fmt yuv420p", false},
        // Noise makes the files larger than the readers' window holds
        // whole, and every slice longer than the head the scan reads.
        {"H.264 in MP4, large, B-frames and an edit list", "large.mp4",
         "-vf scale=320:180,noise=alls=30:allf=t -c:v libx264 -preset fast -qp 10 -bf 3 -g 12 -pix_fmt yuv420p "
         "-c:a aac",
         true, true},
        {"H.264 in MP4, large, its parameter sets in the stream", "inband.mp4",
         "-vf scale=320:180,noise=alls=30:allf=t -c:v libx264 -preset ultrafast -qp 10 -g 25 "
         "-x264-params repeat-headers=1 -pix_fmt yuv420p -c:a aac",
         true, true},
        {"H.264 in MP4, large, open groups", "open.mp4",
         "-vf scale=320:180,noise=alls=30:allf=t -c:v libx264 -preset fast -qp 10 -bf 2 -g 25 "
         "-x264-params open-gop=1 -pix_fmt yuv420p",
         true, true},
        {"H.264 in MP4, large, four slices a frame and weighted prediction", "slices.mp4",
         "-vf scale=320:180,noise=alls=30:allf=t,fade=in:0:50 -c:v libx264 -preset medium -qp 10 -g 25 "
         "-x264-params slices=4:weightp=2 -pix_fmt yuv420p",
         true, true},
        {"H.265 in MP4, large, its parameter sets in the stream", "inband-hevc.mp4",
         "-vf scale=320:180,noise=alls=30:allf=t -c:v libx265 -preset ultrafast "
         "-x265-params log-level=none:keyint=25:repeat-headers=1:qp=10 -pix_fmt yuv420p -tag:v hev1",
         true, true},
    };
    ScratchFolder folder;
    MemoryBudget budget;
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.what);
        const std::string path = folder / kind.file;
        const std::string command =
            std::string("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=160x120:r=25:d=3 -f lavfi -i "
                        "sine=f=440:d=3 ") +
            kind.encode + " '" + path + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;

        {
            const InputFilePtr file = InputFile::open(path, DecoderAllowance(budget, false));
            InputReader reader = file->read();
            const int video = av_find_best_stream(reader.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
            ASSERT_GE(video, 0);
            EXPECT_EQ(PacketScan(*reader->streams[video]).prepare(reader), kind.headsOnly);
        }
        const MediaInput opened(path, DecoderAllowance(budget, false), true, PacketScan::forEveryClip());
        const auto *seen = dynamic_cast<const PacketScan *>(opened.watcher().get());
        ASSERT_NE(seen, nullptr);
        const FrameRate fps{25, 1};
        std::string whyOnOpening, whyAlone;
        const std::optional<ClipPackets> onOpening = seen->result(fps, path, whyOnOpening);
        ClipPacketReader reader(opened.file());
        const std::optional<ClipPackets> alone = reader.scan(fps, whyAlone);

        ASSERT_EQ(alone.has_value(), kind.spliceable) << whyAlone;
        ASSERT_EQ(onOpening.has_value(), alone.has_value()) << whyOnOpening;
        EXPECT_EQ(whyOnOpening, whyAlone);
        if (!alone)
            continue;
        EXPECT_GT(alone->frames.size(), 50u);
        EXPECT_EQ(onOpening->frames, alone->frames);
        EXPECT_EQ(onOpening->idr, alone->idr);
        EXPECT_EQ(onOpening->start, alone->start);
        EXPECT_EQ(onOpening->setChanges, alone->setChanges);
        const MediaInput timesAlone(path, DecoderAllowance(budget, false));
        EXPECT_EQ(opened.extent().frames, timesAlone.extent().frames);
        EXPECT_EQ(opened.extent().start, timesAlone.extent().start);
        EXPECT_EQ(opened.extent().end, timesAlone.extent().end);
    }
}

}  // namespace
