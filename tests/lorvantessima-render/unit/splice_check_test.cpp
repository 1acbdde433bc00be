// The check after a --smart render decodes the packets around the joins:
// a file whose frames there decode whole passes, a damaged one does not.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "smart/splice_check.h"
#include "scratch_folder.h"

namespace {

// 105 frames at 30 per second, an IDR picture (VP9: a key frame) every
// 10, no B-frames, in H.264 or (`encoder` "libvpx-vp9") VP9; `filter` is a
// bitstream filter that damages its packets, or empty.
void makeClip(const std::string &path, const std::string &filter, const std::string &encoder = "libx264")
{
    std::string command = "ffmpeg -v error -nostdin -y -f lavfi -i \"testsrc2=s=64x48:r=30,trim=end_frame=105\" "
                          "-c:v " + encoder + (encoder == "libx264" ? " -preset ultrafast" : " -deadline realtime") +
                          " -g 10 -pix_fmt yuv420p ";
    if (!filter.empty())
        command += "-bsf:v " + filter + " ";
    ASSERT_EQ(std::system((command + "'" + path + "'").c_str()), 0) << command;
}

// As the file's splice: clip 0's frames 0-39 copied, 40 to `encodedTo`
// encoded, clip 1 copied from its frame `from1` (an IDR picture) on, as
// output frame `encodedTo` (an IDR picture of the file, as a copied
// stretch starts).
Splice spliceOfClip(std::int64_t encodedTo = 60, size_t from1 = 20)
{
    static const ClipPackets packets = [] {
        ClipPackets made;  // an IDR picture every 10 of its 60 packets
        for (int i = 0; i < 60; ++i)
            made.idr.push_back(i % 10 == 0);
        return made;
    }();
    Splice layout;
    layout.stretches.resize(3);
    SpliceStretch &clip0 = layout.stretches[0], &encoded = layout.stretches[1], &clip1 = layout.stretches[2];
    clip0.to = 40;
    clip0.packets = &packets;
    clip0.last = 40;
    encoded.from = 40;
    encoded.to = encodedTo;
    clip1.from = encodedTo;
    clip1.to = encodedTo + static_cast<std::int64_t>(60 - from1);
    clip1.packets = &packets;
    clip1.first = from1;
    clip1.last = 60;
    clip1.offset = 45;
    return layout;
}

// As a cut's splice at frame `join`: clip 0's first packets copied, then
// clip 1's 45, the sets `sets1` in force at its first (none: not known).
Splice cutOfClips(std::int64_t join = 60, ParameterSets sets1 = {})
{
    static const ClipPackets packets = [] {
        ClipPackets made;  // an IDR picture every 10 of its 105 packets
        for (int i = 0; i < 105; ++i)
            made.idr.push_back(i % 10 == 0);
        return made;
    }();
    Splice layout;
    layout.stretches.resize(2);
    SpliceStretch &clip0 = layout.stretches[0], &clip1 = layout.stretches[1];
    clip0.to = clip0.last = static_cast<size_t>(join);
    clip0.packets = &packets;
    clip1.from = join;
    clip1.to = 105;
    clip1.packets = &packets;
    clip1.first = 60;
    clip1.last = 105;
    clip1.offset = join - 60;
    clip1.sets = std::move(sets1);
    return layout;
}

TEST(SpliceCheck, PassesAWholeFileAndRefusesOneDamagedAroundItsJoins)
{
    ScratchFolder folder;
    // An encoded stretch between two copied ones, one that starts afresh
    // only at its first frame (decoded whole in the window of the join
    // after it), and a cut between two copied ones (whose window ends soon
    // after the join).
    const Splice splices[] = {spliceOfClip(), spliceOfClip(50), cutOfClips()};
    struct Case {
        const char *filter;
        bool passes;
    } const cases[] = {{"", true}, {"noise=amount=20", false}, {"noise=dropamount=4", false}};
    const struct {
        const char *name, *encoder;
        bool decodeTimes;
    } codecs[] = {{"spliced.mp4", "libx264", true}, {"spliced.webm", "libvpx-vp9", false}};
    for (const auto &codec : codecs)
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(codec.name) + " " + c.filter);
            const std::string file = folder / codec.name;
            makeClip(file, c.filter, codec.encoder);
            for (const Splice &splice : splices)
                for (int threads : {1, 4}) {  // frame threads find the same faults
                    const std::string why =
                        checkSplice(file, codec.name, splice, FrameRate{30, 1}, codec.decodeTimes, threads);
                    EXPECT_EQ(why.empty(), c.passes)
                        << splice.stretches.size() << " stretches, " << threads << " threads: " << why;
                }
        }
}

// An encoded stretch whose first picture is not an IDR one (VP9: a key
// frame) could refer to pictures before it, which the packets copied
// between replace: whole frames, wrongly shown. The file's IDR pictures
// are every tenth frame.
TEST(SpliceCheck, RefusesAnEncodedStretchStartingElsewhereThanAtAnIdrPicture)
{
    ScratchFolder folder;
    for (const auto &[name, encoder] : {std::pair<const char *, const char *>{"spliced.mp4", "libx264"},
                                        {"spliced.webm", "libvpx-vp9"}}) {
        SCOPED_TRACE(name);
        const std::string file = folder / name;
        makeClip(file, "", encoder);
        Splice splice = spliceOfClip();
        splice.stretches[0].to = splice.stretches[0].last = 45;
        splice.stretches[1].from = 45;
        EXPECT_EQ(checkSplice(file, name, splice, FrameRate{30, 1}, std::string(name) == "spliced.mp4"),
                  "its encoded stretch from frame 45 starts at no IDR picture");
    }
}

// Frames 0-59 keep three frames for reference, 60-104 one: OpenH264 drops
// the frame still waiting at frame 60's IDR picture, though FFmpeg's
// decoder shows it. The check refuses the smaller buffer itself.
TEST(SpliceCheck, RefusesAFrameBufferThatShrinksAtAJoin)
{
    ScratchFolder folder;
    const std::string part = "ffmpeg -v error -nostdin -y -f lavfi -i \"testsrc2=s=64x48:r=30,trim=end_frame=";
    const std::string made = part + "60\" -c:v libx264 -preset medium -bf 0 -g 10 -pix_fmt yuv420p '" +
                             folder / "a.ts" + "' && " + part +
                             "45\" -c:v libx264 -preset ultrafast -g 10 -pix_fmt yuv420p -output_ts_offset 2 '" +
                             folder / "b.ts" + "' && cat '" + folder / "a.ts" + "' '" + folder / "b.ts" + "' > '" +
                             folder / "joined.ts" + "' && ffmpeg -v error -nostdin -y -i '" + folder / "joined.ts" +
                             "' -c copy '" + folder / "joined.mp4" + "'";
    ASSERT_EQ(std::system(made.c_str()), 0) << made;
    const Splice splice = spliceOfClip(60, 15);  // the second part is clip 1's, copied from its frame 15 on
    EXPECT_EQ(checkSplice(folder / "joined.mp4", "joined.mp4", splice, FrameRate{30, 1}, false),
              "its frame buffer shrinks at frame 60");
}

// The NAL units of an Annex B file, each after a 4-byte start code.
std::vector<std::string> unitsOf(const std::string &path)
{
    std::ifstream input(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    std::vector<std::string> units;
    size_t at = bytes.find(std::string("\0\0\1", 3));
    while (at != std::string::npos) {
        const size_t next = bytes.find(std::string("\0\0\1", 3), at + 3);
        std::string unit = bytes.substr(at + 3, next == std::string::npos ? std::string::npos : next - at - 3);
        while (!unit.empty() && unit.back() == 0)
            unit.pop_back();
        units.push_back(std::string("\0\0\0\1", 4) + unit);
        at = next;
    }
    return units;
}

// As above, but each part's parameter sets numbered apart (0 and 1) and
// all four only in the description and the first packet, as an 'avc1'
// splice carries them: the second part's IDR picture brings no sequence
// set of its own, and the check reads the one its picture set names.
TEST(SpliceCheck, RefusesAFrameBufferThatShrinksAtAJoinWhereOnlyTheDescriptionHoldsTheSets)
{
    ScratchFolder folder;
    const std::string part = "ffmpeg -v error -nostdin -y -f lavfi -i \"testsrc2=s=64x48:r=30,trim=end_frame=";
    const std::string made =
        part + "60\" -c:v libx264 -preset medium -bf 0 -g 10 -pix_fmt yuv420p -f h264 '" + folder / "a.h264" +
        "' && " + part + "45\" -c:v libx264 -preset ultrafast -g 10 -x264-params sps-id=1 -pix_fmt yuv420p -f h264 '" +
        folder / "b.h264" + "'";
    ASSERT_EQ(std::system(made.c_str()), 0) << made;
    std::string sets, pictures;
    for (const char *name : {"a.h264", "b.h264"})
        for (const std::string &unit : unitsOf(folder / name)) {
            const int type = unit[4] & 0x1f;
            if (type == 7 || type == 8) {
                if (sets.find(unit) == std::string::npos)
                    sets += unit;
            } else {
                pictures += unit;
            }
        }
    std::ofstream(folder / "joined.h264", std::ios::binary) << sets + pictures;
    const std::string muxed = "ffmpeg -v error -nostdin -y -fflags +genpts -r 30 -i '" + folder / "joined.h264" +
                              "' -c copy '" + folder / "joined.mp4" + "'";
    ASSERT_EQ(std::system(muxed.c_str()), 0) << muxed;
    const Splice splice = spliceOfClip(60, 15);
    EXPECT_EQ(checkSplice(folder / "joined.mp4", "joined.mp4", splice, FrameRate{30, 1}, false),
              "its frame buffer shrinks at frame 60");
}

// The parameter sets of an Annex B file, as a clip's scan finds them.
ParameterSets setsOf(const std::string &path)
{
    ParameterSets sets(*nalCodecOf(AV_CODEC_ID_H264));
    for (const std::string &unit : unitsOf(path))
        sets.take(reinterpret_cast<const uint8_t *>(unit.data()) + 4, unit.size() - 4);
    return sets;
}

// A cut between two copied clips is decoded only up to the later clip's
// first frames: from there on its packets decode as they do in the clip
// provided the sets in force are its own. Clip 0 numbers its sets 0,
// clip 1 (from frame 60) 1, all four only in the description and the
// first packet, as an 'avc1' splice carries them; the later stretch is
// said to start with the sets of one encoder or another.
TEST(SpliceCheck, RefusesACutBetweenCopiedClipsWhereTheLaterStartsWithOtherSetsThanItsOwn)
{
    ScratchFolder folder;
    auto encode = [&](const char *name, int frames, const char *preset, int id) {
        return "ffmpeg -v error -nostdin -y -f lavfi -i \"testsrc2=s=64x48:r=30,trim=end_frame=" +
               std::to_string(frames) + "\" -c:v libx264 -preset " + preset + " -g 10 -x264-params sps-id=" +
               std::to_string(id) + " -pix_fmt yuv420p -f h264 '" + folder / name + "'";
    };
    const std::string made = encode("a.h264", 60, "ultrafast", 0) + " && " + encode("b.h264", 45, "ultrafast", 1) +
                             " && " + encode("other.h264", 45, "medium", 1) + " && " +
                             encode("apart.h264", 45, "ultrafast", 2);
    ASSERT_EQ(std::system(made.c_str()), 0) << made;
    std::string sets, pictures;
    for (const char *name : {"a.h264", "b.h264"})
        for (const std::string &unit : unitsOf(folder / name)) {
            const int type = unit[4] & 0x1f;
            if (type == 7 || type == 8) {
                if (sets.find(unit) == std::string::npos)
                    sets += unit;
            } else {
                pictures += unit;
            }
        }
    std::ofstream(folder / "joined.h264", std::ios::binary) << sets + pictures;
    const std::string muxed = "ffmpeg -v error -nostdin -y -fflags +genpts -r 30 -i '" + folder / "joined.h264" +
                              "' -c copy '" + folder / "joined.mp4" + "'";
    ASSERT_EQ(std::system(muxed.c_str()), 0) << muxed;
    const struct {
        const char *clip;
        std::int64_t join;
        std::string why;
    } cases[] = {
        {"b.h264", 60, ""},
        {"other.h264", 60, "its copied stretch from frame 60 starts with other parameter sets than its clip"},
        {"apart.h264", 60, "its copied stretch from frame 60 lacks a parameter set"},
        {"b.h264", 55, "its copied stretch from frame 55 starts at no IDR picture"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.clip) + " from frame " + std::to_string(c.join));
        EXPECT_EQ(checkSplice(folder / "joined.mp4", "joined.mp4", cutOfClips(c.join, setsOf(folder / c.clip)),
                              FrameRate{30, 1}, false),
                  c.why);
    }
}

}  // namespace
