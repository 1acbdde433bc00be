// --smart: the packets outside the encoded stretch are the clips' own, the
// output plays as one stream, and where nothing can be copied the tool
// says why in one line and renders in full.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "support/media_files.h"
#include "numbered_clips.h"
#include "run_tool.h"
#include "spliced_files.h"

namespace {

// `in`, an Annex B stream, with its parameter sets only before its first
// picture: as a recorder that sends them once writes it.
void keepParameterSetsOnce(const std::string &in, const std::string &out)
{
    std::string kept;
    bool pictureSeen = false;
    for (const std::string &unit : annexBUnits(in)) {
        const int type = unit[3] & 0x1f;
        pictureSeen = pictureSeen || type == 1 || type == 5;
        if (!(pictureSeen && (type == 7 || type == 8)))
            kept += unit;
    }
    std::ofstream(out, std::ios::binary) << kept;
}

// The NAL units of each video packet of `file`, by the names FFmpeg's
// header tracer gives them ("Access Unit Delimiter", "Slice Header" ...).
std::vector<std::vector<std::string>> unitsOfEachPacket(const std::string &file, const std::string &dir)
{
    const ToolRun run = runProgram(
        "ffmpeg", {"-v", "info", "-i", file, "-map", "0:v", "-c", "copy", "-bsf:v", "trace_headers", "-f", "null", "-"},
        dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::vector<std::string>> packets;
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("[trace_headers @ ");
        const size_t close = at == std::string::npos ? at : line.find("] ", at);
        if (close == std::string::npos)
            continue;
        const std::string text = line.substr(close + 2);
        if (text.rfind("Packet: ", 0) == 0)
            packets.emplace_back();
        else if (!packets.empty() && !text.empty() && std::isupper(static_cast<unsigned char>(text[0])))
            packets.back().push_back(text);
    }
    return packets;
}

// `in`, an MP4 whose edit list shows its whole track, with the edit list
// ending at three quarters of it: the last packets are left out.
void shortenEditList(const std::string &in, const std::string &out)
{
    std::ifstream input(in, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    const size_t at = bytes.find("elst");
    ASSERT_NE(at, std::string::npos) << in << " has no edit list";
    ASSERT_EQ(bytes[at + 4], 0) << "a version 0 edit list";
    // version and flags, the entry count, then the first segment's duration
    const size_t field = at + 12;
    uint32_t duration = 0;
    for (size_t i = 0; i < 4; ++i)
        duration = (duration << 8) | static_cast<uint8_t>(bytes[field + i]);
    duration = duration * 3 / 4;
    for (size_t i = 0; i < 4; ++i)
        bytes[field + i] = static_cast<char>(duration >> (24 - 8 * i));
    std::ofstream(out, std::ios::binary) << bytes;
}

class SmartRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A key frame every 10 frames; clip 0 without B-frames, clip 1
        // with them, so that the decode times of the stretches differ.
        // Their parameter sets differ and are numbered apart (clip 1's 1),
        // as a description that lists every set needs.
        makeNumberedClip(dir / "a.mp4", {64, 48, "30", "2", 0, {"-c:v", "libx264", "-preset", "ultrafast", "-g", "10"}});
        makeNumberedClip(dir / "b.mp4", {64, 48, "30", "2", 1,
                                         {"-c:v", "libx264", "-preset", "fast", "-g", "10", "-x264-params", "sps-id=1"}});
    }

    TempDir dir;
};

TEST_F(SmartRenderTest, FramesOutsideTheEncodedStretchAreTheClipsOwn)
{
    const Decoded a = decodeFile(dir / "a.mp4", false, true), b = decodeFile(dir / "b.mp4", false, true);
    ASSERT_EQ(a.planes.size(), 60u);
    const ToolRun full = runTool({"a.mp4", "b.mp4", "-o", "full.mp4", "--duration", "0.5"}, dir.path());
    ASSERT_EQ(full.exitCode, 0) << full.err;
    const long frames = countedFrames("full.mp4", dir.path());
    EXPECT_EQ(frames, 45 + 16 + 44);
    // A render in full changes them: the comparisons below tell a copy.
    const Decoded encoded = decodeFile(dir / "full.mp4", false, true);
    ASSERT_EQ(encoded.planes.size(), static_cast<size_t>(frames));
    EXPECT_GT(std::count_if(a.planes.begin(), a.planes.begin() + 40,
                            [&, i = 0](const std::vector<uint8_t> &p) mutable { return p != encoded.planes[i++]; }),
              30);
    for (const char *output : {"smart.mp4", "smart.mkv", "smart.mov"}) {
        SCOPED_TRACE(output);
        const ToolRun run = runTool({"a.mp4", "b.mp4", "-o", output, "--duration", "0.5", "--smart"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(countedFrames(output, dir.path()), frames);
        // The transition is output frames 45 to 60. Clip 0's last key frame
        // before it is its frame 40, clip 1's first after it its frame 20
        // (output frame 65): those between are encoded, the rest copied.
        const Decoded out = decodeFile(dir / output, false, true);  // fails at a decoding error
        ASSERT_EQ(out.planes.size(), static_cast<size_t>(frames));
        for (size_t i = 0; i < 40; ++i)
            EXPECT_TRUE(out.planes[i] == a.planes[i]) << "frame " << i;
        for (size_t m = 20; m < 60; ++m)
            EXPECT_TRUE(out.planes[45 + m] == b.planes[m]) << "frame " << 45 + m;
        const StreamFacts facts = streamFacts(dir / output);
        EXPECT_EQ(facts.rateNum * 1, 30 * facts.rateDen);
        expectEveryDecoderShowsEveryFrame(output, dir.path(), static_cast<size_t>(frames), kOpenH264);
    }
}

// Clip 0 holds frames back for its B-frames and keeps two for reference,
// clip 1 (a screen recording) neither: decode times rise one frame a packet
// across the joins, so that a player placing frames by them shows each in
// its place, and no decoder meets a smaller frame buffer at a join with
// frames still waiting in it (the shorter copied stretch, clip 0's, is
// encoded too). Clip 1's packets are still copied.
TEST_F(SmartRenderTest, DecodeTimesRiseOneFrameAPacketAcrossTheJoins)
{
    makeNumberedClip(dir / "b-frames.mp4", {64, 48, "30", "2", 0, {"-c:v", "libx264", "-preset", "fast", "-g", "10"}});
    const ToolRun run = runTool({"b-frames.mp4", "a.mp4", "-o", "smart.mp4", "--duration", "0.5", "--smart"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<long> dts = decodeTimes("smart.mp4", dir.path());
    ASSERT_EQ(dts.size(), 105u);
    for (size_t i = 1; i < dts.size(); ++i)
        EXPECT_EQ(dts[i] - dts[i - 1], dts[1] - dts[0]) << "packet " << i;
    expectEveryDecoderShowsEveryFrame("smart.mp4", dir.path(), 105, kOpenH264);
    const Decoded a = decodeFile(dir / "a.mp4", false, true), out = decodeFile(dir / "smart.mp4", false, true);
    ASSERT_EQ(out.planes.size(), 105u);
    for (size_t m = 20; m < 60; ++m)
        EXPECT_TRUE(out.planes[45 + m] == a.planes[m]) << "frame " << 45 + m;
}

// A phone's portrait clips: stored 64x48, each tagged a quarter turn, shown
// 48x64. Their join is spliced like any other: the output is stored as the
// clips are, carries their tag, and shows what a render in full shows.
TEST_F(SmartRenderTest, ClipsTurnedAlikeAreCopiedAndTheOutputKeepsTheirTurn)
{
    for (const std::string clip : {"a.mp4", "b.mp4"})
        runFfmpeg({"-i", clip, "-c", "copy", "-metadata:s:v:0", "rotate=90", "turned-" + clip}, dir.path());
    const ToolRun full = runTool({"turned-a.mp4", "turned-b.mp4", "-o", "full.mp4", "--duration", "0.5"}, dir.path());
    ASSERT_EQ(full.exitCode, 0) << full.err;
    const std::vector<std::string> shownInFull =
        ffmpegFrames("full.mp4", dir.path());
    ASSERT_EQ(shownInFull.size(), 105u);
    const Decoded a = decodeFile(dir / "turned-a.mp4", false, true), b = decodeFile(dir / "turned-b.mp4", false, true);
    for (const char *output : {"smart.mp4", "smart.mov"}) {
        SCOPED_TRACE(output);
        const ToolRun run = runTool({"turned-a.mp4", "turned-b.mp4", "-o", output, "--duration", "0.5", "--smart"},
                                    dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // Stored as the clips are, their packets copied outside frames 40 to 65.
        const Decoded out = decodeFile(dir / output, false, true);
        ASSERT_EQ(out.planes.size(), 105u);
        for (size_t i = 0; i < 40; ++i)
            EXPECT_TRUE(out.planes[i] == a.planes[i]) << "frame " << i;
        for (size_t m = 20; m < 60; ++m)
            EXPECT_TRUE(out.planes[45 + m] == b.planes[m]) << "frame " << 45 + m;
        EXPECT_EQ(probedVideo(output, "stream=width,height:stream_side_data=rotation", dir.path()),
                  "width=64\nheight=48\nrotation=90\n");
        // Shown upright, each frame is the render in full's but for the
        // encoders' loss; a frame on its side or out of place is far off.
        const std::vector<std::string> shown = ffmpegFrames(output, dir.path());
        expectCloseTo(shown, shownInFull);
        expectEveryDecoderShowsEveryFrame(output, dir.path(), 105, kOpenH264);
    }
    // Matroska's writer drops the tag: rendered in full, upright.
    const ToolRun mkv = runTool({"turned-a.mp4", "turned-b.mp4", "-o", "v.mkv", "--duration", "0.5", "--smart"},
                                dir.path());
    ASSERT_EQ(mkv.exitCode, 0) << mkv.err;
    EXPECT_EQ(mkv.err, "lorvantessima-render: warning: v.mkv: --smart copies nothing (the clips are turned by a tag, "
                       "which only an .mp4 or .mov output carries): rendering in full\n");
}

TEST_F(SmartRenderTest, WhereNothingCanBeCopiedItSaysWhyAndRendersInFull)
{
    makeNumberedClip(dir / "wide.mp4", {96, 48, "30", "2", 1});
    makeNumberedClip(dir / "b.webm", {64, 48, "30", "2", 1, {"-c:v", "libvpx-vp9", "-deadline", "realtime"}});
    // A phone's portrait clip: stored 48x64, tagged a quarter turn, shown 64x48.
    makeNumberedClip(dir / "stored.mp4", {48, 64, "30", "2", 1, {"-c:v", "libx264", "-preset", "ultrafast", "-g", "10"}});
    runFfmpeg({"-i", "stored.mp4", "-c", "copy", "-metadata:s:v:0", "rotate=90", "turned.mp4"}, dir.path());
    shortenEditList(dir / "b.mp4", dir / "short.mp4");
    struct Case {
        std::vector<std::string> args;
        const char *why;
        long frames;
    };
    const Case cases[] = {
        {{"a.mp4", "b.webm", "-o", "v.mp4"}, "b.webm: it is vp9, not H.264", 45 + 16 + 44},
        {{"a.mp4", "wide.mp4", "-o", "v.mp4", "--size", "96x48"}, "a.mp4: it is 64x48, the output 96x48", 105},
        {{"a.mp4", "turned.mp4", "-o", "v.mp4"}, "turned.mp4: it is turned a quarter or half turn by a tag", 105},
        {{"a.mp4", "short.mp4", "-o", "v.mp4"}, "short.mp4: its edit list ends before its last frames", 90},
        {{"a.mp4", "b.mp4", "-o", "v.mp4", "--fps", "25"}, "a.mp4: its frame rate is not the output's 25", 88},
        {{"a.mp4", "b.mp4", "-o", "v.webm"}, "a.mp4: it is h264, not VP9", 105},
        {{"a.mp4", "b.mp4", "-o", "v.mkv", "--codec", "vp9"}, "a.mp4: it is h264, not VP9", 105},
        {{"b.webm", "b.webm", "-o", "v.mp4", "--codec", "vp9"}, "the output is not an .mkv or .webm video, as VP9 needs",
         45 + 16 + 44},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--duration", "0.5", "--smart"});
        const ToolRun run = runTool(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "lorvantessima-render: warning: " + c.args[3] + ": --smart copies nothing (" + c.why +
                               "): rendering in full\n");
        EXPECT_EQ(countedFrames(c.args[3], dir.path()), c.frames);
        std::filesystem::remove(dir / c.args[3]);
    }
}

}  // namespace

namespace {

// Clip 1 is an MPEG-TS stream whose parameter sets come once, at its start,
// and differ from clip 0's: its copied IDR picture gets them in front.
TEST_F(SmartRenderTest, EachCopiedStretchStartsWithTheParameterSetsInForceForIt)
{
    // Access unit delimiters keep the TS muxer from adding the sets again.
    makeNumberedClip(dir / "b.h264", {64, 48, "30", "2", 1,
                                      {"-c:v", "libx264", "-preset", "fast", "-bf", "0", "-g", "10", "-x264-params",
                                       "aud=1:sps-id=1", "-f", "h264"}});
    keepParameterSetsOnce(dir / "b.h264", dir / "b-once.h264");
    runFfmpeg({"-fflags", "+genpts", "-r", "30", "-i", "b-once.h264", "-c", "copy", "b.ts"}, dir.path());
    const Decoded a = decodeFile(dir / "a.mp4", false, true), b = decodeFile(dir / "b.ts", false, true);
    ASSERT_EQ(b.planes.size(), 60u);
    for (const char *output : {"smart.mp4", "smart.mkv"}) {
        SCOPED_TRACE(output);
        const ToolRun run = runTool({"a.mp4", "b.ts", "-o", output, "--duration", "0.5", "--smart"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const Decoded out = decodeFile(dir / output, false, true);  // fails at a decoding error
        ASSERT_EQ(out.planes.size(), 105u);
        for (size_t i = 0; i < 40; ++i)
            EXPECT_TRUE(out.planes[i] == a.planes[i]) << "frame " << i;
        for (size_t m = 20; m < 60; ++m)
            EXPECT_TRUE(out.planes[45 + m] == b.planes[m]) << "frame " << 45 + m;
        expectEveryDecoderShowsEveryFrame(output, dir.path(), 105, kOpenH264);
        // An access unit delimiter stays its unit's first, before the sets.
        const std::vector<std::vector<std::string>> packets = unitsOfEachPacket(output, dir.path());
        ASSERT_EQ(packets.size(), 105u);
        for (size_t i = 0; i < packets.size(); ++i) {
            const auto delimiter = std::find(packets[i].begin(), packets[i].end(), "Access Unit Delimiter");
            EXPECT_TRUE(delimiter == packets[i].end() || delimiter == packets[i].begin()) << "packet " << i;
        }
    }
}

// Two H.264 TS clips with B-frames and a key frame every second: clip 0's
// encoded stretch starts at its last key frame before the transition,
// which a seek in a TS (no index, B-frames) does not land on, and an edit
// file's in point starts it between key frames. Each stretch shows the
// frames it should, and what is copied is the clips' own.
TEST(SmartTransportStream, EachStretchOfATransportStreamWithBFramesShowsItsFrames)
{
    TempDir dir;
    for (int id : {0, 1})
        makeNumberedClip(dir / (id ? "b.ts" : "a.ts"), {64, 48, "25", "4", id,
                                                        {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "2", "-g",
                                                         "25"}});
    const ToolRun run = runTool({"a.ts", "b.ts", "-o", "smart.mp4", "--duration", "0.4", "--smart"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    Decoded out = decodeFile(dir / "smart.mp4", true, true);  // fails at a decoding error
    // 4 s each, 0.4 s (10 frames) shared.
    ASSERT_EQ(out.frames.size(), 190u);
    for (size_t i = 0; i < 90; ++i)
        EXPECT_EQ(readFrameCode(out.frames[i]), (FrameCode{0, int(i)})) << "frame " << i;
    for (size_t i = 101; i < 190; ++i)
        EXPECT_EQ(readFrameCode(out.frames[i]), (FrameCode{1, int(i) - 90})) << "frame " << i;
    // a's frames up to its key frame at 3 s, b's from its key frame at 1 s.
    const Decoded a = decodeFile(dir / "a.ts", false, true), b = decodeFile(dir / "b.ts", false, true);
    ASSERT_EQ(a.planes.size(), 100u);
    ASSERT_EQ(b.planes.size(), 100u);
    for (size_t i = 0; i < 75; ++i)
        EXPECT_TRUE(out.planes[i] == a.planes[i]) << "frame " << i;
    for (size_t m = 25; m < 100; ++m)
        EXPECT_TRUE(out.planes[90 + m] == b.planes[m]) << "frame " << 90 + m;
    expectEveryDecoderShowsEveryFrame("smart.mp4", dir.path(), 190, kOpenH264);

    // An in point of an edit file on a frame: clip 0 is encoded from its
    // frame 40 (the seek lands between key frames there) to its key frame
    // at 2 s, copied from there to its key frame at 3 s, and clip 1 copied
    // as before.
    std::ofstream(dir / "cut.edit") << "input a.ts in 1.6\ninput b.ts\n";
    const ToolRun edit = runTool({"--edit", "cut.edit", "-o", "edit.mp4", "--duration", "0.4", "--smart"}, dir.path());
    ASSERT_EQ(edit.exitCode, 0) << edit.err;
    EXPECT_EQ(edit.err, "");
    out = decodeFile(dir / "edit.mp4", true, true);
    ASSERT_EQ(out.frames.size(), 150u);
    for (size_t i = 0; i < 50; ++i)
        EXPECT_EQ(readFrameCode(out.frames[i]), (FrameCode{0, 40 + int(i)})) << "frame " << i;
    for (size_t i = 61; i < 150; ++i)
        EXPECT_EQ(readFrameCode(out.frames[i]), (FrameCode{1, int(i) - 50})) << "frame " << i;
    for (size_t m = 50; m < 75; ++m)
        EXPECT_TRUE(out.planes[m - 40] == a.planes[m]) << "frame " << m - 40;
    for (size_t m = 25; m < 100; ++m)
        EXPECT_TRUE(out.planes[50 + m] == b.planes[m]) << "frame " << 50 + m;
    expectEveryDecoderShowsEveryFrame("edit.mp4", dir.path(), 150, kOpenH264);

    // One between frames is encoded, saying why.
    std::ofstream(dir / "cut.edit") << "input a.ts in 1.61\ninput b.ts\n";
    const ToolRun between = runTool({"--edit", "cut.edit", "-o", "edit.mp4", "-y", "--duration", "0.4", "--smart"},
                                    dir.path());
    ASSERT_EQ(between.exitCode, 0) << between.err;
    EXPECT_EQ(between.err, "lorvantessima-render: warning: edit.mp4: --smart encodes the part of a.ts (it starts at an "
                           "in point between frames)\n");
}

// The stream's description (MP4's avcC, Matroska's CodecPrivate) names the
// highest profile and level of its stretches: clip 1's High, not clip 0's
// Constrained Baseline.
TEST_F(SmartRenderTest, TheDescriptionCoversEveryStretch)
{
    for (const char *output : {"smart.mp4", "smart.mkv"}) {
        SCOPED_TRACE(output);
        const ToolRun run = runTool({"a.mp4", "b.mp4", "-o", output, "--duration", "0.5", "--smart"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // GStreamer's caps come from the description alone.
        const char *demuxer = std::string(output) == "smart.mkv" ? "matroskademux" : "qtdemux";
        const ToolRun facts = runProgram(
            "gst-launch-1.0", {"-v", "filesrc", std::string("location=") + output, "!", demuxer, "!", "fakesink"},
            dir.path());
        ASSERT_EQ(facts.exitCode, 0) << facts.err;
        EXPECT_NE(facts.out.find("profile=(string)high"), std::string::npos) << facts.out;
    }
}

// The parameter sets `file`'s H.264 description (avcC, CodecPrivate)
// holds, each "type id bytes": the sets FFmpeg puts before its first
// packet in Annex B form, which carries none of its own in a file whose
// packets carry none.
std::set<std::string> describedSets(const std::string &file, const std::string &dir)
{
    const std::string out = file + ".sets.h264";
    runFfmpeg({"-y", "-i", file, "-map", "0:v", "-c", "copy", "-bsf:v", "h264_mp4toannexb", "-frames:v", "1", "-f",
               "h264", out},
              dir);
    std::set<std::string> sets;
    for (std::string unit : annexBUnits((std::filesystem::path(dir) / out).string())) {
        while (!unit.empty() && unit.back() == 0)
            unit.pop_back();  // the next start code's leading zero
        const int type = unit.size() > 3 ? unit[3] & 0x1f : 0;
        if (type == 7 || type == 8)
            sets.insert(unit.substr(3));
    }
    return sets;
}

// Where the clips' parameter sets have ids of their own (clip 0's 0, clip
// 1's 1), the description lists every set of the stream, the clips' own
// and the encoded stretch's, numbered apart, and no packet carries one: MP4
// and QuickTime tag that 'avc1', which every player takes. Each decoder
// plays it whole, the copied frames the clips' own.
TEST_F(SmartRenderTest, TheDescriptionListsEveryParameterSetAndThePacketsNone)
{
    std::set<std::string> clipsSets = describedSets("a.mp4", dir.path());
    for (const std::string &set : describedSets("b.mp4", dir.path()))
        clipsSets.insert(set);
    ASSERT_EQ(clipsSets.size(), 4u);
    const Decoded a = decodeFile(dir / "a.mp4", false, true), b = decodeFile(dir / "b.mp4", false, true);
    for (const char *output : {"smart.mp4", "smart.mov", "smart.mkv"}) {
        SCOPED_TRACE(output);
        const bool mkv = std::string(output) == "smart.mkv";
        const ToolRun run = runTool({"a.mp4", "b.mp4", "-o", output, "--duration", "0.5", "--smart"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(probedVideo(output, "stream=codec_tag_string", dir.path()),
                  std::string("codec_tag_string=") + (mkv ? "[0][0][0][0]" : "avc1") + "\n");
        const std::set<std::string> described = describedSets(output, dir.path());
        EXPECT_TRUE(std::includes(described.begin(), described.end(), clipsSets.begin(), clipsSets.end()));
        EXPECT_EQ(described.size(), 6u) << "the encoded stretch's sequence and picture sets, numbered apart";
        const std::vector<std::vector<std::string>> packets = unitsOfEachPacket(output, dir.path());
        ASSERT_EQ(packets.size(), 105u);
        for (size_t i = 0; i < packets.size(); ++i)
            for (const char *set : {"Sequence Parameter Set", "Picture Parameter Set"})
                EXPECT_EQ(std::count(packets[i].begin(), packets[i].end(), set), 0) << "packet " << i;
        const ToolRun strict = runProgram("ffmpeg", {"-v", "error", "-xerror", "-i", output, "-f", "null", "-"},
                                          dir.path());
        EXPECT_EQ(strict.exitCode, 0) << strict.err;
        EXPECT_EQ(strict.err, "");
        const Decoded out = decodeFile(dir / output, false, true);  // fails at a decoding error
        ASSERT_EQ(out.planes.size(), 105u);
        for (size_t i = 0; i < 40; ++i)
            EXPECT_TRUE(out.planes[i] == a.planes[i]) << "frame " << i;
        for (size_t m = 20; m < 60; ++m)
            EXPECT_TRUE(out.planes[45 + m] == b.planes[m]) << "frame " << 45 + m;
        for (const GstreamerDecoder &decoder : {kAvdecH264, kOpenH264})
            expectEveryDecoderShowsEveryFrame(output, dir.path(), 105, decoder);
    }
}

// The sequence or picture set id of a unit of describedSets(): the first
// Exp-Golomb number after a sequence set's profile, constraints and level,
// a picture set's first (no emulation prevention byte comes that early).
unsigned setIdOf(const std::string &set)
{
    size_t bit = ((set[0] & 0x1f) == 7 ? 4 : 1) * 8;
    const auto next = [&]() -> unsigned {
        const unsigned b = bit / 8 < set.size() ? (static_cast<uint8_t>(set[bit / 8]) >> (7 - bit % 8)) & 1 : 1;
        ++bit;
        return b;
    };
    int zeros = 0;
    while (!next())
        ++zeros;
    unsigned value = 1;
    for (int i = 0; i < zeros; ++i)
        value = (value << 1) | next();
    return value - 1;
}

// Clips that give different sets one id (two recorders' both 0, of other
// settings): the later clip's sets are given ids of their own and its
// slices name them, so that every set still sits in the description and
// none in the packets ('avc1'), whether its slices are CABAC or CAVLC and
// its buffering periods name its sequence set or not. Its copied frames
// are its own, and every decoder plays the file whole.
TEST_F(SmartRenderTest, WhereTheClipsSetsShareAnIdTheLaterOnesAreGivenOthers)
{
    struct Case {
        const char *name;
        std::vector<std::string> encode;
    };
    const Case kCases[] = {
        {"cabac", {"-c:v", "libx264", "-preset", "fast", "-g", "10"}},
        {"cavlc", {"-c:v", "libx264", "-profile:v", "baseline", "-g", "10", "-x264-params", "slices=2"}},
        {"hrd", {"-c:v", "libx264", "-b:v", "300k", "-g", "10", "-x264-params",
                 "nal-hrd=vbr:vbv-maxrate=400:vbv-bufsize=800:weightp=2"}},
    };
    const std::set<std::string> clip0Sets = describedSets("a.mp4", dir.path());
    ASSERT_EQ(clip0Sets.size(), 2u);
    const Decoded a = decodeFile(dir / "a.mp4", false, true);
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string clip1 = std::string("b0-") + c.name + ".mp4";
        makeNumberedClip(dir / clip1, {64, 48, "30", "2", 1, c.encode});
        const std::set<std::string> clip1Sets = describedSets(clip1, dir.path());
        ASSERT_EQ(clip1Sets.size(), 2u);
        for (const std::string &set : clip1Sets)
            ASSERT_EQ(setIdOf(set), 0u) << "both clips number their sets 0";
        const Decoded b = decodeFile(dir / clip1, false, true);
        for (const char *output : {"smart.mp4", "smart.mov", "smart.mkv"}) {
            SCOPED_TRACE(output);
            const bool mkv = std::string(output) == "smart.mkv";
            const ToolRun run =
                runTool({"a.mp4", clip1, "-o", output, "--duration", "0.5", "--smart", "-y"}, dir.path());
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(probedVideo(output, "stream=codec_tag_string", dir.path()),
                      std::string("codec_tag_string=") + (mkv ? "[0][0][0][0]" : "avc1") + "\n");
            // Clip 0's sets as they are, clip 1's and the encoded stretch's
            // each under ids of their own.
            const std::set<std::string> described = describedSets(output, dir.path());
            EXPECT_TRUE(std::includes(described.begin(), described.end(), clip0Sets.begin(), clip0Sets.end()));
            EXPECT_EQ(described.size(), 6u);
            std::set<std::pair<int, unsigned>> ids;
            for (const std::string &set : described)
                ids.emplace(set[0] & 0x1f, setIdOf(set));
            EXPECT_EQ(ids.size(), 6u) << "no two sets of a kind share an id";
            const std::vector<std::vector<std::string>> packets = unitsOfEachPacket(output, dir.path());
            ASSERT_EQ(packets.size(), 105u);
            for (size_t i = 0; i < packets.size(); ++i)
                for (const char *set : {"Sequence Parameter Set", "Picture Parameter Set"})
                    EXPECT_EQ(std::count(packets[i].begin(), packets[i].end(), set), 0) << "packet " << i;
            const ToolRun strict = runProgram("ffmpeg", {"-v", "error", "-xerror", "-i", output, "-f", "null", "-"},
                                              dir.path());
            EXPECT_EQ(strict.exitCode, 0) << strict.err;
            EXPECT_EQ(strict.err, "");
            const Decoded out = decodeFile(dir / output, false, true);  // fails at a decoding error
            ASSERT_EQ(out.planes.size(), 105u);
            for (size_t i = 0; i < 40; ++i)
                EXPECT_TRUE(out.planes[i] == a.planes[i]) << "frame " << i;
            for (size_t m = 20; m < 60; ++m)
                EXPECT_TRUE(out.planes[45 + m] == b.planes[m]) << "frame " << 45 + m;
            for (const GstreamerDecoder &decoder : {kAvdecH264, kOpenH264})
                expectEveryDecoderShowsEveryFrame(output, dir.path(), 105, decoder);
        }
    }
}

// A clip whose own sets change among its copied packets, both numbered 0,
// cannot have them told apart by one renumbering: each copied stretch's
// sets travel in the stream before its IDR picture, tagged 'avc3', and
// where the container names the tag one warning line says so. It still
// plays whole everywhere.
TEST_F(SmartRenderTest, WhereAClipsOwnSetsShareAnIdTheyTravelInTheStreamAndItSaysSo)
{
    // Two encodings of other settings one after the other in MPEG-TS,
    // without B-frames so that the frames get their times from their
    // order; each IDR picture brings its sets, the stream's scan says
    // where they change.
    NumberedClip first{64, 48, "30", "0.5", 0, {"-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-f", "h264"}},
        second{64, 48, "30", "1.5", 0, {"-c:v", "libx264", "-preset", "fast", "-bf", "0", "-g", "10", "-f", "h264"}};
    makeNumberedClip(dir / "first.h264", first);
    makeNumberedClip(dir / "second.h264", second);
    {
        std::ofstream joined(dir / "joined.h264", std::ios::binary);
        for (const char *part : {"first.h264", "second.h264"})
            joined << std::ifstream(dir / part, std::ios::binary).rdbuf();
    }
    runFfmpeg({"-fflags", "+genpts", "-r", "30", "-i", "joined.h264", "-c", "copy", "changing.ts"}, dir.path());
    const Decoded a = decodeFile(dir / "changing.ts", false, true), b = decodeFile(dir / "b.mp4", false, true);
    ASSERT_EQ(a.planes.size(), 60u);  // whole by itself
    for (const char *output : {"smart.mp4", "smart.mkv"}) {
        SCOPED_TRACE(output);
        const bool mkv = std::string(output) == "smart.mkv";
        const ToolRun run = runTool({"changing.ts", "b.mp4", "-o", output, "--duration", "0.5", "--smart"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, mkv ? "" : "lorvantessima-render: warning: smart.mp4: --smart tags the video avc3, which "
                                      "some players refuse (the clips give different parameter sets one id)\n");
        EXPECT_EQ(probedVideo(output, "stream=codec_tag_string", dir.path()),
                  std::string("codec_tag_string=") + (mkv ? "[0][0][0][0]" : "avc3") + "\n");
        // Each copied IDR picture brings its sets, clip 0's in its first
        // encoding and its second (from frame 15, whose key frames are 8
        // apart), the encoded stretch's first packet its own (from its key
        // frame 39), then clip 1's.
        const std::vector<std::vector<std::string>> packets = unitsOfEachPacket(output, dir.path());
        ASSERT_EQ(packets.size(), 105u);
        std::vector<size_t> withSets;
        for (size_t i = 0; i < packets.size(); ++i)
            if (std::count(packets[i].begin(), packets[i].end(), "Sequence Parameter Set") > 0)
                withSets.push_back(i);
        ASSERT_FALSE(withSets.empty());
        EXPECT_EQ(withSets.front(), 0u) << "clip 0's first packet";
        EXPECT_NE(std::find(withSets.begin(), withSets.end(), 15u), withSets.end()) << "clip 0's change of sets";
        EXPECT_NE(std::find(withSets.begin(), withSets.end(), 39u), withSets.end()) << "the encoded stretch's first";
        EXPECT_GT(withSets.back(), 60u) << "clip 1's";
        const Decoded out = decodeFile(dir / output, false, true);  // fails at a decoding error
        ASSERT_EQ(out.planes.size(), 105u);
        for (size_t i = 0; i < 39; ++i)
            EXPECT_TRUE(out.planes[i] == a.planes[i]) << "frame " << i;
        for (size_t m = 20; m < 60; ++m)
            EXPECT_TRUE(out.planes[45 + m] == b.planes[m]) << "frame " << 45 + m;
        expectEveryDecoderShowsEveryFrame(output, dir.path(), 105, kAvdecH264);
    }
}

}  // namespace

namespace {

// x264's lossless encoding (--crf 0) holds frames back otherwise than the
// splice lowers the decode times for: rather than fail on a file no
// container takes, the render is made in full, saying why in one line,
// and through the lossless encoder every frame outside the transition is
// still the clips' own.
TEST_F(SmartRenderTest, WhereDecodeTimesWouldFallAtAJoinItRendersInFull)
{
    const Decoded a = decodeFile(dir / "a.mp4", false, true), b = decodeFile(dir / "b.mp4", false, true);
    for (const std::string output : {"v.mp4", "v.mkv"}) {
        SCOPED_TRACE(output);
        const ToolRun run =
            runTool({"a.mp4", "b.mp4", "-o", output, "--duration", "0.5", "--smart", "--crf", "0"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "lorvantessima-render: warning: " + output +
                               ": --smart made a file that does not decode whole (its decode times fall at a "
                               "join): rendering in full\n");
        const Decoded out = decodeFile(dir / output, false, true);
        ASSERT_EQ(out.planes.size(), 105u);
        for (size_t i = 0; i < 45; ++i)
            EXPECT_TRUE(out.planes[i] == a.planes[i]) << "frame " << i;
        for (size_t m = 16; m < 60; ++m)
            EXPECT_TRUE(out.planes[45 + m] == b.planes[m]) << "frame " << 45 + m;
    }
}

}  // namespace

namespace {

// An edit of many inputs with --smart: each clip's packets between the key
// frames after the transition into it and before the one out of it are
// its own, everything else is encoded, and the file plays as one stream
// showing what the edit rendered in full shows.
class SmartEditTest : public SmartRenderTest {
protected:
    // `args` rendered in full and with --smart into `output`: the --smart
    // file's frames as FFmpeg shows them, after checking that melt shows
    // the same and that each is the full render's but for the encoders' loss.
    std::vector<std::vector<uint8_t>> renderBoth(std::vector<std::string> args, const std::string &output,
                                                 const std::string &warning)
    {
        args.insert(args.end(), {"--duration", "0.5", "-y"});
        std::vector<std::string> full = args, smart = args;
        full.insert(full.end(), {"-o", "full-" + output});
        smart.insert(smart.end(), {"-o", output, "--smart"});
        const ToolRun inFull = runTool(full, dir.path());
        EXPECT_EQ(inFull.exitCode, 0) << inFull.err;
        const ToolRun run = runTool(smart, dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, warning.empty() ? "" : "lorvantessima-render: warning: " + output + ": " + warning + "\n");
        const std::vector<std::string> shownInFull = ffmpegFrames("full-" + output, dir.path());
        const std::vector<std::string> shown = ffmpegFrames(output, dir.path());
        expectCloseTo(shown, shownInFull);
        expectEveryDecoderShowsEveryFrame(output, dir.path(), shownInFull.size(), kOpenH264);
        return decodeFile(dir / output, false, true).planes;  // fails at a decoding error
    }

    // Output frames [at, at + count) are `clip`'s packets from its frame `from`.
    void expectCopied(const std::vector<std::vector<uint8_t>> &out, size_t at, const std::string &clip, size_t from,
                      size_t count)
    {
        const Decoded own = decodeFile(dir / clip, false, true);
        ASSERT_LE(at + count, out.size());
        ASSERT_LE(from + count, own.planes.size());
        for (size_t i = 0; i < count; ++i)
            EXPECT_TRUE(out[at + i] == own.planes[from + i]) << clip << "'s frame " << from + i << " at " << at + i;
    }

    void SetUp() override
    {
        SmartRenderTest::SetUp();
        makeNumberedClip(dir / "c.mp4", {64, 48, "30", "3", 0, {"-c:v", "libx264", "-preset", "ultrafast", "-g", "10"}});
    }
};

// 0.5 s transitions (16 frames). a, c (3 s), b: a's frames 0-39 copied,
// the transition from 45, c's frames 20-69 at 65-114, the transition from
// 120, b's frames 20-59 at 140-179; c and a hold back no frames and keep
// one, b holds back two and keeps two, so the buffers rise and each
// encoded stretch has an encoder of its own. c, a, c: c's frames 0-69, a's
// 20-39 at 95-114, c's 20-89 at 140-209; one encoder takes both encoded
// stretches, an IDR picture forced at the start of each.
TEST_F(SmartEditTest, EveryClipsUntouchedStretchIsItsOwnPackets)
{
    struct Copied {
        size_t at;
        const char *clip;
        size_t from, count;
    };
    const struct {
        std::vector<std::string> inputs;
        size_t frames;
        std::vector<Copied> copied;
    } edits[] = {
        {{"a.mp4", "c.mp4", "b.mp4"}, 180, {{0, "a.mp4", 0, 40}, {65, "c.mp4", 20, 50}, {140, "b.mp4", 20, 40}}},
        {{"c.mp4", "a.mp4", "c.mp4"}, 210, {{0, "c.mp4", 0, 70}, {95, "a.mp4", 20, 20}, {140, "c.mp4", 20, 70}}},
    };
    for (const auto &edit : edits) {
        for (const char *output : {"smart.mp4", "smart.mov"}) {
            SCOPED_TRACE(edit.inputs[1] + " " + output);
            const auto out = renderBoth(edit.inputs, output, "");
            ASSERT_EQ(out.size(), edit.frames);
            // Every stretch's sets in the description, each encoder's own
            // (the first edit has two) among them.
            EXPECT_EQ(probedVideo(output, "stream=codec_tag_string", dir.path()), "codec_tag_string=avc1\n");
            for (const Copied &c : edit.copied)
                expectCopied(out, c.at, c.clip, c.from, c.count);
        }
        const std::vector<long> dts = decodeTimes("smart.mp4", dir.path());
        ASSERT_EQ(dts.size(), edit.frames);
        for (size_t i = 1; i < dts.size(); ++i)
            EXPECT_EQ(dts[i] - dts[i - 1], dts[1] - dts[0]) << "packet " << i;
    }
}

// A picture among the clips is encoded with the transitions around it: a
// (up to its frame 40) and c (from its frame 20) are still copied.
TEST_F(SmartEditTest, APictureIsEncodedAndTheClipsAroundItCopied)
{
    makeNumberedClip(dir / "p.png", {64, 48, "1", "1", 1, {"-frames:v", "1", "-update", "1"}});
    const auto out = renderBoth({"a.mp4", "p.png", "c.mp4", "--hold", "1"}, "smart.mov", "");
    // a 45 + 16, the picture's 29 more on its own (its 1 s hold counts the
    // transition's last frame), 16, then c's frames 16-89.
    ASSERT_EQ(out.size(), 45u + 16 + 29 + 16 + 74);
    expectCopied(out, 0, "a.mp4", 0, 40);
    expectCopied(out, 90 + 20, "c.mp4", 20, 70);
}

// A clip that cannot be copied (VP9) among ones that can: its part is
// encoded, in one line that says why, and the others' are copied.
TEST_F(SmartEditTest, AClipThatCannotBeCopiedIsEncodedAndTheRestCopied)
{
    makeNumberedClip(dir / "v.webm", {64, 48, "30", "2", 1, {"-c:v", "libvpx-vp9", "-deadline", "realtime"}});
    const auto out = renderBoth({"a.mp4", "v.webm", "c.mp4"}, "smart.mp4",
                                "--smart encodes the part of v.webm (it is vp9, not H.264)");
    // a 45, 16, v.webm's 29 more on their own, 16, c's frames 16-89.
    ASSERT_EQ(out.size(), 45u + 16 + 29 + 16 + 74);
    expectCopied(out, 0, "a.mp4", 0, 40);
    expectCopied(out, 90 + 20, "c.mp4", 20, 70);
}

// Clips all H.265: the edit is encoded as H.265 without --codec, so that
// their packets are copied as H.264 ones are.
TEST_F(SmartEditTest, AnEditOfH265ClipsIsCopiedAsH265)
{
    const std::vector<std::string> x265 = {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                                           "keyint=10:min-keyint=10:scenecut=0:open-gop=0:log-level=none"};
    for (const char *clip : {"h0.mp4", "h1.mp4", "h2.mp4"})
        makeNumberedClip(dir / clip, {64, 48, "30", "2", clip[1] == '1', x265});
    const ToolRun run = runTool({"h0.mp4", "h1.mp4", "h2.mp4", "-o", "smart.mp4", "--duration", "0.5", "--smart"},
                                dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Decoded decoded = decodeFile(dir / "smart.mp4", false, true);
    EXPECT_EQ(decoded.codec, "hevc");
    const auto &out = decoded.planes;
    ASSERT_EQ(out.size(), 150u);
    expectCopied(out, 0, "h0.mp4", 0, 40);
    expectCopied(out, 65, "h1.mp4", 20, 20);
    expectCopied(out, 110, "h2.mp4", 20, 40);
}

}  // namespace

namespace {

// The lines of `err` that --smart's summary wrote for `output`.
std::vector<std::string> summaryLines(const std::string &err, const std::string &output)
{
    std::vector<std::string> lines;
    std::istringstream in(err);
    const std::string prefix = "lorvantessima-render: " + output + ": --smart";
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();  // a terminal's line end
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line.substr(prefix.size()));
    }
    return lines;
}

}  // namespace

// What --smart says it did: a key frame every 10 frames at 30 fps, a
// 0.4 s transition (13 frames, from output frame 48). A join copies a's
// frames 0-39 (its last key frame at or before the transition is 40) and
// b's from its first key frame after the transition (20, output frame 68);
// an edit with a 25 fps clip between encodes that clip's part whole, from
// a's key frame at 40 to b's at 20 (output frame 116 + 20).
TEST(SmartRender, SaysWhatItCopiedAndEncoded)
{
    TempDir dir;
    const std::vector<std::string> key10 = {"-c:v", "libx264", "-preset", "ultrafast", "-g", "10"};
    makeNumberedClip(dir / "a.mp4", {64, 48, "30", "2", 0, key10});
    makeNumberedClip(dir / "b.mp4", {64, 48, "30", "2", 1, key10});
    makeNumberedClip(dir / "c.mp4", {64, 48, "25", "2", 1, key10});
    struct Case {
        std::vector<std::string> inputs;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {{"a.mp4", "b.mp4"},
         {" copied 1.3 s of a.mp4's 2 s and 1.3 s of b.mp4's 2 s; encoded 0.9 s in 1 stretch",
          ": frames 0-39 (0 s to 1.3 s, 40 frames): copied from a.mp4",
          ": frames 40-67 (1.3 s to 2.3 s, 28 frames): encoded",
          ": frames 68-107 (2.3 s to 3.6 s, 40 frames): copied from b.mp4"}},
        {{"a.mp4", "c.mp4", "b.mp4"},
         {" copied 1.3 s of a.mp4's 2 s, 0 s of c.mp4's 2 s and 1.3 s of b.mp4's 2 s; encoded 2.5 s in 1 stretch",
          ": frames 0-39 (0 s to 1.3 s, 40 frames): copied from a.mp4",
          ": frames 40-115 (1.3 s to 3.9 s, 76 frames): encoded",
          ": frames 116-155 (3.9 s to 5.2 s, 40 frames): copied from b.mp4",
          ": c.mp4 is encoded: its frame rate is not the output's 30"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.inputs.size());
        std::vector<std::string> args = c.inputs;
        for (const char *option : {"-o", "out.mp4", "-y", "--duration", "0.4", "--smart", "--verbose"})
            args.push_back(option);
        const ToolRun run = runTool(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(summaryLines(run.err, "out.mp4"), c.lines) << run.err;
    }

    // Without --verbose: its one line on a terminal, where the progress
    // line shows, none with --quiet and none through a pipe, which the
    // tests' other runs are.
    const std::vector<std::string> join = {"a.mp4", "b.mp4", "-o", "out.mp4", "-y", "--duration", "0.4", "--smart"};
    const ToolRun shown = runToolOnTerminal(join, dir.path());
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(summaryLines(shown.err, "out.mp4"), std::vector<std::string>{cases[0].lines.front()}) << shown.err;
    std::vector<std::string> quiet = join;
    quiet.push_back("-q");
    const ToolRun hushed = runToolOnTerminal(quiet, dir.path());
    ASSERT_EQ(hushed.exitCode, 0) << hushed.err;
    EXPECT_EQ(summaryLines(hushed.err, "out.mp4"), std::vector<std::string>{}) << hushed.err;
    const ToolRun piped = runTool(join, dir.path());
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
}
