// --smart with sound: where both clips carry AAC-LC at 48 kHz in stereo
// (or Opus, into WebM), their sound packets outside the crossfade are
// copied as they are and only the stretch around it is encoded, with no
// gap or click at either join and the sound in time with the full
// render's; other sound is encoded whole, exactly as without --smart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "numbered_clips.h"
#include "run_tool.h"
#include "tone_amplitude.h"

namespace {

constexpr int kRate = 48000;
constexpr int kFrame = 1024;  // samples in an AAC frame
// The clips are 4 s long; a 1 s transition: clip 0 alone until 3 s, the
// crossfade to 4 s, clip 1 alone until 7 s.
constexpr double kFadeStart = 3.0, kFadeEnd = 4.0;
// Each clip's tone, with 20 ms of silence at a time of its own: where the
// silence falls in the output shows where the clip's sound went.
constexpr double kTone0 = 440, kTone1 = 600, kGap0 = 1.0, kGap1 = 2.5;

std::string readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool endsWith(const std::string &name, const std::string &end)
{
    return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
}

// A 4 s 64x48 clip at 30 fps (H.264, or VP9 in WebM), a key frame every
// 10 frames, with `sound`: ffmpeg's output options for the tone `hz`
// silent around `gap` s, which lasts `seconds` and starts `late` seconds
// after the picture.
void makeSoundClip(const TempDir &dir, const std::string &name, double hz, double gap,
                   const std::vector<std::string> &sound, double seconds = 4, double late = 0)
{
    const std::vector<std::string> video =
        endsWith(name, ".webm")
            ? std::vector<std::string>{"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-g", "10"}
            : std::vector<std::string>{"-c:v", "libx264", "-preset", "ultrafast", "-g", "10"};
    const std::string tone = "0.25*sin(2*PI*" + std::to_string(hz) + "*t)*gt(abs(t-" + std::to_string(gap) +
                             ")\\,0.01)";
    std::vector<std::string> args = {"-f", "lavfi", "-i", "color=c=gray:s=64x48:r=30:d=4",
                                     "-itsoffset", std::to_string(late), "-f", "lavfi", "-i",
                                     "aevalsrc=exprs=" + tone + "|" + tone + ":s=48000:d=" + std::to_string(seconds)};
    args.insert(args.end(), video.begin(), video.end());
    args.insert(args.end(), sound.begin(), sound.end());
    args.push_back(name);
    runFfmpeg(args, dir.path());
}

const std::vector<std::string> kAacStereo48k = {"-c:a", "aac", "-ar", "48000", "-ac", "2"};
const std::vector<std::string> kOpusStereo48k = {"-c:a", "libopus", "-ar", "48000", "-ac", "2"};
constexpr int kOpusFrame = 960;  // samples in each of libopus's packets
constexpr long kTick = kRate / 1000;  // WebM stamps packets to the millisecond

// The AAC frames of `file`'s sound as they are stored (copied out into
// ADTS, whose headers are taken off again).
std::vector<std::string> aacFrames(const TempDir &dir, const std::string &file)
{
    runFfmpeg({"-i", file, "-map", "0:a", "-c", "copy", "-f", "adts", "frames.aac"}, dir.path());
    const std::string bytes = readBytes(dir / "frames.aac");
    std::vector<std::string> frames;
    for (size_t at = 0; at + 7 <= bytes.size();) {
        const auto b = [&](size_t i) { return static_cast<uint8_t>(bytes[at + i]); };
        EXPECT_EQ(b(0), 0xff) << "an ADTS header at " << at;
        const size_t length = (size_t(b(3) & 3) << 11) | (size_t(b(4)) << 3) | (b(5) >> 5);
        const size_t header = (b(1) & 1) ? 7 : 9;
        if (length < header || at + length > bytes.size())
            break;
        frames.push_back(bytes.substr(at + header, length - header));
        at += length;
    }
    return frames;
}

// `file`'s sound packets in order: each its time in milliseconds (WebM's
// ticks) and its bytes' MD5, as ffmpeg's framemd5 gives them.
struct SoundPacket {
    long ms;
    std::string md5;
};
std::vector<SoundPacket> soundPackets(const TempDir &dir, const std::string &file)
{
    runFfmpeg({"-i", file, "-map", "0:a", "-c", "copy", "-f", "framemd5", "packets.txt"}, dir.path());
    std::ifstream in(dir / "packets.txt");
    std::vector<SoundPacket> packets;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        // stream, dts, pts, duration, size, hash
        std::vector<std::string> fields;
        for (size_t at = 0; at <= line.size();) {
            const size_t comma = std::min(line.find(',', at), line.size());
            fields.push_back(line.substr(line.find_first_not_of(' ', at), comma - line.find_first_not_of(' ', at)));
            at = comma + 1;
        }
        if (fields.size() == 6)
            packets.push_back({std::stol(fields[2]), fields[5]});
    }
    return packets;
}

std::vector<std::string> md5s(const std::vector<SoundPacket> &packets)
{
    std::vector<std::string> hashes;
    for (const SoundPacket &packet : packets)
        hashes.push_back(packet.md5);
    return hashes;
}

// `file`'s sound as ffmpeg decodes it, its left channel.
std::vector<float> decodedSound(const TempDir &dir, const std::string &file)
{
    runFfmpeg({"-i", file, "-vn", "-af", "pan=mono|c0=c0", "-ar", std::to_string(kRate), "-f", "f32le",
               "sound.raw"},
              dir.path());
    const std::string bytes = readBytes(dir / "sound.raw");
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// The amplitude of `hz` in the 1200 samples (a whole number of cycles of
// either tone) from `first`.
double toneLevel(const std::vector<float> &samples, double hz, long first)
{
    return toneAmplitude(samples, hz, first, 1200, kRate);
}

// The middle of the quietest 10 ms of `samples` within `around` +- 0.2 s.
long quietest(const std::vector<float> &samples, double around)
{
    const long window = kRate / 100;
    long best = -1;
    double bestEnergy = 0;
    for (long at = std::lround((around - 0.2) * kRate); at < std::lround((around + 0.2) * kRate); at += 24) {
        double energy = 0;
        for (long i = at; i < at + window; ++i)
            energy += double(samples.at(static_cast<size_t>(i))) * samples.at(static_cast<size_t>(i));
        if (best < 0 || energy < bestEnergy) {
            best = at + window / 2;
            bestEnergy = energy;
        }
    }
    return best;
}

// How many of `frames` from the first are `clip`'s first ones.
size_t leadingRun(const std::vector<std::string> &frames, const std::vector<std::string> &clip)
{
    size_t run = 0;
    while (run < frames.size() && run < clip.size() && frames[run] == clip[run])
        ++run;
    return run;
}

// The longest run of `clip`'s frames, one after another, that ends
// `frames`: its length, and where it starts in `clip`.
std::pair<size_t, size_t> trailingRun(const std::vector<std::string> &frames, const std::vector<std::string> &clip)
{
    std::pair<size_t, size_t> longest{0, 0};
    for (size_t k = 0; k < clip.size(); ++k) {
        size_t run = 0;
        while (run <= k && run < frames.size() && frames[frames.size() - 1 - run] == clip[k - run])
            ++run;
        if (run > longest.first)
            longest = {run, k + 1 - run};
    }
    return longest;
}

// The longest run of `clip`'s frames, one after another, anywhere in
// `frames`: where it starts in `frames`, its length, where it starts in
// `clip`.
struct CopiedRun {
    size_t at = 0, length = 0, from = 0;
};
CopiedRun longestRun(const std::vector<std::string> &frames, const std::vector<std::string> &clip)
{
    CopiedRun longest;
    for (size_t at = 0; at < frames.size(); ++at)
        for (size_t from = 0; from < clip.size(); ++from) {
            size_t length = 0;
            while (at + length < frames.size() && from + length < clip.size() &&
                   frames[at + length] == clip[from + length])
                ++length;
            if (length > longest.length)
                longest = {at, length, from};
        }
    return longest;
}

ToolRun render(const TempDir &dir, const std::string &output, bool smart)
{
    std::vector<std::string> args = {"a.mp4", "b.mp4", "-o", output, "--duration", "1"};
    if (smart)
        args.push_back("--smart");
    return runTool(args, dir.path());
}

// The sound track's length as the container states it, as ffprobe reads it.
std::string soundDuration(const TempDir &dir, const std::string &file)
{
    const ToolRun run = runProgram("ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries",
                                               "stream=duration:format=duration", "-of", "csv=p=0", file},
                                   dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
}

TEST(SmartSoundTest, CopiesTheClipsPacketsAroundAnEncodedStretchThatJoinsThemSeamlessly)
{
    for (const char *output : {"o.mp4", "o.mkv"}) {
        SCOPED_TRACE(output);
        TempDir dir;
        makeSoundClip(dir, "a.mp4", kTone0, kGap0, kAacStereo48k);
        makeSoundClip(dir, "b.mp4", kTone1, kGap1, kAacStereo48k);
        const ToolRun smart = render(dir, output, true);
        ASSERT_EQ(smart.exitCode, 0) << smart.err;
        EXPECT_EQ(smart.err, "") << "spliced, and the splice passed its check";

        // The output's frames: clip 0's first ones, then the encoded
        // stretch, then clip 1's to the end, each copied byte for byte.
        // Frame i of the output is heard from sample (i - 1) * 1024 (frame 0
        // is a decoder's start-up).
        const std::vector<std::string> frames = aacFrames(dir, output);
        const std::vector<std::string> frames0 = aacFrames(dir, "a.mp4"), frames1 = aacFrames(dir, "b.mp4");
        ASSERT_GT(frames.size(), 300u);
        const size_t copied0 = leadingRun(frames, frames0);
        const auto [copied1, from1] = trailingRun(frames, frames1);
        const long join0 = (static_cast<long>(copied0) - 1) * kFrame;
        const long join1 = (static_cast<long>(frames.size() - copied1) - 1) * kFrame;
        EXPECT_GE(join0, kFadeStart * kRate - 3 * kFrame) << "clip 0 copied up to the crossfade";
        EXPECT_LE(join0, kFadeStart * kRate - kFrame) << "and its last copied frame outside it";
        EXPECT_GE(join1, kFadeEnd * kRate) << "clip 1 copied from the end of the crossfade";
        EXPECT_LE(join1, kFadeEnd * kRate + 2 * kFrame);
        EXPECT_GE(from1, 1u) << "clip 1's own start-up frame is not copied";

        // Each clip's tone keeps its level through its join: no gap, no
        // frame of the encoder's start-up, no click.
        const std::vector<float> sound = decodedSound(dir, output);
        const double level0 = toneLevel(sound, kTone0, std::lround(1.5 * kRate));
        const double level1 = toneLevel(sound, kTone1, std::lround(6.0 * kRate));
        EXPECT_NEAR(level0, 0.25, 0.02);
        EXPECT_NEAR(level1, 0.25, 0.02);
        for (long at = join0 - 2400; at <= join0 + 600; at += 120)
            EXPECT_NEAR(toneLevel(sound, kTone0, at) / level0, 1, 0.03) << "clip 0's tone at sample " << at;
        for (long at = join1 - 600; at <= join1 + 2400; at += 120)
            EXPECT_NEAR(toneLevel(sound, kTone1, at) / level1, 1, 0.03) << "clip 1's tone at sample " << at;

        // In time with the full render's sound: within a frame.
        const ToolRun full = render(dir, std::string("full") + output, false);
        ASSERT_EQ(full.exitCode, 0) << full.err;
        const std::vector<float> reference = decodedSound(dir, std::string("full") + output);
        EXPECT_EQ(quietest(sound, kGap0), quietest(reference, kGap0)) << "clip 0's sound where it was";
        EXPECT_NEAR(quietest(sound, kFadeStart + kGap1), quietest(reference, kFadeStart + kGap1), kFrame)
            << "clip 1's sound within a frame of where it was";
        EXPECT_NEAR(static_cast<double>(sound.size()), static_cast<double>(reference.size()), kFrame);
        // And the track stated as long: its last packet lasts to the end.
        EXPECT_EQ(soundDuration(dir, output), soundDuration(dir, std::string("full") + output));
    }
}

// `file`'s Opus sound as GStreamer decodes it (with libopus), its channels
// mixed to one.
std::vector<float> gstreamerSound(const TempDir &dir, const std::string &file)
{
    const ToolRun run = runProgram("gst-launch-1.0",
                                   {"-q", "filesrc", "location=" + file, "!", "matroskademux", "!", "opusdec", "!",
                                    "audioconvert", "!", "audio/x-raw,format=F32LE,channels=1,rate=48000", "!",
                                    "filesink", "location=gst.raw"},
                                   dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string bytes = readBytes(dir / "gst.raw");
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// Opus clips into WebM: each clip's packets outside the crossfade are
// copied byte for byte, and FFmpeg's decoder and libopus's (through
// GStreamer) each play the output whole, each clip's tone keeping its
// level through its join, the sound where the full render has it and as
// long.
TEST(SmartSoundTest, CopiesOpusPacketsAroundAnEncodedStretchThatJoinsThemSeamlessly)
{
    struct OpusClips {
        const char *what;
        double cut1;      // clip 1 cut by packet copy from this second (its sound then starts after its picture)
        double seconds1;  // clip 1's sound
    };
    const OpusClips cases[] = {
        {"clips whose sound lasts their pictures", 0, 4},
        {"clip 1 cut by packet copy", 0.3333333, 4},
        {"clip 1's sound over before its picture", 0, 3.6},
    };
    for (const OpusClips &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        makeSoundClip(dir, "a.webm", kTone0, kGap0, kOpusStereo48k);
        if (c.cut1 > 0) {
            makeSoundClip(dir, "whole.webm", kTone1, kGap1, kOpusStereo48k, c.seconds1);
            runFfmpeg({"-ss", std::to_string(c.cut1), "-i", "whole.webm", "-c", "copy", "b.webm"}, dir.path());
        } else {
            makeSoundClip(dir, "b.webm", kTone1, kGap1, kOpusStereo48k, c.seconds1);
        }
        const ToolRun smart = runTool({"a.webm", "b.webm", "-o", "o.webm", "--duration", "1", "--smart"}, dir.path());
        ASSERT_EQ(smart.exitCode, 0) << smart.err;
        EXPECT_EQ(smart.err, "") << "spliced, and the splice passed its check";
        const ToolRun strict =
            runProgram("ffmpeg", {"-v", "error", "-xerror", "-i", "o.webm", "-f", "null", "-"}, dir.path());
        EXPECT_EQ(strict.exitCode, 0) << strict.err;
        EXPECT_EQ(strict.err, "");

        // Clip 0's packets from the output's first, clip 1's from after
        // the crossfade (to the end where its sound lasts): each packet is
        // heard from its time.
        const std::vector<SoundPacket> packets = soundPackets(dir, "o.webm");
        const std::vector<std::string> out = md5s(packets);
        const CopiedRun run0 = longestRun(out, md5s(soundPackets(dir, "a.webm")));
        const CopiedRun run1 = longestRun(out, md5s(soundPackets(dir, "b.webm")));
        ASSERT_LT(run0.at + run0.length, packets.size());
        ASSERT_LT(run1.at, packets.size());
        EXPECT_EQ(run0.at, 0u) << "copied from the output's start";
        const long join0 = packets[run0.at + run0.length].ms * kTick, join1 = packets[run1.at].ms * kTick;
        EXPECT_GE(join0, kFadeStart * kRate - 3 * kOpusFrame - kTick) << "clip 0 copied up to the crossfade";
        EXPECT_LE(join0, kFadeStart * kRate - kOpusFrame + kTick) << "and its last copied packet outside it";
        EXPECT_GE(join1, kFadeEnd * kRate + 4 * kOpusFrame - kTick)
            << "clip 1 copied from four packets after the crossfade, its decoder settled on its sound";
        EXPECT_LE(join1, kFadeEnd * kRate + (6 + 8) * kOpusFrame + kTick) << "and within eight more";
        EXPECT_GE(run1.from, 1u) << "clip 1's own first packet is not copied";
        // (Its sound ends before its picture, by at least the 7 ms it
        // starts before it: its last packets are encoded with the silence
        // after them.)
        EXPECT_GE(run1.length * kOpusFrame, 2 * kRate) << "clip 1 copied to near its sound's end";

        const ToolRun full = runTool({"a.webm", "b.webm", "-o", "full.webm", "--duration", "1"}, dir.path());
        ASSERT_EQ(full.exitCode, 0) << full.err;
        const std::vector<float> reference = decodedSound(dir, "full.webm");
        const std::pair<const char *, std::vector<float>> decoded[] = {
            {"FFmpeg", decodedSound(dir, "o.webm")}, {"GStreamer", gstreamerSound(dir, "o.webm")}};
        for (const auto &[decoder, sound] : decoded) {
            SCOPED_TRACE(decoder);
            EXPECT_EQ(sound.size(), reference.size()) << "the sound lasts as long as the full render's";
            const double level0 = toneLevel(sound, kTone0, std::lround(1.5 * kRate));
            const double level1 = toneLevel(sound, kTone1, std::lround(6.0 * kRate));
            EXPECT_NEAR(level0, 0.25, 0.02);
            EXPECT_NEAR(level1, 0.25, 0.02);
            for (long at = join0 - 2400; at <= join0 + 600; at += 120)
                EXPECT_NEAR(toneLevel(sound, kTone0, at) / level0, 1, 0.03) << "clip 0's tone at sample " << at;
            for (long at = join1 - 600; at <= join1 + 2400; at += 120)
                EXPECT_NEAR(toneLevel(sound, kTone1, at) / level1, 1, 0.03) << "clip 1's tone at sample " << at;
        }
        const std::vector<float> &sound = decoded[0].second;
        EXPECT_EQ(quietest(sound, kGap0), quietest(reference, kGap0)) << "clip 0's sound where it was";
        EXPECT_NEAR(quietest(sound, kFadeStart + kGap1), quietest(reference, kFadeStart + kGap1), kOpusFrame)
            << "clip 1's sound within a packet of where it was";
    }
}

// Where one clip's sound cannot be copied next to its join, the other's
// still is, and its join plays as seamlessly; clip 1's sound that ends
// before its picture is copied to a frame before its end, the rest encoded
// with the silence after it: the sound lasts the output.
TEST(SmartSoundTest, CopiesWhatSoundThereIsBesideEachJoin)
{
    struct OneSide {
        const char *what;
        double seconds0, late0, seconds1;  // the clips' sound
        bool copies0, copies1;
    };
    const OneSide cases[] = {
        {"clip 0's sound half a second after its picture", 3.5, 0.5, 4, false, true},
        {"clip 1's sound over before the crossfade ends", 4, 0, 0.5, true, false},
        {"clip 1's sound over before its picture", 4, 0, 3.6, true, true},
    };
    for (const OneSide &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        makeSoundClip(dir, "a.mp4", kTone0, kGap0, kAacStereo48k, c.seconds0, c.late0);
        makeSoundClip(dir, "b.mp4", kTone1, kGap1, kAacStereo48k, c.seconds1);
        const ToolRun smart = render(dir, "o.mp4", true);
        ASSERT_EQ(smart.exitCode, 0) << smart.err;
        EXPECT_EQ(smart.err, "");
        const std::vector<std::string> frames = aacFrames(dir, "o.mp4");
        const size_t copied0 = leadingRun(frames, aacFrames(dir, "a.mp4"));
        const CopiedRun run1 = longestRun(frames, aacFrames(dir, "b.mp4"));
        const size_t copied1 = run1.length;
        const std::vector<float> sound = decodedSound(dir, "o.mp4");
        EXPECT_NEAR(static_cast<double>(sound.size()), 7.0 * kRate, kFrame) << "the sound lasts the output";
        if (c.copies0) {
            EXPECT_GE(static_cast<long>(copied0) * kFrame, kFadeStart * kRate - 3 * kFrame);
            const long join0 = (static_cast<long>(copied0) - 1) * kFrame;
            const double level = toneLevel(sound, kTone0, std::lround(1.5 * kRate));
            EXPECT_NEAR(level, 0.25, 0.02);
            for (long at = join0 - 2400; at <= join0 + 600; at += 120)
                EXPECT_NEAR(toneLevel(sound, kTone0, at) / level, 1, 0.03) << "clip 0's tone at sample " << at;
        } else {
            EXPECT_EQ(copied0, 0u) << "clip 0's sound encoded";
        }
        if (c.copies1) {
            const long join1 = (static_cast<long>(run1.at) - 1) * kFrame;
            EXPECT_GE(join1, kFadeEnd * kRate);
            EXPECT_LE(join1, kFadeEnd * kRate + 2 * kFrame);
            const double level = toneLevel(sound, kTone1, std::lround(6.0 * kRate));
            EXPECT_NEAR(level, 0.25, 0.02);
            for (long at = join1 - 600; at <= join1 + 2400; at += 120)
                EXPECT_NEAR(toneLevel(sound, kTone1, at) / level, 1, 0.03) << "clip 1's tone at sample " << at;
        } else {
            EXPECT_LE(copied1, 1u) << "clip 1's sound encoded";
        }
    }
}

// A clip cut by packet copy at a key frame starts part way into its first
// sound frame (its decoder drops the samples before the cut): that frame
// is copied first, and the output starts where the clip's sound does.
TEST(SmartSoundTest, AClipCutBetweenSoundFramesIsCopiedFromItsFirst)
{
    TempDir dir;
    makeSoundClip(dir, "whole.mp4", kTone0, kGap0, kAacStereo48k);
    runFfmpeg({"-ss", "0.3333333", "-i", "whole.mp4", "-c", "copy", "a.mp4"}, dir.path());
    makeSoundClip(dir, "b.mp4", kTone1, kGap1, kAacStereo48k);
    const ToolRun smart = render(dir, "o.mp4", true);
    ASSERT_EQ(smart.exitCode, 0) << smart.err;
    EXPECT_EQ(smart.err, "");
    const std::vector<std::string> clip = aacFrames(dir, "a.mp4");
    EXPECT_GE(static_cast<long>(leadingRun(aacFrames(dir, "o.mp4"), clip)) * kFrame, 2 * kRate)
        << "the cut clip's frames from its first";
    const ToolRun full = render(dir, "full.mp4", false);
    ASSERT_EQ(full.exitCode, 0) << full.err;
    const std::vector<float> sound = decodedSound(dir, "o.mp4"), reference = decodedSound(dir, "full.mp4");
    ASSERT_GT(reference.size(), static_cast<size_t>(kRate));
    double difference = 0;
    for (size_t i = 0; i < static_cast<size_t>(kRate); ++i)
        difference += (sound[i] - reference[i]) * (sound[i] - reference[i]);
    EXPECT_LT(std::sqrt(difference / kRate), 0.25 * 0.008) << "the first second as in the full render, to the sample";
}

struct UncopiedSound {
    const char *what;
    std::vector<std::string> sound0, sound1;  // the clips' ffmpeg sound options
};

TEST(SmartSoundTest, SoundThatCannotBeCopiedIsEncodedWholeAsWithoutSmart)
{
    const UncopiedSound cases[] = {
        {"clip 1 at 44.1 kHz", kAacStereo48k, {"-c:a", "aac", "-ar", "44100", "-ac", "2"}},
        {"clip 0 in mono", {"-c:a", "aac", "-ar", "48000", "-ac", "1"}, kAacStereo48k},
        {"clip 1 in MP3", kAacStereo48k, {"-c:a", "libmp3lame", "-ar", "48000", "-ac", "2"}},
        {"clip 1 without sound", kAacStereo48k, {"-an"}},
    };
    for (const UncopiedSound &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        makeSoundClip(dir, "a.mp4", kTone0, kGap0, c.sound0);
        makeSoundClip(dir, "b.mp4", kTone1, kGap1, c.sound1);
        const ToolRun smart = render(dir, "o.mp4", true);
        ASSERT_EQ(smart.exitCode, 0) << smart.err;
        EXPECT_EQ(smart.err, "");
        const ToolRun full = render(dir, "full.mp4", false);
        ASSERT_EQ(full.exitCode, 0) << full.err;
        const std::vector<std::string> frames = aacFrames(dir, "o.mp4");
        EXPECT_GT(frames.size(), 300u);
        EXPECT_TRUE(frames == aacFrames(dir, "full.mp4")) << "the same sound, encoded whole";
    }
}

// Sound that cannot be copied into WebM is encoded whole, the same
// packets as without --smart; Vorbis sound with a warning, once, that
// says why.
TEST(SmartSoundTest, SoundThatCannotBeCopiedIntoWebmIsEncodedWholeAsWithoutSmart)
{
    const std::vector<std::string> vorbis = {"-c:a", "libvorbis", "-ar", "48000", "-ac", "2"};
    const std::string whyNotVorbis = "lorvantessima-render: warning: a.webm: --smart encodes its Vorbis sound: an "
                                     "encoded crossfade cannot share a stream with Vorbis packets made with other "
                                     "codebooks\n";
    struct Uncopied {
        const char *what;
        std::vector<std::string> sound0, sound1;
        std::string err;
    };
    const Uncopied cases[] = {
        {"clip 1's Opus in mono", kOpusStereo48k, {"-c:a", "libopus", "-ac", "1"}, ""},
        {"both clips' sound in Vorbis", vorbis, vorbis, whyNotVorbis},
    };
    for (const Uncopied &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        makeSoundClip(dir, "a.webm", kTone0, kGap0, c.sound0);
        makeSoundClip(dir, "b.webm", kTone1, kGap1, c.sound1);
        const ToolRun smart = runTool({"a.webm", "b.webm", "-o", "o.webm", "--duration", "1", "--smart"}, dir.path());
        ASSERT_EQ(smart.exitCode, 0) << smart.err;
        EXPECT_EQ(smart.err, c.err);
        const ToolRun full = runTool({"a.webm", "b.webm", "-o", "full.webm", "--duration", "1"}, dir.path());
        ASSERT_EQ(full.exitCode, 0) << full.err;
        const std::vector<std::string> packets = md5s(soundPackets(dir, "o.webm"));
        EXPECT_GT(packets.size(), 300u);
        EXPECT_TRUE(packets == md5s(soundPackets(dir, "full.webm"))) << "the same sound, encoded whole";
    }
}

// An edit of three clips, 4 s each with 1 s transitions: clip 0 alone
// until 3 s, clip 1 from 4 s to 6 s, clip 2 from 7 s to the end at 10 s.
struct EditClip {
    const char *name;
    double tone, gap;  // its gap in seconds of its own
    double start, aloneFrom, aloneTo;  // its part in seconds of the output
};
const EditClip kEdit[] = {
    {"a.mp4", kTone0, kGap0, 0, 0, 3},
    {"b.mp4", kTone1, 2.0, 3, 4, 6},
    {"c.mp4", 760, kGap1, 6, 7, 10},
};

ToolRun renderEdit(const TempDir &dir, std::vector<std::string> inputs, const std::string &output, bool smart)
{
    std::vector<std::string> args = std::move(inputs);
    for (const char *option : {"-o", output.c_str(), "--duration", "1"})
        args.push_back(option);
    if (smart)
        args.push_back("--smart");
    return runTool(args, dir.path());
}

// Each clip's packets between its transitions are copied, and each join
// plays as the two-clip joins do: every clip's tone keeps its level to its
// copied frames' ends, and its sound lies within a frame of where the full
// render has it (each later clip's delay is its own, not its neighbours'
// added up).
TEST(SmartSoundTest, AnEditCopiesEachClipsSoundBetweenItsTransitions)
{
    TempDir dir;
    std::vector<std::string> inputs;
    for (const EditClip &clip : kEdit) {
        makeSoundClip(dir, clip.name, clip.tone, clip.gap, kAacStereo48k);
        inputs.push_back(clip.name);
    }
    const ToolRun smart = renderEdit(dir, inputs, "o.mp4", true);
    ASSERT_EQ(smart.exitCode, 0) << smart.err;
    EXPECT_EQ(smart.err, "");
    const ToolRun full = renderEdit(dir, inputs, "full.mp4", false);
    ASSERT_EQ(full.exitCode, 0) << full.err;

    const std::vector<std::string> frames = aacFrames(dir, "o.mp4");
    const std::vector<float> sound = decodedSound(dir, "o.mp4"), reference = decodedSound(dir, "full.mp4");
    EXPECT_NEAR(static_cast<double>(sound.size()), static_cast<double>(reference.size()), kFrame);
    for (const EditClip &clip : kEdit) {
        SCOPED_TRACE(clip.name);
        // Output frame i is heard from sample (i - 1) * 1024.
        const CopiedRun run = longestRun(frames, aacFrames(dir, clip.name));
        const long joinIn = (static_cast<long>(run.at) - 1) * kFrame;
        const long joinOut = joinIn + static_cast<long>(run.length) * kFrame;
        const bool first = clip.start == 0, last = clip.aloneTo == 10;
        if (first) {
            EXPECT_EQ(run.at, 0u) << "copied from the output's start";
        } else {
            EXPECT_GE(joinIn, clip.aloneFrom * kRate) << "copied from the end of the transition into it";
            EXPECT_LE(joinIn, clip.aloneFrom * kRate + 2 * kFrame);
            EXPECT_GE(run.from, 1u) << "its own start-up frame is not copied";
        }
        if (last) {
            EXPECT_EQ(run.at + run.length, frames.size()) << "copied to the output's end";
        } else {
            EXPECT_GE(joinOut, clip.aloneTo * kRate - 3 * kFrame) << "copied up to the transition out of it";
            EXPECT_LE(joinOut, clip.aloneTo * kRate - kFrame);
        }

        const double level = toneLevel(sound, clip.tone, std::lround((clip.aloneFrom + 0.5) * kRate));
        EXPECT_NEAR(level, 0.25, 0.02);
        if (!first) {
            for (long at = joinIn - 600; at <= joinIn + 2400; at += 120)
                EXPECT_NEAR(toneLevel(sound, clip.tone, at) / level, 1, 0.03) << "its tone at sample " << at;
        }
        if (!last) {
            for (long at = joinOut - 2400; at <= joinOut + 600; at += 120)
                EXPECT_NEAR(toneLevel(sound, clip.tone, at) / level, 1, 0.03) << "its tone at sample " << at;
        }
        const double gap = clip.start + clip.gap;
        EXPECT_NEAR(quietest(sound, gap), quietest(reference, gap), first ? 0 : kFrame)
            << "its sound within a frame of where the full render has it";
    }
}

// The edit's clips with Opus sound, into WebM: each clip's packets between
// its transitions are copied (a later clip's from four to twelve packets
// after the transition into it: the join into c.webm at the fifth sank its
// tone by a ninth), every join plays as seamlessly in FFmpeg's decoder
// as in libopus's, each clip's sound lies within a packet of where the
// full render has it, and the sound lasts as long.
TEST(SmartSoundTest, AnEditOfOpusClipsCopiesEachClipsSoundBetweenItsTransitions)
{
    TempDir dir;
    std::vector<std::string> inputs;
    for (const EditClip &clip : kEdit) {
        inputs.push_back(std::string(clip.name, std::strlen(clip.name) - 4) + ".webm");
        makeSoundClip(dir, inputs.back(), clip.tone, clip.gap, kOpusStereo48k);
    }
    const ToolRun smart = renderEdit(dir, inputs, "o.webm", true);
    ASSERT_EQ(smart.exitCode, 0) << smart.err;
    EXPECT_EQ(smart.err, "");
    const ToolRun strict =
        runProgram("ffmpeg", {"-v", "error", "-xerror", "-i", "o.webm", "-f", "null", "-"}, dir.path());
    EXPECT_EQ(strict.exitCode, 0) << strict.err;
    EXPECT_EQ(strict.err, "");
    const ToolRun full = renderEdit(dir, inputs, "full.webm", false);
    ASSERT_EQ(full.exitCode, 0) << full.err;

    const std::vector<SoundPacket> packets = soundPackets(dir, "o.webm");
    const std::vector<std::string> out = md5s(packets);
    const std::vector<float> reference = decodedSound(dir, "full.webm");
    const std::pair<const char *, std::vector<float>> decoded[] = {
        {"FFmpeg", decodedSound(dir, "o.webm")}, {"GStreamer", gstreamerSound(dir, "o.webm")}};
    for (const auto &[decoder, sound] : decoded)
        EXPECT_EQ(sound.size(), reference.size()) << decoder << ": the sound lasts as long as the full render's";
    for (size_t k = 0; k < std::size(kEdit); ++k) {
        const EditClip &clip = kEdit[k];
        SCOPED_TRACE(inputs[k]);
        const CopiedRun run = longestRun(out, md5s(soundPackets(dir, inputs[k])));
        ASSERT_GT(run.length, 0u);
        const bool first = clip.start == 0, last = clip.aloneTo == 10;
        const long joinIn = packets[run.at].ms * kTick;
        const long joinOut = run.at + run.length < packets.size() ? packets[run.at + run.length].ms * kTick : 0;
        if (first) {
            EXPECT_EQ(run.at, 0u) << "copied from the output's start";
        } else {
            EXPECT_GE(joinIn, clip.aloneFrom * kRate + 4 * kOpusFrame - kTick)
                << "copied from four packets after the transition into it";
            EXPECT_LE(joinIn, clip.aloneFrom * kRate + (6 + 8) * kOpusFrame + kTick) << "and within eight more";
        }
        if (last) {
            // (Its sound ends 7 ms before its picture: the last packets
            // are encoded with the silence after them.)
            EXPECT_GE(run.at + run.length + 2, out.size()) << "copied to near the output's end";
        } else {
            EXPECT_GE(joinOut, clip.aloneTo * kRate - 3 * kOpusFrame - kTick) << "copied up to the transition out";
            EXPECT_LE(joinOut, clip.aloneTo * kRate - kOpusFrame + kTick);
        }
        for (const auto &[decoder, sound] : decoded) {
            SCOPED_TRACE(decoder);
            const double level = toneLevel(sound, clip.tone, std::lround((clip.aloneFrom + 0.5) * kRate));
            EXPECT_NEAR(level, 0.25, 0.02);
            if (!first) {
                for (long at = joinIn - 600; at <= joinIn + 2400; at += 120)
                    EXPECT_NEAR(toneLevel(sound, clip.tone, at) / level, 1, 0.03) << "its tone at sample " << at;
            }
            if (!last) {
                for (long at = joinOut - 2400; at <= joinOut + 600; at += 120)
                    EXPECT_NEAR(toneLevel(sound, clip.tone, at) / level, 1, 0.03) << "its tone at sample " << at;
            }
        }
        const double gap = clip.start + clip.gap;
        EXPECT_NEAR(quietest(decoded[0].second, gap), quietest(reference, gap), first ? 0 : kOpusFrame)
            << "its sound within a packet of where the full render has it";
    }
}

// An edit whose inputs are not all AAC clips: a picture's silence and an
// MP3 clip's sound are encoded, the AAC clips' packets around them copied,
// and every part sounds as in the full render.
TEST(SmartSoundTest, AnEditEncodesAPicturesSilenceAndSoundThatCannotBeCopied)
{
    TempDir dir;
    makeSoundClip(dir, "a.mp4", kTone0, kGap0, kAacStereo48k);
    makeSoundClip(dir, "b.mp4", kTone1, 2.0, {"-c:a", "libmp3lame", "-ar", "48000", "-ac", "2"});
    makeSoundClip(dir, "c.mp4", 760, kGap1, kAacStereo48k);
    runFfmpeg({"-f", "lavfi", "-i", "color=c=white:s=64x48", "-frames:v", "1", "-update", "1", "p.png"}, dir.path());
    // a alone until 3 s, the picture alone from 4 s to 5 s, b from 6 s to
    // 8 s, c from 9 s to the end at 12 s.
    const std::vector<std::string> inputs = {"a.mp4", "p.png", "b.mp4", "c.mp4", "--hold", "1"};
    const ToolRun smart = renderEdit(dir, inputs, "o.mp4", true);
    ASSERT_EQ(smart.exitCode, 0) << smart.err;
    const ToolRun full = renderEdit(dir, inputs, "full.mp4", false);
    ASSERT_EQ(full.exitCode, 0) << full.err;

    const std::vector<std::string> frames = aacFrames(dir, "o.mp4");
    EXPECT_GE(longestRun(frames, aacFrames(dir, "a.mp4")).length * kFrame, 2.9 * kRate) << "a's sound copied";
    EXPECT_GE(longestRun(frames, aacFrames(dir, "c.mp4")).length * kFrame, 2.9 * kRate) << "c's sound copied";
    const std::vector<float> sound = decodedSound(dir, "o.mp4"), reference = decodedSound(dir, "full.mp4");
    EXPECT_NEAR(static_cast<double>(sound.size()), static_cast<double>(reference.size()), kFrame);
    struct Heard {
        double at, tone, level;  // the tone's level at `at` s
    };
    const Heard heard[] = {
        {1.5, kTone0, 0.25}, {4.5, kTone0, 0}, {4.5, kTone1, 0}, {4.5, 760, 0},
        {6.5, kTone1, 0.25}, {6.5, 760, 0},    {9.5, 760, 0.25}, {9.5, kTone1, 0},
    };
    for (const Heard &h : heard) {
        const long at = std::lround(h.at * kRate);
        EXPECT_NEAR(toneLevel(sound, h.tone, at), h.level, 0.02) << h.tone << " Hz at " << h.at << " s";
        EXPECT_NEAR(toneLevel(reference, h.tone, at), h.level, 0.02) << "in full: " << h.tone << " Hz at " << h.at;
    }
    EXPECT_NEAR(quietest(sound, 5 + 2.0), quietest(reference, 5 + 2.0), kFrame) << "b's sound in time";
    EXPECT_NEAR(quietest(sound, 8 + kGap1), quietest(reference, 8 + kGap1), kFrame) << "c's sound in time";
}

}  // namespace
