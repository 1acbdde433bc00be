// --smart over H.265 clips, as phones record them: the packets outside the
// encoded stretch are the clips' own (a later clip's slices naming its
// parameter sets by other ids where they clash with an earlier one's), every
// set sits in the description (MP4's 'hvc1') where the sets can be told
// apart, else they come in the stream before each copied stretch ('hev1'),
// and the output plays as one stream in every decoder, showing every frame.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/media_files.h"
#include "numbered_clips.h"
#include "run_tool.h"
#include "spliced_files.h"

namespace {

// x265 with an IDR picture every 10 frames, whose leading pictures need
// nothing before it; `more` adds x265 options.
NumberedClip hevcClip(int id, const std::string &preset, const std::string &more = "")
{
    return NumberedClip{64, 48, "30", "2", id,
                        {"-c:v", "libx265", "-preset", preset, "-x265-params",
                         "keyint=10:min-keyint=10:open-gop=0:log-level=none" + more}};
}

// The hash of each video packet in Annex B form, its parameter sets,
// delimiters and SEI left out: a copied packet is the clip's own but for
// the sets carried in front of its IDR picture.
std::vector<std::string> packetHashes(const std::string &file, const std::string &dir)
{
    const ToolRun run =
        runProgram("ffmpeg", {"-v", "error", "-i", file, "-map", "0:v", "-c", "copy", "-bsf:v",
                              "hevc_mp4toannexb,filter_units=remove_types=32|33|34|35|39", "-f", "framemd5", "-"},
                   dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::istringstream lines(run.out);
    std::vector<std::string> hashes;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        // stream, dts, pts, duration, size, hash, then any side data
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 6 && std::getline(fields, field, ','); ++i) {
        }
        hashes.push_back(field);
    }
    return hashes;
}

// A join of two 60-frame clips with a 0.5 s transition, in decode order:
// clip 0's first 40 packets, 25 encoded, clip 1's from its 20th (decode
// and show order agree at an IDR picture).
void expectClipsPacketsAround(const std::vector<std::string> &out, const std::vector<std::string> &a,
                              const std::vector<std::string> &b)
{
    ASSERT_EQ(out.size(), 105u);
    for (size_t i = 0; i < 40; ++i)
        EXPECT_EQ(out[i], a[i]) << "packet " << i;
    for (size_t m = 20; m < 60; ++m)
        EXPECT_EQ(out[45 + m], b[m]) << "packet " << 45 + m;
}

// The same join, `clip1`'s slices perhaps naming its sets by other ids:
// clip 0's packets as they are, clip 1's pictures decoded the very same.
void expectClipsCopiedAround(const std::string &output, const std::string &clip0, const std::string &clip1,
                             const TempDir &dir)
{
    const std::vector<std::string> out = packetHashes(output, dir.path()), a = packetHashes(clip0, dir.path());
    ASSERT_EQ(out.size(), 105u);
    for (size_t i = 0; i < 40; ++i)
        EXPECT_EQ(out[i], a[i]) << "packet " << i;
    const Decoded shown = decodeFile(dir / output, false, true), own = decodeFile(dir / clip1, false, true);
    ASSERT_EQ(shown.planes.size(), 105u);
    ASSERT_EQ(own.planes.size(), 60u);
    for (size_t m = 20; m < 60; ++m)
        EXPECT_TRUE(shown.planes[45 + m] == own.planes[m]) << "frame " << 45 + m;
}

// `in`, an Annex B H.265 stream, with each parameter set only where it
// changes: as a recorder that sends them once writes it.
void keepChangedParameterSets(const std::string &in, const std::string &out)
{
    std::string kept, last[3];
    for (const std::string &unit : annexBUnits(in)) {
        const int type = (static_cast<uint8_t>(unit[3]) >> 1) & 0x3f;
        if (type >= 32 && type <= 34) {
            if (unit == last[type - 32])
                continue;
            last[type - 32] = unit;
        }
        kept += unit;
    }
    std::ofstream(out, std::ios::binary) << kept;
}

// What a file says of its H.265 parameter sets: the units its description
// (hvcC, Matroska's CodecPrivate) lists, and how many come in its packets.
struct StreamSets {
    std::vector<std::string> described;
    size_t inBand = 0;
    bool read = false;
};
StreamSets streamSets(const std::string &path)
{
    StreamSets sets;
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return sets;
    const AVCodecParameters *par = format->streams[0]->codecpar;
    const uint8_t *d = par->extradata;
    const size_t size = static_cast<size_t>(par->extradata_size);
    if (size > 23 && d[0] == 1) {
        size_t at = 23;
        sets.read = true;
        for (unsigned a = 0; a < d[22] && at + 3 <= size; ++a) {
            const unsigned count = (d[at + 1] << 8) | d[at + 2];
            at += 3;
            for (unsigned k = 0; k < count && at + 2 <= size; ++k) {
                const size_t length = (d[at] << 8) | d[at + 1];
                sets.described.emplace_back(reinterpret_cast<const char *>(d + at + 2), length);
                at += 2 + length;
            }
        }
    }
    AVPacket *packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        for (size_t at = 0; packet->stream_index == 0 && at + 5 <= static_cast<size_t>(packet->size);) {
            const size_t length = (size_t(packet->data[at]) << 24) | (packet->data[at + 1] << 16) |
                                  (packet->data[at + 2] << 8) | packet->data[at + 3];
            const int type = (packet->data[at + 4] >> 1) & 0x3f;
            sets.inBand += type >= 32 && type <= 34;
            at += 4 + length;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return sets;
}

class SmartHevcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeNumberedClip(dir / "a.mp4", hevcClip(0, "fast"));
        makeNumberedClip(dir / "b.mp4", hevcClip(1, "ultrafast"));
    }

    TempDir dir;
};

// The transition is output frames 45 to 60 of 105. Clip 0's last IDR
// picture before it is its frame 40, clip 1's first after it its frame 20
// (output frame 65): those between are encoded, the rest copied. With
// --smart and no --codec, two H.265 clips make an H.265 output.
TEST_F(SmartHevcTest, PacketsOutsideTheEncodedStretchAreTheClipsOwn)
{
    const ToolRun full = runTool({"a.mp4", "b.mp4", "-o", "full.mp4", "--duration", "0.5"}, dir.path());
    ASSERT_EQ(full.exitCode, 0) << full.err;
    EXPECT_EQ(probedVideo("full.mp4", "stream=codec_name", dir.path()), "codec_name=h264\n");  // without --smart
    const std::vector<std::string> inFull = ffmpegFrames("full.mp4", dir.path());
    const std::vector<std::string> a = packetHashes("a.mp4", dir.path()), b = packetHashes("b.mp4", dir.path());
    ASSERT_EQ(a.size(), 60u);
    ASSERT_EQ(b.size(), 60u);
    for (const char *output : {"smart.mp4", "smart.mkv", "smart.mov"}) {
        SCOPED_TRACE(output);
        const ToolRun run = runTool({"a.mp4", "b.mp4", "-o", output, "--duration", "0.5", "--smart"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");  // the splice check passed: nothing was rendered again
        const bool mkv = std::string(output) == "smart.mkv";
        EXPECT_EQ(probedVideo(output, "stream=codec_name,codec_tag_string", dir.path()),
                  std::string("codec_name=hevc\ncodec_tag_string=") + (mkv ? "[0][0][0][0]" : "hvc1") + "\n")
            << "clip 1's sets given other ids: every set in the description";
        expectClipsCopiedAround(output, "a.mp4", "b.mp4", dir);
        expectEveryDecoderShowsEveryFrame(output, dir.path(), 105, kAvdecH265);
        expectCloseTo(ffmpegFrames(output, dir.path()), inFull);
    }
}

// Two clips encoded alike share their parameter sets, and the encoded
// stretch's (x265 gives every set id 0) are given other ids with its
// slices: every set sits in the description and none in the stream, as
// MP4's 'hvc1' asks, which Apple's players take. The copied packets are
// the clips' own and every decoder plays the file whole.
TEST_F(SmartHevcTest, ClipsEncodedAlikeAreSplicedWithEverySetInTheDescription)
{
    makeNumberedClip(dir / "c.mp4", hevcClip(1, "fast"));
    const std::vector<std::string> a = packetHashes("a.mp4", dir.path()), c = packetHashes("c.mp4", dir.path());
    const ToolRun full = runTool({"a.mp4", "c.mp4", "-o", "full.mp4", "--duration", "0.5"}, dir.path());
    ASSERT_EQ(full.exitCode, 0) << full.err;
    const std::vector<std::string> inFull = ffmpegFrames("full.mp4", dir.path());
    for (const char *output : {"smart.mp4", "smart.mov", "smart.mkv"}) {
        SCOPED_TRACE(output);
        const ToolRun run = runTool({"a.mp4", "c.mp4", "-o", output, "--duration", "0.5", "--smart"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const bool mkv = std::string(output) == "smart.mkv";
        EXPECT_EQ(probedVideo(output, "stream=codec_name,codec_tag_string", dir.path()),
                  std::string("codec_name=hevc\ncodec_tag_string=") + (mkv ? "[0][0][0][0]" : "hvc1") + "\n");
        const StreamSets sets = streamSets(dir / output);
        ASSERT_TRUE(sets.read) << "an hvcC";
        EXPECT_EQ(sets.inBand, 0u) << "no set in the stream";
        // The clips' video, sequence and picture set, and the stretch's.
        ASSERT_EQ(sets.described.size(), 6u);
        for (int type : {32, 33, 34})
            EXPECT_EQ(std::count_if(sets.described.begin(), sets.described.end(),
                                    [&](const std::string &unit) {
                                        return ((static_cast<uint8_t>(unit[0]) >> 1) & 0x3f) == type;
                                    }),
                      2)
                << "two sets of type " << type;
        const ToolRun strict =
            runProgram("ffmpeg", {"-v", "error", "-xerror", "-i", output, "-f", "null", "-"}, dir.path());
        EXPECT_EQ(strict.exitCode, 0) << strict.err;
        EXPECT_EQ(strict.err, "");
        expectClipsPacketsAround(packetHashes(output, dir.path()), a, c);
        expectEveryDecoderShowsEveryFrame(output, dir.path(), 105, kAvdecH265);
        expectCloseTo(ffmpegFrames(output, dir.path()), inFull);
    }
}

// The description (hvcC, Matroska's CodecPrivate) names the highest level
// of the stretches: clip 1 is tagged level 3.1 (its frames are no larger),
// clip 0 and the stretch level 1; GStreamer's caps come from it alone.
TEST_F(SmartHevcTest, TheDescriptionNamesTheHighestLevel)
{
    makeNumberedClip(dir / "b31.mp4", hevcClip(1, "ultrafast", ":level-idc=31"));
    for (const char *output : {"smart.mp4", "smart.mkv"}) {
        SCOPED_TRACE(output);
        const ToolRun run = runTool({"a.mp4", "b31.mp4", "-o", output, "--duration", "0.5", "--smart"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const char *demuxer = std::string(output) == "smart.mkv" ? "matroskademux" : "qtdemux";
        const ToolRun caps = runProgram(
            "gst-launch-1.0", {"-v", "filesrc", std::string("location=") + output, "!", demuxer, "!", "fakesink"},
            dir.path());
        ASSERT_EQ(caps.exitCode, 0) << caps.err;
        EXPECT_NE(caps.out.find("level=(string)3.1"), std::string::npos) << caps.out;
        EXPECT_NE(caps.out.find("profile=(string)main"), std::string::npos) << caps.out;
        expectEveryDecoderShowsEveryFrame(output, dir.path(), 105, kAvdecH265);
    }
}

// A recording whose parameter sets change mid-stream, each sent once where
// it changes: two encodings of different settings one after the other in
// MPEG-TS (without B-frames, so that its frames get their times from
// their order). As clip 1 its copied stretch starts (frame 25) in the
// second, whose sets came in the encoded stretch (frame 15): they are
// carried in front of it again. As clip 0 the change comes among its
// copied packets.
TEST_F(SmartHevcTest, AClipWhoseParameterSetsChangeDecodesWhole)
{
    // Access unit delimiters keep the TS muxer from adding sets of its own.
    NumberedClip first = hevcClip(1, "ultrafast", ":bframes=0:aud=1"),
                 second = hevcClip(1, "ultrafast", ":bframes=0:aud=1:ctu=16:constrained-intra=1:tskip=1");
    first.seconds = "0.5";
    second.seconds = "1.5";
    first.encode.insert(first.encode.end(), {"-f", "hevc"});
    second.encode.insert(second.encode.end(), {"-f", "hevc"});
    makeNumberedClip(dir / "first.hevc", first);
    makeNumberedClip(dir / "second.hevc", second);
    {
        std::ofstream joined(dir / "joined.hevc", std::ios::binary);
        for (const char *part : {"first.hevc", "second.hevc"})
            joined << std::ifstream(dir / part, std::ios::binary).rdbuf();
    }
    keepChangedParameterSets(dir / "joined.hevc", dir / "once.hevc");
    runFfmpeg({"-fflags", "+genpts", "-r", "30", "-i", "once.hevc", "-c", "copy", "changing.ts"}, dir.path());
    ASSERT_EQ(decodeFile(dir / "changing.ts", false, true).planes.size(), 60u);  // whole by itself
    // A clip 0 that holds back no frames either, so that clip 1's stretch
    // is not encoded to fit the buffers.
    makeNumberedClip(dir / "flat.mp4", hevcClip(0, "ultrafast", ":bframes=0"));
    struct Case {
        const char *clip0, *clip1;
        size_t copied0, from1;  // clip 0's packets copied, clip 1's first copied
        // Two of clip 0's own sets share an id among its copied packets:
        // they travel in the stream, which MP4 tags 'hev1', with a warning.
        bool inBand;
    };
    for (const Case &c : {Case{"flat.mp4", "changing.ts", 40, 25, false}, Case{"changing.ts", "b.mp4", 40, 20, true}}) {
        SCOPED_TRACE(c.clip1);
        const std::vector<std::string> a = packetHashes(c.clip0, dir.path()), b = packetHashes(c.clip1, dir.path());
        ASSERT_EQ(a.size(), 60u);
        ASSERT_EQ(b.size(), 60u);
        // Wrong sets can decode without an error into wrong pictures: the
        // copied frames must be the clips' own as decoded.
        const Decoded shown0 = decodeFile(dir / c.clip0, false, true), shown1 = decodeFile(dir / c.clip1, false, true);
        for (const char *output : {"smart.mp4", "smart.mkv"}) {
            SCOPED_TRACE(output);
            const ToolRun run =
                runTool({c.clip0, c.clip1, "-o", output, "--duration", "0.5", "--smart", "-y"}, dir.path());
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const bool mp4 = std::string(output) == "smart.mp4";
            EXPECT_EQ(run.err, c.inBand && mp4 ? "lorvantessima-render: warning: smart.mp4: --smart tags the video "
                                                 "hev1, which some players refuse (the clips give different "
                                                 "parameter sets one id)\n"
                                               : "");
            if (mp4) {
                EXPECT_EQ(probedVideo(output, "stream=codec_tag_string", dir.path()),
                          std::string("codec_tag_string=") + (c.inBand ? "hev1" : "hvc1") + "\n");
            }
            const Decoded out = decodeFile(dir / output, false, true);  // fails at a decoding error
            ASSERT_EQ(out.planes.size(), 105u);
            for (size_t i = 0; i < c.copied0; ++i)
                EXPECT_TRUE(out.planes[i] == shown0.planes[i]) << "frame " << i;
            for (size_t m = c.from1; m < 60; ++m)
                EXPECT_TRUE(out.planes[45 + m] == shown1.planes[m]) << "frame " << 45 + m;
            const std::vector<std::string> packets = packetHashes(output, dir.path());
            ASSERT_EQ(packets.size(), 105u);
            // (Clip 1's slices may name its sets by other ids: its frames
            // are compared above.)
            for (size_t i = 0; i < c.copied0; ++i)
                EXPECT_EQ(packets[i], a[i]) << "packet " << i;
            expectEveryDecoderShowsEveryFrame(output, dir.path(), 105, kAvdecH265);
        }
    }
}

// Clip 0 holds two frames back for its B-frames, clip 1 none and buffers
// fewer: no decoder may meet a smaller buffer at a join with frames still
// waiting, so the shorter copied stretch, clip 0's, is encoded too, and the
// decode times rise one frame a packet across the join.
TEST_F(SmartHevcTest, TheFrameBuffersFitAcrossTheJoins)
{
    makeNumberedClip(dir / "flat.mp4", hevcClip(1, "ultrafast", ":bframes=0"));
    const ToolRun run = runTool({"a.mp4", "flat.mp4", "-o", "smart.mp4", "--duration", "0.5", "--smart"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<long> dts = decodeTimes("smart.mp4", dir.path());
    ASSERT_EQ(dts.size(), 105u);
    for (size_t i = 1; i < dts.size(); ++i)
        EXPECT_EQ(dts[i] - dts[i - 1], dts[1] - dts[0]) << "packet " << i;
    const std::vector<std::string> flat = packetHashes("flat.mp4", dir.path()),
                                   out = packetHashes("smart.mp4", dir.path());
    ASSERT_EQ(out.size(), 105u);
    for (size_t m = 20; m < 60; ++m)
        EXPECT_EQ(out[45 + m], flat[m]) << "packet " << 45 + m;
    expectEveryDecoderShowsEveryFrame("smart.mp4", dir.path(), 105, kAvdecH265);
}

// x265's open groups of pictures start with clean random access pictures
// whose leading pictures need frames before them: such a clip is copied
// only from an IDR picture, its first, so as clip 1 it is encoded whole
// and as clip 0 not copied; the other clip is copied all the same.
TEST_F(SmartHevcTest, OpenGroupsOfPicturesAreCopiedOnlyFromAnIdrPicture)
{
    makeNumberedClip(dir / "open.mp4", NumberedClip{64, 48, "30", "2", 1,
                                                    {"-c:v", "libx265", "-preset", "fast", "-x265-params",
                                                     "keyint=10:min-keyint=10:open-gop=1:log-level=none"}});
    struct Case {
        const char *clip0, *clip1;
        size_t copied0, from1;  // as in the packets of clip 0 and clip 1; 0 and 60 for none
    };
    for (const Case &c : {Case{"a.mp4", "open.mp4", 40, 60}, Case{"open.mp4", "b.mp4", 0, 20}}) {
        SCOPED_TRACE(c.clip0);
        const ToolRun run =
            runTool({c.clip0, c.clip1, "-o", "smart.mp4", "--duration", "0.5", "--smart", "-y"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const std::vector<std::string> a = packetHashes(c.clip0, dir.path()), b = packetHashes(c.clip1, dir.path()),
                                       out = packetHashes("smart.mp4", dir.path());
        ASSERT_EQ(out.size(), 105u);
        for (size_t i = 0; i < 40; ++i)
            EXPECT_EQ(out[i] == a[i], i < c.copied0) << "packet " << i;
        for (size_t m = 20; m < 60; ++m)
            EXPECT_EQ(out[45 + m] == b[m], m >= c.from1) << "packet " << 45 + m;
        expectEveryDecoderShowsEveryFrame("smart.mp4", dir.path(), 105, kAvdecH265);
    }
}

// A phone's portrait clips: stored 64x48, tagged a quarter turn, their
// sample entries 'hvc1' as a phone writes them. The output is stored as
// they are, carries their tag and shows what a render in full shows.
TEST_F(SmartHevcTest, ClipsTurnedAlikeAreCopiedAndKeepTheirTurn)
{
    for (const std::string clip : {"a.mp4", "b.mp4"})
        runFfmpeg({"-i", clip, "-c", "copy", "-tag:v", "hvc1", "-metadata:s:v:0", "rotate=90", "turned-" + clip},
                  dir.path());
    const ToolRun full =
        runTool({"turned-a.mp4", "turned-b.mp4", "-o", "full.mp4", "--duration", "0.5", "--codec", "hevc"},
                dir.path());
    ASSERT_EQ(full.exitCode, 0) << full.err;
    const std::vector<std::string> inFull = ffmpegFrames("full.mp4", dir.path());
    for (const char *output : {"smart.mp4", "smart.mov"}) {
        SCOPED_TRACE(output);
        const ToolRun run = runTool({"turned-a.mp4", "turned-b.mp4", "-o", output, "--duration", "0.5", "--smart"},
                                    dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(probedVideo(output, "stream=width,height:stream_side_data=rotation", dir.path()),
                  "width=64\nheight=48\nrotation=90\n");
        expectClipsCopiedAround(output, "turned-a.mp4", "turned-b.mp4", dir);
        expectCloseTo(ffmpegFrames(output, dir.path()), inFull);
    }
}

// Where the codecs differ the line says so, and the render is in full.
TEST_F(SmartHevcTest, ClipsOfAnotherCodecThanTheOutputAreRenderedInFull)
{
    makeNumberedClip(dir / "h264.mp4", {64, 48, "30", "2", 1, {"-c:v", "libx264", "-preset", "ultrafast", "-g", "10"}});
    struct Case {
        std::vector<std::string> args;
        const char *why;
        const char *codec;
    };
    const Case cases[] = {
        {{"a.mp4", "b.mp4", "-o", "v.mp4", "--codec", "h264"}, "a.mp4: it is hevc, not H.264", "h264"},
        {{"a.mp4", "h264.mp4", "-o", "v.mp4"}, "a.mp4: it is hevc, not H.264", "h264"},
        {{"h264.mp4", "b.mp4", "-o", "v.mkv", "--codec", "hevc"}, "h264.mp4: it is h264, not H.265", "hevc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--duration", "0.5", "--smart"});
        const ToolRun run = runTool(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "lorvantessima-render: warning: " + c.args[3] + ": --smart copies nothing (" + c.why +
                               "): rendering in full\n");
        EXPECT_EQ(probedVideo(c.args[3], "stream=codec_name", dir.path()), std::string("codec_name=") + c.codec + "\n");
        std::filesystem::remove(dir / c.args[3]);
    }
}

}  // namespace
