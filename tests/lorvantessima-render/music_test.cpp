// Music under the clips' sound through the binary: the clips keep their
// sound, the music plays at its level from its start, rising over its
// fade-in, ducked while a clip sounds (by its depth, over the attack and
// the release), a clip at its edit-file level or muted; --music alone
// still takes the clips' place. Each measured by its tone's amplitude in
// the decoded output.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "numbered_clips.h"
#include "run_tool.h"
#include "support/media_files.h"
#include "tone_amplitude.h"

namespace {

// Builds short clips and a music file with ffmpeg, their sounds plain sines or silence, runs the
// renderer on them in a temporary folder and measures what comes out. The level tests decode the
// output to mono floats and compare the strength of one frequency at chosen moments, so music and
// clip can be told apart while both sound. The loudness test reads ffmpeg's own meter instead, and
// the repeat test compares whole files byte for byte. Sources must exist before the tool runs,
// since its arguments name them relative to that folder.
constexpr int kRate = 48000;
constexpr double kMusicHz = 300, kMusicLevel = 0.125;  // ffmpeg's sine source

// A gray clip of `seconds` at 25 fps whose mono sound is ffmpeg's
// aevalsrc expression `sound` (of t).
void makeSoundClip(const TempDir &dir, const std::string &name, const std::string &seconds, const std::string &sound)
{
    // The expression sits inside a lavfi filter description, where a bare comma would end the
    // filter, so callers escape the commas in functions such as between().
    runFfmpeg({"-f", "lavfi", "-i", "color=c=gray:s=64x48:r=25:d=" + seconds, "-f", "lavfi", "-i",
               "aevalsrc=" + sound + ":s=48000:d=" + seconds, "-c:v", "libx264", "-preset", "ultrafast", "-c:a",
               "aac", "-b:a", "192k", "-ac", "1", name},
              dir.path());
}

void makeMusic(const TempDir &dir)
{
    // At 20 s the music outlasts the joined clips of each test, so no check falls after its end.
    runFfmpeg({"-f", "lavfi", "-i", "sine=f=300:sample_rate=48000:d=20", "-c:a", "pcm_s16le", "music.wav"},
              dir.path());
}

std::vector<float> decodedSound(const TempDir &dir, const std::string &name)
{
    // One channel at kRate makes sample i the sound at i / 48000 s, which toneAt relies on.
    // runFfmpeg passes -y, so a later call may overwrite sound.raw.
    runFfmpeg({"-i", name, "-vn", "-ac", "1", "-ar", std::to_string(kRate), "-f", "f32le", "sound.raw"}, dir.path());
    std::ifstream in(dir / "sound.raw", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The division drops trailing bytes short of a whole float, which keeps the copy within both
    // buffers. The raw bytes are taken as they are, so the machine must be little-endian like
    // f32le.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// The amplitude of `hz` in the `window` seconds around `seconds`.
double toneAt(const std::vector<float> &samples, double hz, double seconds, double window = 0.02)
{
    // The default window is 960 samples: 6 periods of 300 Hz, 14 of 700 Hz, 20 of 1000 Hz. Over
    // whole periods these tones are orthogonal, so a new frequency should be a multiple of 50 Hz
    // too.
    return toneAmplitude(samples, hz, std::lround((seconds - window / 2) * kRate), std::lround(window * kRate), kRate);
}

void writeText(const std::string &path, const std::string &text)
{
    FILE *file = std::fopen(path.c_str(), "w");
    // A failure here returns from this helper only; the calling test goes on, already marked as
    // failed.
    ASSERT_NE(file, nullptr);
    std::fputs(text.c_str(), file);
    std::fclose(file);
}

struct Expected {
    double seconds, hz, amplitude;
    const char *what;
};

void expectTones(const std::vector<float> &sound, const std::vector<Expected> &expected)
{
    for (const Expected &e : expected) {
        // The floor takes over below an amplitude of 0.1: the fully ducked music, 0.0157, may be
        // off by 0.003, while a 0.25 tone gets 0.0075.
        const double found = toneAt(sound, e.hz, e.seconds);
        // 3% of the level, or a floor for silence: AAC's own error.
        EXPECT_NEAR(found, e.amplitude, std::max(0.03 * e.amplitude, 0.003))
            << e.what << ": " << e.hz << " Hz at " << e.seconds << " s";
    }
}

TEST(MusicUnderClipsRender, IsDuckedByItsDepthWhileAClipSoundsOverTheAttackAndRelease)
{
    TempDir dir;
    // c0: silent, a 1000 Hz tone from 1 s to 2 s, silent; c1: silent.
    makeSoundClip(dir, "c0.mp4", "3", "0.25*sin(2*PI*1000*t)*between(t\\,1\\,2)");
    makeSoundClip(dir, "c1.mp4", "3", "0");
    makeMusic(dir);
    // There is no --music-under here: --duck by itself is expected to keep the clips' sound.
    const ToolRun run = runTool({"c0.mp4", "c1.mp4", "--music", "music.wav", "--music-level", "-6dB", "--duck",
                                 "12dB", "--duck-attack", "0.2", "--duck-release", "0.8", "--duration", "0.2",
                                 "-o", "v.mp4"},
                                dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<float> sound = decodedSound(dir, "v.mp4");
    const double music = kMusicLevel / 2;  // -6 dB
    // The ramps are expected to run evenly in decibels: half way to 12 dB down is 6 dB down, about
    // 0.031, not the 0.039 midway between the two amplitudes.
    const auto ducked = [&](double db) { return music * std::pow(10, db / 20); };
    // The attack runs from 1.0 s to 1.2 s. The tone ends at 2.0 s, and after a 0.02 s hold the
    // release lasts until 2.82 s, so 2.9 s is just clear of it.
    expectTones(sound, {
                           {0.5, kMusicHz, music, "the music at its level before the clip sounds"},
                           {0.5, 1000, 0, "the clip still silent"},
                           {1.1, kMusicHz, ducked(-6), "half way down the 0.2 s attack"},
                           {1.5, kMusicHz, ducked(-12), "12 dB down while the clip sounds"},
                           {1.5, 1000, 0.25, "the clip's own sound, kept"},
                           {2.0 + 0.02 + 0.4, kMusicHz, ducked(-6), "half way up the 0.8 s release, after the hold"},
                           {2.9, kMusicHz, music, "back at its level"},
                           {4.5, kMusicHz, music, "through the second clip"},
                       });
}

TEST(MusicUnderClipsRender, TheMusicsLevelStartAndFadeInAndEachClipsLevelOrMute)
{
    TempDir dir;
    makeSoundClip(dir, "c0.mp4", "2", "0.25*sin(2*PI*700*t)");
    makeSoundClip(dir, "c1.mp4", "2", "0.25*sin(2*PI*1000*t)");
    makeMusic(dir);
    // c1 starts at 1.8 s, c0's 2 s less the transition, so at 3.0 s it is the only clip playing.
    writeText(dir / "e.edit", "input c0.mp4 mute\ntransition 0.2\ninput c1.mp4 level -6dB\n");
    // About 0.0314. The fade-in, from 0.5 s to 1.0 s, is expected to rise evenly in amplitude,
    // unlike the duck, hence the plain factor of 0.5 at 0.75 s.
    const double quarter = kMusicLevel / std::pow(10, 12.0 / 20);  // -12 dB
    const struct {
        std::vector<std::string> options;
        std::vector<Expected> expected;
        const char *what;
    } cases[] = {
        {{"--edit", "e.edit", "--music", "music.wav", "--music-under", "--music-level", "-12dB", "--music-start",
          "0.5", "--music-fade-in", "0.5"},
         {
             {0.25, kMusicHz, 0, "before the music's start"},
             {0.75, kMusicHz, quarter * 0.5, "half way through its fade-in"},
             {1.25, kMusicHz, quarter, "at its level"},
             {0.5, 700, 0, "c0 muted"},
             {3.0, 1000, 0.125, "c1 at -6 dB"},
         },
         "under the clips"},
        {{"--edit", "e.edit", "--music", "music.wav"},
         {
             {0.25, kMusicHz, kMusicLevel, "the music from the start"},
             {3.0, 1000, 0, "instead of c1's sound"},
         },
         "--music alone: instead of the clips' sound"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.options;
        // Both cases write v.mp4, and the tool refuses to replace an existing output without -y.
        args.insert(args.end(), {"-o", "v.mp4", "-y"});
        const ToolRun run = runTool(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        expectTones(decodedSound(dir, "v.mp4"), c.expected);
    }
}

TEST(MusicUnderClipsRender, TheSameFileEveryTime)
{
    TempDir dir;
    // The tone starts half way through c0, so the runs must also reproduce a change in ducking.
    makeSoundClip(dir, "c0.mp4", "1", "0.25*sin(2*PI*1000*t)*gt(t\\,0.5)");
    makeSoundClip(dir, "c1.mp4", "1", "0.25*sin(2*PI*700*t)");
    makeMusic(dir);
    for (const char *name : {"a.mp4", "b.mp4"}) {
        const ToolRun run = runTool({"c0.mp4", "c1.mp4", "--music", "music.wav", "--duck", "10dB", "-o", name}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    std::ifstream a(dir / "a.mp4", std::ios::binary), b(dir / "b.mp4", std::ios::binary);
    const std::string bytesA((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
    const std::string bytesB((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
    // EXPECT_EQ would print the contents of both videos on a mismatch.
    EXPECT_TRUE(bytesA == bytesB);
}

// The integrated loudness ffmpeg's ebur128 filter measures in `seconds`
// of `name`'s sound from `from`.
double measuredLoudness(const TempDir &dir, const std::string &name, double from, double seconds)
{
    // Not runFfmpeg: its "-loglevel error" would hide the filter's report, which goes to stderr.
    const ToolRun run = runProgram("ffmpeg", {"-nostats", "-hide_banner", "-ss", std::to_string(from), "-t",
                                              std::to_string(seconds), "-i", name, "-vn", "-af", "ebur128", "-f",
                                              "null", "-"},
                                   dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The filter's progress lines hold "I:" as well, so the search starts at the last summary
    // heading.
    const size_t summary = run.err.rfind("Integrated loudness:");
    const size_t at = run.err.find("I:", summary == std::string::npos ? 0 : summary);
    // 0 is far from each expected loudness, so a missing report fails the comparison.
    if (summary == std::string::npos || at == std::string::npos)
        return 0;
    return std::stod(run.err.substr(at + 2));
}

TEST(LoudnessRender, EachClipsSoundAndTheMusicAreBroughtToTheTarget)
{
    TempDir dir;
    // A loud clip, a quiet one, one too quiet to raise all the way (-63 LUFS: 20 dB at most).
    makeSoundClip(dir, "loud.mp4", "3", "0.5*sin(2*PI*1000*t)");
    // A mono 1000 Hz sine reads about 3 below its peak in dB: 0.02 peaks at -34, so it measures
    // near -37 LUFS and needs 14 dB, within the 20 dB limit.
    makeSoundClip(dir, "quiet.mp4", "3", "0.02*sin(2*PI*1000*t)");
    makeSoundClip(dir, "faint.mp4", "3", "0.001*sin(2*PI*1000*t)");
    makeMusic(dir);
    // Measured after encoding, so the expected value rests on the clip as the tool reads it.
    const double faint = measuredLoudness(dir, "faint.mp4", 0, 3);
    struct Part {
        double from, seconds, loudness;
        const char *what;
    };
    const struct {
        std::vector<std::string> options;
        std::vector<Part> parts;
        const char *what;
    } cases[] = {
        {{"loud.mp4", "quiet.mp4", "faint.mp4", "--loudness", "-23"},
         // Parts clear of the 0.2 s crossfades at 2.8 s and 5.6 s.
         {{0, 2.7, -23, "the loud clip"}, {3.0, 2.5, -23, "the quiet clip"},
          {5.9, 2.5, faint + 20, "the faint clip, raised by 20 dB"}},
         "three clips to -23 LUFS"},
        {{"loud.mp4", "quiet.mp4", "--music", "music.wav", "--loudness=-16LUFS"},
         {{0, 5.0, -16, "the music alone, instead of the clips"}},
         "the music to -16 LUFS"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--duration", "0.2", "-o", "v.mp4", "-y"});
        const ToolRun run = runTool(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Measuring each part separately keeps one clip's error from being averaged away by
        // another.
        for (const Part &part : c.parts)
            EXPECT_NEAR(measuredLoudness(dir, "v.mp4", part.from, part.seconds), part.loudness, 1.0) << part.what;
    }
}

}  // namespace
