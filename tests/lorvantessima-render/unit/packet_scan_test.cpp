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

// A stretch copied from an IDR picture well into a clip, read from where a
// seek lands on it, is the same packets, to the byte and with the same
// parameter sets put before them, as the stretch read from the clip's start.
TEST(PacketScanTest, AStretchReadFromASeekIsTheStretchReadFromTheStart)
{
    const struct {
        const char *what, *file, *encode;
    } kinds[] = {
        {"H.264 in MP4, B-frames, its sets in its description", "h264.mp4",
         "-c:v libx264 -preset fast -bf 3 -g 12 -pix_fmt yuv420p -c:a aac"},
        {"H.264 in MP4, its sets in the stream", "inband.mp4",
         "-c:v libx264 -preset ultrafast -g 12 -x264-params repeat-headers=1 -pix_fmt yuv420p"},
        {"H.264 in Matroska", "h264.mkv", "-c:v libx264 -preset ultrafast -g 12 -pix_fmt yuv420p -c:a aac"},
        {"H.264 in MPEG-TS", "h264.ts", "-c:v libx264 -preset fast -bf 2 -g 12 -pix_fmt yuv420p -c:a aac"},
        {"H.265 in MP4", "hevc.mp4",
         "-c:v libx265 -preset ultrafast -x265-params log-level=none:keyint=12:open-gop=0 -pix_fmt yuv420p -tag:v hvc1"},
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
        const InputFilePtr file = InputFile::open(path, DecoderAllowance(budget, false));
        ClipPacketReader reader(file);
        std::string why;
        const std::optional<ClipPackets> packets = reader.scan(FrameRate{25, 1}, why);
        ASSERT_TRUE(packets.has_value()) << why;
        const size_t count = packets->frames.size();
        const auto copied = [&](size_t from) {
            std::vector<std::string> out;
            reader.copy(from, count, *packets, [&](AVPacket &packet, std::int64_t frame) {
                out.push_back(std::to_string(frame) + ":" + std::to_string(packet.flags) + ":" +
                              std::string(reinterpret_cast<const char *>(packet.data),
                                          static_cast<size_t>(packet.size)));
            });
            return out;
        };
        const std::vector<std::string> whole = copied(0);
        ASSERT_EQ(whole.size(), count);
        int seeks = 0;
        for (size_t from = 1; from < count; ++from) {
            if (!packets->idr[from])
                continue;
            ++seeks;
            SCOPED_TRACE("from packet " + std::to_string(from));
            const std::vector<std::string> part = copied(from);
            EXPECT_TRUE(part == std::vector<std::string>(whole.begin() + static_cast<std::ptrdiff_t>(from), whole.end()))
                << part.size() << " packets";
        }
        EXPECT_GE(seeks, 4);
    }
}

}  // namespace
