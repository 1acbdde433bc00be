// An MP4's or QuickTime file's scan for frame times reads the times from
// its sample tables and leaves the samples' bytes unread: what it finds is
// what a scan of every packet's bytes finds, for every kind of file the
// tables describe, whole, in fragments or cut short; where the bytes are
// still needed they are read. A reader of the sound alone leaves the
// video's samples unread, and gets every sound packet as it was.

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "input/clip_timeline.h"
#include "input/input_file.h"
#include "scratch_folder.h"
#include "support/memory_budget.h"

namespace {

// One file to build and what is expected of it. Names differ within a test because its files share
// one scratch folder, and `what` labels a failure through SCOPED_TRACE.
struct Kind {
    const char *what;
    const char *file;
    const char *encode;  // ffmpeg's arguments after the source
    bool timesOnly;      // whether the other samples' bytes can be left unread
    // A share of the finished file's bytes: 0.6 of a 1,000,000-byte file keeps the first 600,000.
    // The kinds that set it also pass +faststart, so the tables stand at the front and outlast the
    // cut while the last samples go.
    double cut = 1.0;    // the part of the file kept
};

// Scans the file's video through a reader of its own, so one scan's position cannot affect the
// next.
ClipExtent scanOf(const InputFilePtr &file, bool timesOnly, bool &left)
{
    InputReader reader = file->read();
    const int video = av_find_best_stream(reader.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    EXPECT_GE(video, 0);
    // With `timesOnly` false the && stops before readTimesOnly, so the reader is left as it was
    // opened and `left` is false. Otherwise `left` reports whether the reader agreed to skip the
    // bytes.
    left = timesOnly && reader.readTimesOnly(video);
    return scanClip(*reader, video, file->name());
}

// Four seconds of picture at 25 frames per second, so 100 frames, and a tone as long. They are two
// separate inputs, so a kind's arguments follow as output options.
const std::string kSource = "-f lavfi -i testsrc2=s=160x120:r=25:d=4 -f lavfi -i sine=f=440:d=4 ";

// Returns void because the ASSERT macros need it: a failure there leaves this function alone, not
// the test that called it.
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

// Every packet of the sound: its time, its size and its bytes.
std::vector<std::string> soundOf(const InputFilePtr &file, bool alone, bool &left)
{
    InputReader reader = file->read();
    const int video = av_find_best_stream(reader.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int sound = av_find_best_stream(reader.get(), AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);
    EXPECT_GE(sound, 0);
    // EXPECT_GE records the failure but runs on, and a negative index must not reach readOnly.
    if (sound < 0)
        return {};
    // Done for both ways of reading, so that the readOnly call is the only difference between the
    // two lists compared.
    for (unsigned i = 0; i < reader->nb_streams; ++i)
        if (static_cast<int>(i) != sound)
            reader->streams[i]->discard = AVDISCARD_ALL;
    left = alone && reader.readOnly(sound);
    std::vector<std::string> packets;
    AVPacket *packet = av_packet_alloc();
    while (av_read_frame(reader.get(), packet) >= 0) {
        if (packet->stream_index == sound)
            packets.push_back(std::to_string(packet->pts) + ":" +
                              std::string(reinterpret_cast<const char *>(packet->data),
                                          static_cast<size_t>(packet->size)));
        // Each read hands over a new reference to release. The string above has already copied the
        // bytes, so nothing kept points into the packet.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return packets;
}

TEST(TimesOnlyScanTest, TheSoundReadAloneIsTheSoundReadWithAll)
{
    const Kind kinds[] = {
        {"the tables at the end", "end.mp4", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac", true},
        {"the tables first", "first.mov", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le "
                                          "-movflags +faststart", true},
        {"cut short", "cut.mp4", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -movflags +faststart",
         true, 0.7},
        {"in fragments", "fragments.mp4",
         "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -movflags frag_keyframe+empty_moov", true},
        {"Matroska, without sample tables", "sound.mkv", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac",
         false},
    };
    ScratchFolder folder;
    MemoryBudget budget;
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.what);
        const std::string path = folder / kind.file;
        make(path, kind);
        const InputFilePtr file = InputFile::open(path, DecoderAllowance(budget, false));
        bool left = false;
        // This call sets `left` to false; the next one overwrites it, and that later value is the
        // one checked.
        const std::vector<std::string> all = soundOf(file, false, left);
        const std::vector<std::string> alone = soundOf(file, true, left);
        EXPECT_EQ(left, kind.timesOnly);
        // Two empty lists would be equal too. Four seconds of AAC at 44100 Hz in frames of 1024
        // samples make about 172 packets, and 0.7 of them still about 120.
        EXPECT_GT(all.size(), 100u);
        // Compared inside EXPECT_TRUE so that a failure prints the two counts instead of raw
        // packet bytes.
        EXPECT_TRUE(alone == all) << alone.size() << " packets, not " << all.size();
    }
}

TEST(TimesOnlyScanTest, FindsWhatAScanOfEveryPacketFinds)
{
    // In the jittery kind, frames whose number divides by 3 keep their time, other odd ones come 4
    // ms late and other even ones 4 ms early. At 90000 ticks a second frame 1 lands on 3960
    // instead of 3600, frame 2 on 6840 instead of 7200, and frame 3 stays at 10800.
    const Kind kinds[] = {
        {"H.264 with B-frames and an edit list, the tables at the end", "bframes.mp4",
         "-c:v libx264 -preset fast -bf 3 -g 12 -pix_fmt yuv420p -c:a aac", true},
        {"H.264, the tables first", "faststart.mp4",
         "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -movflags +faststart", true},
        {"H.264 stamped as a phone stamps it, frames a little late and early", "jittery.mp4",
         "-vf settb=1/90000,setpts='(N/25+if(mod(N\\,3)\\,if(mod(N\\,2)\\,0.004\\,-0.004)\\,0))/TB' "
         "-fps_mode passthrough -enc_time_base:v 1:90000 -video_track_timescale 90000 "
         "-c:v libx264 -preset fast -bf 2 -pix_fmt yuv420p -c:a aac",
         true},
        {"H.264 without an edit list", "noedit.mp4",
         "-c:v libx264 -preset fast -bf 2 -pix_fmt yuv420p -use_editlist 0", true},
        {"H.265", "hevc.mp4",
         "-c:v libx265 -preset ultrafast -x265-params log-level=none -pix_fmt yuv420p -tag:v hvc1", true},
        {"Motion JPEG, whose parser reads the samples", "mjpeg.mov", "-c:v mjpeg -q:v 5 -pix_fmt yuvj420p -c:a pcm_s16le",
         false},
        {"H.264 cut short, the tables first", "cut.mp4",
         "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -movflags +faststart", true, 0.6},
        {"H.264 in fragments", "fragments.mp4",
         "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -movflags frag_keyframe+empty_moov", true},
        {"MPEG-2, whose parser reads the samples", "mpeg2.mov", "-c:v mpeg2video -q:v 4 -bf 2", false},
        {"H.264 in Matroska, which has no sample tables", "h264.mkv",
         "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac", false},
    };
    ScratchFolder folder;
    // Outlives every file opened in the loop with an allowance made from it.
    MemoryBudget budget;
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.what);
        const std::string path = folder / kind.file;
        make(path, kind);
        const InputFilePtr file = InputFile::open(path, DecoderAllowance(budget, false));
        bool left = false;
        const ClipExtent whole = scanOf(file, false, left);
        const ClipExtent times = scanOf(file, true, left);
        // Kinds expected to refuse still go through the comparisons below: after a refusal the
        // same reader must give the full scan's result.
        EXPECT_EQ(left, kind.timesOnly);
        // Keeps two scans that both found nothing from passing as agreement.
        EXPECT_GT(whole.frames, 0);
        EXPECT_EQ(times.frames, whole.frames);
        EXPECT_EQ(times.start, whole.start);
        EXPECT_EQ(times.end, whole.end);
    }
}

}  // namespace
