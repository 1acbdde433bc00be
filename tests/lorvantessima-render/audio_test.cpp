// lorvantessima-render carries the clips' sound: clip 0's up to the
// transition, an equal-power crossfade over it, clip 1's after it, in time
// with the pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/media_files.h"
#include "numbered_clips.h"
#include "run_tool.h"
#include "timed_tones.h"
#include "tone_amplitude.h"

namespace {

constexpr int kRate = 48000;
constexpr double kToneLevel = 0.125;  // ffmpeg's sine source

// A clip of `seconds` at 25 fps; with `tone` Hz of sound in `codec` unless 0.
void makeClip(const TempDir &dir, const std::string &name, int tone, const char *seconds,
              const std::string &codec = "aac")
{
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     std::string("color=c=gray:s=64x48:r=25:d=") + seconds};
    if (tone)
        args.insert(args.end(), {"-f", "lavfi", "-i",
                                 "sine=f=" + std::to_string(tone) + ":sample_rate=44100:d=" + seconds});
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast"});
    if (tone)
        args.insert(args.end(), {"-c:a", codec, "-ac", "1"});
    args.push_back(name);
    runFfmpeg(args, dir.path());
}

// The sound as a player decodes it: one channel at 48 kHz.
std::vector<float> decodedSound(const TempDir &dir, const std::string &name)
{
    runFfmpeg({"-i", name, "-vn", "-ac", "1", "-ar", std::to_string(kRate), "-f", "f32le", "sound.raw"}, dir.path());
    std::ifstream in(dir / "sound.raw", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// The amplitude of `hz` in the 0.1 s around `seconds` (Goertzel; a whole
// number of cycles of each test tone fits the window).
double toneLevel(const std::vector<float> &samples, double hz, double seconds)
{
    return toneAmplitude(samples, hz, std::lround((seconds - 0.05) * kRate), kRate / 10, kRate);
}

struct Window {
    double seconds;
    double level440, level1000;  // as parts of the tones' own level
};

struct AudioCase {
    const char *what;
    int tone0, tone1;  // the clips' tones, 0 for none; -1 for a picture
    const char *output;
    std::vector<std::string> options;
    const char *codec;  // of the output's sound, "" for none
    std::vector<Window> windows;
};

TEST(AudioTest, SoundPlaysCrossfadesAndEndsWithThePictures)
{
    // 1.2 s clips, a 0.4 s transition: clip 0 alone until 0.8 s, the
    // crossfade to 1.2 s, clip 1 alone until 2 s.
    const std::vector<Window> crossfade = {{0.5, 1, 0}, {1.0, std::sqrt(0.5), std::sqrt(0.5)}, {1.6, 0, 1}};
    const AudioCase cases[] = {
        {"both clips with sound", 440, 1000, "v.mp4", {}, "aac", crossfade},
        {"in Matroska", 440, 1000, "v.mkv", {}, "aac", crossfade},
        {"in WebM", 440, 1000, "v.webm", {}, "opus", crossfade},
        {"in WebM, quietly", 440, 1000, "v.webm", {"-q"}, "opus", crossfade},
        {"second clip silent", 440, 0, "v.mp4", {}, "aac", {{0.5, 1, 0}, {1.0, std::sqrt(0.5), 0}, {1.6, 0, 0}}},
        {"first clip silent", 0, 1000, "v.mp4", {}, "aac", {{0.5, 0, 0}, {1.0, 0, std::sqrt(0.5)}, {1.6, 0, 1}}},
        // A picture first: the transition starts at once, over silence.
        {"a picture, then a clip", -1, 1000, "v.mp4", {}, "aac", {{0.2, 0, std::sqrt(0.5)}, {0.8, 0, 1}}},
        {"left out", 440, 1000, "v.mp4", {"--no-audio"}, "", {}},
        {"neither with sound", 0, 0, "v.mp4", {}, "", {}},
        {"a GIF", 440, 1000, "v.gif", {}, "", {}},
    };
    for (const AudioCase &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (c.tone0 < 0)
            makeNumberedClip(dir / "a.png", {64, 48, "1", "1", 0, {"-frames:v", "1", "-update", "1"}});
        else
            makeClip(dir, "a.mp4", c.tone0, "1.2");
        makeClip(dir, "b.mp4", c.tone1, "1.2");
        std::vector<std::string> args = {c.tone0 < 0 ? "a.png" : "a.mp4", "b.mp4", "-o", c.output, "--duration", "0.4"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = runTool(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");

        const StreamFacts streams = streamFacts(dir / c.output);
        EXPECT_EQ(streams.audioCodec, c.codec);
        if (!*c.codec)
            continue;
        EXPECT_NEAR(streams.audioEnd, streams.videoEnd, 1024.0 / kRate) << "one audio frame apart at most";
        EXPECT_NEAR(streams.videoEnd - (c.tone0 < 0 ? 1.2 : 2.0), 0, 0.03);
        const std::vector<float> sound = decodedSound(dir, c.output);
        for (const Window &w : c.windows) {
            EXPECT_NEAR(toneLevel(sound, 440, w.seconds) / kToneLevel, w.level440, 0.08) << "440 Hz at " << w.seconds;
            EXPECT_NEAR(toneLevel(sound, 1000, w.seconds) / kToneLevel, w.level1000, 0.08) << "1 kHz at " << w.seconds;
        }
    }
}

// MPEG-TS states its sound's rate and channels in the sound's own packets
// alone, not up front as MP4 and Matroska do: they are read there, and
// each clip's tone plays in its place, whatever the codec.
TEST(AudioTest, TransportStreamSoundPlaysInItsPlace)
{
    const struct {
        const char *what;
        const char *codec, *extension;
    } cases[] = {
        {"AAC in .ts", "aac", ".ts"},
        {"AC-3 in .ts", "ac3", ".ts"},
        {"MP2 in .ts", "mp2", ".ts"},
        {"AAC in .m2ts", "aac", ".m2ts"},
    };
    // As in the crossfade above: clip 0 alone, the crossfade's middle, clip 1 alone.
    const std::vector<Window> windows = {{0.5, 1, 0}, {1.0, std::sqrt(0.5), std::sqrt(0.5)}, {1.6, 0, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string a = std::string("a") + c.extension, b = std::string("b") + c.extension;
        makeClip(dir, a, 440, "1.2", c.codec);
        makeClip(dir, b, 1000, "1.2", c.codec);
        const ToolRun run = runTool({a, b, "-o", "v.mp4", "--duration", "0.4"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const StreamFacts streams = streamFacts(dir / "v.mp4");
        EXPECT_EQ(streams.audioCodec, "aac");
        if (streams.audioCodec.empty())
            continue;
        EXPECT_NEAR(streams.audioEnd, streams.videoEnd, 1024.0 / kRate) << "one audio frame apart at most";
        const std::vector<float> sound = decodedSound(dir, "v.mp4");
        for (const Window &w : windows) {
            EXPECT_NEAR(toneLevel(sound, 440, w.seconds) / kToneLevel, w.level440, 0.08) << "440 Hz at " << w.seconds;
            EXPECT_NEAR(toneLevel(sound, 1000, w.seconds) / kToneLevel, w.level1000, 0.08) << "1 kHz at " << w.seconds;
        }
    }
}

// Sound that the probe cannot reach (here it starts 7 s into the stream,
// beyond the seconds FFmpeg reads to find a stream's rate and channels)
// is named in a warning, not left out unsaid.
TEST(AudioTest, TransportStreamSoundBeyondTheProbeIsNamedInAWarning)
{
    TempDir dir;
    runFfmpeg({"-f", "lavfi", "-i", "color=c=gray:s=64x48:r=25:d=9", "-itsoffset", "7", "-f", "lavfi", "-i",
               "sine=f=440:sample_rate=44100:d=2", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "late.ts"},
              dir.path());
    makeClip(dir, "b.mp4", 0, "1");
    const ToolRun run = runTool({"late.ts", "b.mp4", "-o", "v.mp4", "--duration", "0.4"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "lorvantessima-render: warning: late.ts: has sound (aac) whose rate and channels the file's "
                       "first seconds do not tell: left out\n");
    EXPECT_EQ(streamFacts(dir / "v.mp4").audioCodec, "");
}

// Sound that real files carry and that once crashed the render, played it
// at the wrong speed, held it all in memory or refused the whole render.
// Clip 0 is 2 s of one tone in two halves joined by packet copy, so that
// what the sound is changes at 1 s; clip 1 is silent; a 0.4 s transition.
struct OddSound {
    const char *what;
    // The two halves' ffmpeg sound: source filter, then codec options.
    std::string source0, source1;
    std::vector<std::string> codec;
    double hz;               // the tone heard; 0: none (left out)
    std::string warning;     // the one line on standard error, if any
};

// The tone at 440 Hz on `channels` channels with no named layout.
// When `file`'s picture starts, in seconds of its own clock.
double pictureStart(const TempDir &dir, const std::string &file)
{
    const ToolRun probe = runProgram("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                 "stream=start_time", "-of", "csv=p=0", file},
                                     dir.path());
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    return std::atof(probe.out.c_str());
}

// The sound as a player plays it beside the pictures: placed by the file's
// own stamps, the codec's start-up samples dropped, from the first picture.
std::vector<float> soundFromFirstPicture(const TempDir &dir, const std::string &file)
{
    runFfmpeg({"-copyts", "-i", file, "-vn", "-af", "aresample=async=1:first_pts=0", "-ac", "1", "-ar",
               std::to_string(kRate), "-f", "f32le", "sound.raw"},
              dir.path());
    std::ifstream in(dir / "sound.raw", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t skipped = size_t(std::lround(pictureStart(dir, file) * kRate)) * sizeof(float);
    std::vector<float> samples(bytes.size() > skipped ? (bytes.size() - skipped) / sizeof(float) : 0);
    std::memcpy(samples.data(), bytes.data() + skipped, samples.size() * sizeof(float));
    return samples;
}

// Each container states in its own way where an encoder's start-up samples
// (AAC's priming, Opus's pre-skip) lie: MP4 and QuickTime in an edit list,
// Matroska and WebM in the track's CodecDelay. Either way every burst of a
// clip whose sound has none (PCM) plays where the clip has it beside the
// pictures, and the first picture is at 0.
TEST(AudioTest, SoundKeepsInStepWithThePicturesInEveryContainer)
{
    const struct {
        const char *output;
        // Matroska writers of FFmpeg 5.1 state no CodecDelay for AAC: its
        // priming stays in the sound, in step with pictures that start
        // 21 ms late beside it.
        bool pictureAtZero;
    } cases[] = {{"v.mp4", true}, {"v.mov", true}, {"v.mkv", false}, {"v.webm", true}};
    TempDir dir;
    for (int id : {0, 1})
        makeNumberedClip(dir / (id ? "b.mov" : "a.mov"),
                         {64, 48, "30", "1.6", id, {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "pcm_s16le"}},
                         {"-f", "lavfi", "-i", toneBurstSource(id, 1.6, "stereo", kRate, 0)});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        const ToolRun run = runTool({"a.mov", "b.mov", "-o", c.output, "--duration", "0.4", "-y"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        if (c.pictureAtZero) {
            EXPECT_NEAR(pictureStart(dir, c.output), 0, 0.0005) << "the first picture's time";
        }
        const std::vector<float> sound = soundFromFirstPicture(dir, c.output);
        int checked = 0;
        for (const ToneBurst &burst : toneBursts(0, 1.6)) {
            if (burst.start + kBurstSeconds + 0.05 > 1.2)
                break;  // the transition from 1.2 s
            const BurstFound found = findBurst(sound, kRate, burst.hz, burst.start - 0.04, burst.start + 0.14);
            EXPECT_NEAR(found.onset, burst.start, 0.002) << "the " << burst.hz << " Hz burst";
            ++checked;
        }
        EXPECT_GE(checked, 5);
    }
}

std::string unnamedChannels(int channels, int rate)
{
    std::string exprs;
    for (int c = 0; c < channels; ++c)
        exprs += std::string(c ? "|" : "") + "0.125*sin(2*PI*440*t)";
    return "aevalsrc=exprs=" + exprs + ":s=" + std::to_string(rate) + ":d=1";
}

TEST(AudioTest, SoundThatChangesOrIsOddPlaysOrIsLeftOutAlone)
{
    const std::string tone660 = "sine=f=660:sample_rate=44100:d=1";
    const OddSound cases[] = {
        // A SEGV in the resampler, built once for two channels.
        {"stereo, then mono", tone660 + ",aformat=channel_layouts=stereo", tone660 + ",aformat=channel_layouts=mono",
         {"-c:a", "libmp3lame"}, 660, ""},
        // Played at twice the speed, 0.3 s short.
        {"44.1 kHz, then 22.05 kHz", tone660, "sine=f=660:sample_rate=22050:d=1", {"-c:a", "libmp3lame"}, 660, ""},
        // Refused: "cannot resample its sound".
        {"9 channels", unnamedChannels(9, 8000), unnamedChannels(9, 8000), {"-c:a", "pcm_s16le"}, 440, ""},
        {"12 channels", unnamedChannels(12, 8000), unnamedChannels(12, 8000), {"-c:a", "pcm_s16le"}, 440, ""},
        {"32 channels", unnamedChannels(32, 8000), unnamedChannels(32, 8000), {"-c:a", "pcm_s16le"}, 440, ""},
        // 4 x 10^14 s overflowed the count of samples to pass over.
        {"stamped 4e14 s after the picture", "sine=d=1:sample_rate=8000,asetpts=PTS+4e14/TB",
         "sine=d=1:sample_rate=8000,asetpts=PTS+4e14/TB", {"-c:a", "pcm_s16le", "-copyts"}, 0,
         "lorvantessima-render: warning: a.mkv: has sound stamped 4e+14 s after its picture: left out\n"},
        // And negated a count of samples that had overflowed to INT64_MIN.
        {"stamped 4e14 s before the picture", "sine=d=1:sample_rate=8000,asetpts=PTS-4e14/TB",
         "sine=d=1:sample_rate=8000,asetpts=PTS-4e14/TB", {"-c:a", "pcm_s16le", "-copyts"}, 0,
         "lorvantessima-render: warning: a.mkv: has sound stamped 4e+14 s before its picture: left out\n"},
    };
    for (const OddSound &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string halves[2] = {c.source0, c.source1};
        for (int i = 0; i < 2; ++i) {
            std::vector<std::string> args = {"-f", "lavfi", "-i", "color=c=gray:s=64x48:r=25:d=1", "-f", "lavfi",
                                             "-i", halves[i], "-c:v", "libx264", "-preset", "ultrafast"};
            args.insert(args.end(), c.codec.begin(), c.codec.end());
            args.push_back("half" + std::to_string(i) + ".mkv");
            runFfmpeg(args, dir.path());
        }
        std::ofstream(dir / "halves.txt") << "file half0.mkv\nfile half1.mkv\n";
        runFfmpeg({"-f", "concat", "-i", "halves.txt", "-c", "copy", "a.mkv"}, dir.path());
        makeClip(dir, "b.mp4", 0, "1");

        const ToolRun run = runTool({"a.mkv", "b.mp4", "-o", "v.mp4", "--duration", "0.4", "-q"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, c.warning);
        const StreamFacts streams = streamFacts(dir / "v.mp4");
        if (!c.hz) {
            EXPECT_EQ(streams.audioCodec, "");
            continue;
        }
        EXPECT_NEAR(streams.audioEnd, streams.videoEnd, 1024.0 / kRate) << "one audio frame apart at most";
        const std::vector<float> sound = decodedSound(dir, "v.mp4");
        for (double seconds : {0.5, 1.3}) {
            EXPECT_GT(toneLevel(sound, c.hz, seconds) / kToneLevel, 0.5) << c.hz << " Hz at " << seconds;
            EXPECT_LT(toneLevel(sound, 2 * c.hz, seconds) / kToneLevel, 0.1) << 2 * c.hz << " Hz at " << seconds;
        }
    }
}

// Sound is resampled and its silence made a piece at a time, within the
// render's memory budget: a 4096-sample FLAC frame at 2 Hz (98 million
// samples at 48 kHz) and sound that starts an hour after the picture each
// took gigabytes at once.
TEST(AudioTest, SoundStaysWithinTheMemoryBudget)
{
    const struct {
        const char *what;
        std::vector<std::string> sound;
    } cases[] = {
        {"2 Hz", {"-f", "lavfi", "-i", "aevalsrc=exprs=0.1*sin(t):s=2:d=4096", "-c:a", "flac", "-frame_size", "4096"}},
        {"an hour late", {"-itsoffset", "3600", "-f", "lavfi", "-i", "sine=d=1", "-c:a", "aac"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::vector<std::string> args = {"-f", "lavfi", "-i", "color=c=gray:s=64x48:r=25:d=1"};
        args.insert(args.end(), c.sound.begin(), c.sound.end());
        args.insert(args.end(), {"-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast", "a.mkv"});
        runFfmpeg(args, dir.path());
        makeClip(dir, "b.mp4", 0, "1");
        const ToolRun run =
            runTool({"a.mkv", "b.mp4", "-o", "v.mp4", "--duration", "0.4", "-q", "--memory", "128M"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        if (!TOOL_UNDER_SANITIZER) {  // whose shadow memory would count too
            EXPECT_LT(run.peakKilobytes, 256L << 10) << "peak memory";
        }
    }
}

}  // namespace
