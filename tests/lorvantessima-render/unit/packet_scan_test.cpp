// --smart's scan of a clip's packets, made while the clip is opened (riding
// on the scan of its frame times), finds what a read of the clip for it
// alone finds: the same frames, closed groups and parameter sets, or the
// same reason they cannot be spliced.

#include <gtest/gtest.h>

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
    }
}

}  // namespace
