// The kinds of media people bring, one row each: containers, video codecs,
// frame rates, interlacing and sound. Each row's two clips carry their
// frame numbers in their pixels and tone bursts at known times; a join, an
// edit from an in point and, for H.264 and H.265, a --smart join must show
// every source frame the timing rules choose and every burst in its place.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>

#include "exact_timing.h"
#include "numbered_clips.h"
#include "run_tool.h"
#include "support/media_files.h"
#include "timed_tones.h"

namespace {

// Faults known in the tool today. A row that meets one names it and is
// skipped with it as the reason until the mend is in (set
// LORVANTESSIMA_MATRIX_KNOWN_FAULTS=1 to run such rows anyway).

constexpr const char *kDuration = "0.4";
constexpr const char *kIn = "0.5";  // the edit's in point in clip 0
constexpr int kSoundRate = 48000;    // the decoded output's
// Seconds a burst may land off its place: players and the tool may differ
// on whether a codec's start-up samples (AC-3's 256) are sound.
constexpr double kToneSlack = 0.006;

struct MatrixRow {
    const char *name;
    const char *container;           // the clips' extension
    std::vector<std::string> video;  // ffmpeg's video options; "AV1" for whichever AV1 encoder it has
    const char *rate;                // as ffmpeg takes it
    std::vector<std::string> sound;  // ffmpeg's sound options
    const char *channels;            // "mono", "stereo", "5.1"
    int soundRate;
    double late = 0;    // the sound starts this far into the clip
    int jitterMs = 0;   // frames alternately this late and early, as a phone stamps them
    bool smart = false; // a --smart join too
    const char *fps = "";  // --fps, or "" for the clips' own
    std::vector<const char *> knownFaults = {};
    const char *rate1 = "";  // clip 1's rate where it differs from clip 0's
    const char *seconds = "1.6";  // each clip's length
    const char *clipRate(int id) const { return id == 1 && *rate1 ? rate1 : rate; }
};

void PrintTo(const MatrixRow &row, std::ostream *os) { *os << row.name; }

const std::vector<std::string> kX264 = {"-c:v", "libx264", "-preset", "ultrafast", "-g", "10"};
const std::vector<std::string> kX264BFrames = {"-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g", "12"};
std::vector<std::string> x265(int keyint)
{
    const std::string k = std::to_string(keyint);
    return {"-c:v", "libx265", "-preset", "ultrafast", "-tag:v", "hvc1", "-x265-params",
            "log-level=error:keyint=" + k + ":min-keyint=" + k + ":open-gop=0"};
}
std::vector<std::string> interlaced(std::vector<std::string> video, const char *order)
{
    const std::string tff = std::strcmp(order, "tt") == 0 ? "tff" : "bff";
    video.insert(video.end(), {"-flags", "+ildct+ilme", "-vf", "setfield=" + tff, "-field_order", order});
    return video;
}
const std::vector<std::string> kAac = {"-c:a", "aac", "-b:a", "128k"};

const MatrixRow kRows[] = {
    {"phone_mp4_h264_no_b_frames_29_97_aac", "mp4", kX264, "30000/1001", kAac, "stereo", 48000, 0, 0, true},
    {"phone_mp4_h264_jittery_30_aac_mono", "mp4", kX264BFrames, "30", kAac, "mono", 48000, 0, 4},
    {"mov_h264_b_frames_24_aac_starting_late", "mov", kX264BFrames, "24", kAac, "stereo", 48000, 0.3, 0, true},
    {"mkv_h264_23_976_mp3_44k", "mkv", kX264BFrames, "24000/1001", {"-c:a", "libmp3lame", "-b:a", "128k"},
     "stereo", 44100, 0, 0, true},
    {"phone_mp4_hevc_60_aac", "mp4", x265(20), "60", kAac, "stereo", 48000, 0, 0, true},
    {"mkv_hevc_50_flac_5_1", "mkv", x265(25), "50", {"-c:a", "flac"}, "5.1", 48000, 0, 0, true},
    {"webm_vp9_30_opus", "webm", {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-g", "10"}, "30",
     {"-c:a", "libopus"}, "stereo", 48000},
    {"webm_vp8_25_vorbis_44k", "webm", {"-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8", "-g", "10"},
     "25", {"-c:a", "libvorbis"}, "stereo", 44100},
    {"mkv_av1_25_opus", "mkv", {"AV1"}, "25", {"-c:a", "libopus"}, "stereo", 48000},
    {"camcorder_ts_h264_25i_top_field_first_ac3", "ts", interlaced(kX264BFrames, "tt"), "25", {"-c:a", "ac3"},
     "stereo", 48000, 0, 0, false, "",
     {}},
    {"camcorder_m2ts_h264_59_94_ac3_5_1", "m2ts", kX264BFrames, "60000/1001", {"-c:a", "ac3"}, "5.1", 48000, 0, 0,
     true, "", {}},
    {"broadcast_ts_mpeg2_29_97i_bottom_field_first_mp2", "ts",
     interlaced({"-c:v", "mpeg2video", "-q:v", "3", "-g", "12", "-top", "0"}, "bb"), "30000/1001", {"-c:a", "mp2"},
     "stereo", 48000},
    {"dv_like_avi_mjpeg_30_pcm_mono", "avi", {"-c:v", "mjpeg", "-q:v", "3"}, "30", {"-c:a", "pcm_s16le"}, "mono",
     48000, 0, 0, false, "", {}},
    {"mxf_mpeg2_25_pcm", "mxf", {"-c:v", "mpeg2video", "-q:v", "3", "-g", "12"}, "25", {"-c:a", "pcm_s16le"},
     "stereo", 48000, 0, 0, false, "", {}},
    {"mp4_h264_25i_top_field_first_aac", "mp4", interlaced(kX264BFrames, "tt"), "25", kAac, "stereo", 48000, 0, 0,
     false, "", {}},
    {"mkv_mpeg2_29_97i_bottom_field_first_ac3", "mkv",
     interlaced({"-c:v", "mpeg2video", "-q:v", "3", "-g", "12", "-top", "0"}, "bb"), "30000/1001", {"-c:a", "ac3"},
     "stereo", 48000, 0, 0, false, "", {}},
    {"mov_prores_24_pcm", "mov", {"-c:v", "prores_ks", "-profile:v", "0"}, "24", {"-c:a", "pcm_s24le"}, "stereo",
     48000},
    // Long enough to reach 3.32 s, where the two frames nearest an output
    // frame differ in distance by exactly one tick of 1/30000 s.
    {"mp4_h264_29_97_in_a_25_fps_edit", "mp4", kX264, "30000/1001", kAac, "stereo", 48000, 0, 0, false, "25",
     {}, "", "4"},
    // A camera's clip, then a phone's.
    {"mp4_h264_25_then_29_97", "mp4", kX264, "25", kAac, "stereo", 48000, 0, 0, false, "", {}, "30000/1001"},
};

// ---- what ffmpeg has and what ffprobe says ----------------------------------

// The AV1 encoder this ffmpeg has, with options for a quick encode; empty
// when it has none.
std::vector<std::string> av1Encoder()
{
    const ToolRun list = runProgram("ffmpeg", {"-hide_banner", "-encoders"}, ".");
    if (list.out.find(" libaom-av1 ") != std::string::npos)
        return {"-c:v", "libaom-av1", "-cpu-used", "8", "-usage", "realtime", "-g", "10"};
    if (list.out.find(" libsvtav1 ") != std::string::npos)
        return {"-c:v", "libsvtav1", "-preset", "12", "-g", "10"};
    return {};
}

// Every "key=value" ffprobe prints for `file` given `options`, in order.
std::vector<std::pair<std::string, std::string>> probe(const std::string &file, const std::vector<std::string> &options,
                                                       const std::string &dir)
{
    std::vector<std::string> args = {"-v", "error"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-of", "default=nw=1", file});
    const ToolRun run = runProgram("ffprobe", args, dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            pairs.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return pairs;
}

// The times of a clip's frames as a player shows them, from ffprobe.
ClipFrames clipFrames(const std::string &file, Exact frameDuration, const std::string &dir)
{
    ClipFrames clip;
    clip.frameDuration = frameDuration;
    std::vector<int64_t> stamps;
    for (const auto &[key, value] :
         probe(file, {"-select_streams", "v:0", "-show_entries", "stream=time_base:frame=best_effort_timestamp"}, dir)) {
        if (key == "time_base")
            clip.tick = exactFrom(value);
        else if (key == "best_effort_timestamp" && value != "N/A")
            stamps.push_back(std::stoll(value));
    }
    for (int64_t stamp : stamps)
        clip.times.push_back(Exact(stamp - stamps.front()) * clip.tick);
    return clip;
}

// When the picture starts, in seconds of the file's own clock.
double pictureStart(const std::string &file, const std::string &dir)
{
    for (const auto &[key, value] : probe(file, {"-select_streams", "v:0", "-show_entries", "stream=start_time"}, dir))
        if (key == "start_time" && value != "N/A")
            return std::stod(value);
    return 0;
}

// The sound of `file` as a player decodes it, one channel at 48 kHz, from
// its picture's first frame on: placed by the file's own stamps, the
// decoders' start-up samples dropped as players drop them.
std::vector<float> decodedSound(const std::string &file, const std::string &dir)
{
    const std::string raw = file + ".raw";
    runFfmpeg({"-copyts", "-i", file, "-vn", "-af", "aresample=async=1:first_pts=0", "-ac", "1", "-ar",
               std::to_string(kSoundRate), "-f", "f32le", raw},
              dir);
    std::ifstream in(dir + "/" + raw, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t skipped = static_cast<size_t>(std::lround(pictureStart(file, dir) * kSoundRate)) * sizeof(float);
    std::vector<float> samples(bytes.size() > skipped ? (bytes.size() - skipped) / sizeof(float) : 0);
    std::memcpy(samples.data(), bytes.data() + skipped, samples.size() * sizeof(float));
    return samples;
}

// ---- the clips --------------------------------------------------------------

void makeClip(const MatrixRow &row, const std::vector<std::string> &video, int id, const std::string &path)
{
    const char *rate = row.clipRate(id);
    std::vector<std::string> encode = video;
    if (row.jitterMs) {
        // Odd frames late, even ones early; each third, and the last (which
        // sets the clip's length), on time; on a 90 kHz clock.
        const int frames = static_cast<int>(nearest(exactFrom(row.seconds) * exactFrom(rate)));
        const std::string jitter = std::to_string(row.jitterMs / 1000.0);
        encode.insert(encode.begin(),
                      {"-vf",
                       "settb=1/90000,setpts='(N/(" + std::string(rate) + ")+if(mod(N\\,3)*lt(N\\," +
                           std::to_string(frames - 1) + ")\\,if(mod(N\\,2)\\," + jitter + "\\,-" + jitter +
                           ")\\,0))/TB'",
                       "-fps_mode", "passthrough", "-enc_time_base:v", "1:90000", "-video_track_timescale", "90000"});
    }
    encode.insert(encode.end(), row.sound.begin(), row.sound.end());
    encode.insert(encode.end(), {"-ar", std::to_string(row.soundRate)});
    std::vector<std::string> sound;
    if (row.late > 0)
        sound = {"-itsoffset", std::to_string(row.late)};
    sound.insert(sound.end(), {"-f", "lavfi", "-i",
                               toneBurstSource(id, std::stod(row.seconds), row.channels, row.soundRate, row.late)});
    makeNumberedClip(path, {64, 48, rate, row.seconds, id, encode}, sound);
}

// ---- what an output must show -----------------------------------------------

// The first dozen of `misses`, a line each.
std::string listed(const std::vector<std::string> &misses)
{
    std::string text;
    for (size_t i = 0; i < misses.size() && i < 12; ++i)
        text += "\n  " + misses[i];
    if (misses.size() > 12)
        text += "\n  ... and " + std::to_string(misses.size() - 12) + " more";
    return text;
}

// A clip's bursts where its own file puts them, found the way they are
// found in an output: each codec and container starts its sound a few
// milliseconds off, and an output is to keep the clip's sound as it is.
struct HeardBurst {
    double at, hz;
    bool silent;  // before the clip's sound starts
};

std::vector<HeardBurst> heardBursts(const std::string &file, int id, double seconds, double late,
                                    const std::string &dir)
{
    const std::vector<float> sound = decodedSound(file, dir);
    std::vector<HeardBurst> heard;
    for (const ToneBurst &burst : toneBursts(id, seconds)) {
        if (burst.start < late && burst.start + kBurstSeconds > late)
            continue;  // cut by the sound's start
        if (burst.start < late) {
            heard.push_back({burst.start, burst.hz, true});
            continue;
        }
        const BurstFound found = findBurst(sound, kSoundRate, burst.hz, burst.start - 0.02, burst.start + 0.14);
        EXPECT_LT(std::abs(found.onset - burst.start), 0.02) << file << ": the " << burst.hz << " Hz burst";
        heard.push_back({found.onset, burst.hz, false});
    }
    return heard;
}

struct Expected {
    ClipFrames clip0, clip1;
    Exact in;  // where clip 0 starts
    Exact fps;
    JoinTiming timing;
    std::vector<HeardBurst> bursts0, bursts1;
};

void expectFramesInPlace(const std::string &file, const std::string &dir, const Expected &e)
{
    const Decoded decoded = decodeFile(dir + "/" + file, true);
    ASSERT_EQ(static_cast<int64_t>(decoded.frames.size()), e.timing.frames)
        << "frames in all; the transition from output frame " << e.timing.transitionStart;
    const int64_t start = e.timing.transitionStart, last = start + e.timing.lastTransitionFrame;
    std::vector<std::string> misses;
    for (int64_t n = 0; n < e.timing.frames; ++n) {
        const Exact t(n * e.fps.den, e.fps.num);  // n / fps
        FrameCode want;
        if (n <= start)  // the transition's first frame shows input 0 whole
            want = {0, static_cast<int>(frameShownAt(e.clip0, e.in + t))};
        else if (n < last)
            continue;  // curtains part: not one clip's frame
        else  // from the transition's last frame on, input 1 whole
            want = {1, static_cast<int>(frameShownAt(e.clip1, t - Exact(start * e.fps.den, e.fps.num)))};
        const FrameCode got = readFrameCode(decoded.frames[size_t(n)]);
        if (!(got == want)) {
            std::ostringstream miss;
            miss << "output frame " << n << ": " << got << ", not " << want;
            misses.push_back(miss.str());
        }
    }
    EXPECT_TRUE(misses.empty()) << misses.size() << " frames out of place (the transition is output frames "
                                << start << " to " << last << "):" << listed(misses);
}

// Clip 1's sound may come up to `clip1Late` seconds late.
void expectTonesInPlace(const std::string &file, const std::string &dir, const Expected &e, double clip1Late)
{
    const std::vector<float> sound = decodedSound(file, dir);
    ASSERT_FALSE(sound.empty()) << "no sound";
    const double fps = e.fps.seconds();
    const double startOut = e.timing.transitionStart / fps;
    const double endOut = (e.timing.transitionStart + e.timing.lastTransitionFrame) / fps;
    const double length = e.timing.frames / fps;
    std::vector<std::string> misses;
    int checked = 0;
    auto check = [&](int id, const HeardBurst &burst, double at, double from, double to) {
        // The burst's whole search span must lie where this clip plays alone.
        if (at - 0.06 < from || at + kBurstSeconds + 0.06 > to)
            return;
        ++checked;
        std::ostringstream miss;
        miss << "clip " << id << "'s " << burst.hz << " Hz burst due at " << at << " s";
        if (burst.silent) {
            const double level = soundLevel(sound, kSoundRate, at, at + kBurstSeconds);
            if (level > kBurstLevel / 20)
                misses.push_back(miss.str() + ", before the clip's sound starts: level " + std::to_string(level));
            return;
        }
        const BurstFound found = findBurst(sound, kSoundRate, burst.hz, at - 0.06, at + 0.14);
        const double late = found.onset - at, allowed = id == 1 ? clip1Late : 0;
        if (found.onset < 0)
            misses.push_back(miss.str() + ": silence");
        else if (late < -kToneSlack || late > allowed + kToneSlack || found.purity < 0.8 ||
                 found.level < kBurstLevel / 4)
            misses.push_back(miss.str() + ": starts at " + std::to_string(found.onset) + " s, level " +
                             std::to_string(found.level) + ", " + std::to_string(found.purity) + " of it that pitch");
    };
    const double in = e.in.seconds();
    for (const HeardBurst &b : e.bursts0)
        check(0, b, b.at - in, 0, startOut);
    for (const HeardBurst &b : e.bursts1)
        check(1, b, startOut + b.at, endOut, length);
    EXPECT_GE(checked, 4) << "bursts checked";
    EXPECT_TRUE(misses.empty()) << misses.size() << " bursts out of place (the transition from " << startOut
                                << " to " << endOut << " s):" << listed(misses);
}

std::string caseName(std::string n)
{
    std::replace_if(n.begin(), n.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
    return n;
}

class MediaMatrix : public testing::TestWithParam<MatrixRow> {};

TEST_P(MediaMatrix, EveryFrameAndToneIsInItsPlace)
{
    const MatrixRow &row = GetParam();
    if (!row.knownFaults.empty() && !std::getenv("LORVANTESSIMA_MATRIX_KNOWN_FAULTS")) {
        std::string reasons;
        for (const char *fault : row.knownFaults)
            reasons += std::string(reasons.empty() ? "" : "; ") + fault;
        GTEST_SKIP() << "known fault: " << reasons;
    }
    std::vector<std::string> video = row.video;
    if (video == std::vector<std::string>{"AV1"}) {
        video = av1Encoder();
        if (video.empty())
            GTEST_SKIP() << "this ffmpeg has no AV1 encoder (libaom-av1 or libsvtav1)";
    }

    av_log_set_level(AV_LOG_ERROR);  // full-range clips' frames are converted back with a warning each
    TempDir dir;
    const std::string a = std::string("a.") + row.container, b = std::string("b.") + row.container;
    {
        auto other = std::async(std::launch::async, [&] { makeClip(row, video, 1, dir / b); });
        makeClip(row, video, 0, dir / a);
        other.get();
    }
    if (HasFatalFailure() || HasFailure())
        return;

    const Exact rate0 = exactFrom(row.clipRate(0)), rate1 = exactFrom(row.clipRate(1));
    Expected e;
    e.clip0 = clipFrames(a, Exact(1) / rate0, dir.path());
    e.clip1 = clipFrames(b, Exact(1) / rate1, dir.path());
    ASSERT_EQ(static_cast<int64_t>(e.clip0.times.size()), ceiling(exactFrom(row.seconds) * rate0)) << "clip 0's frames";
    ASSERT_EQ(static_cast<int64_t>(e.clip1.times.size()), ceiling(exactFrom(row.seconds) * rate1)) << "clip 1's frames";
    e.fps = *row.fps ? exactFrom(row.fps) : rate0;
    e.bursts0 = heardBursts(a, 0, std::stod(row.seconds), row.late, dir.path());
    e.bursts1 = heardBursts(b, 1, std::stod(row.seconds), row.late, dir.path());
    const Exact duration = exactFrom(kDuration);

    const std::string ext = std::string(row.container);
    const std::string out = ext == "mp4" || ext == "mov" || ext == "mkv" || ext == "webm" ? ext : "mp4";
    std::vector<std::string> common = {"--duration", kDuration};
    if (out != "webm")  // VP9 takes no preset
        common.insert(common.end(), {"--preset", "ultrafast"});
    if (*row.fps)
        common.insert(common.end(), {"--fps", row.fps});

    struct Render {
        const char *what;
        std::vector<std::string> args;
        Exact in;
        double clip1Late = 0;  // copied AAC sound keeps to its frames: up to one (1024 samples) late
    };
    std::vector<Render> renders = {{"a join", {a, b}, Exact(0)}};
    {
        std::ofstream(dir / "in.edit") << "input " << a << " in " << kIn << "\ninput " << b << "\n";
        renders.push_back({"an edit from an in point", {"--edit", "in.edit"}, exactFrom(kIn)});
    }
    if (row.smart)
        renders.push_back({"a --smart join", {"--smart", a, b}, Exact(0), 1024.0 / 48000});

    for (size_t r = 0; r < renders.size(); ++r) {
        const Render &render = renders[r];
        SCOPED_TRACE(render.what);
        const std::string file = "out" + std::to_string(r) + "." + out;
        std::vector<std::string> args = render.args;
        args.insert(args.end(), {"-o", file});
        args.insert(args.end(), common.begin(), common.end());
        const ToolRun run = runTool(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        e.in = render.in;
        e.timing = joinTiming(e.clip0.length(), e.in, e.clip1.length(), e.clip1.tick, e.fps, duration);
        expectFramesInPlace(file, dir.path(), e);
        expectTonesInPlace(file, dir.path(), e, render.clip1Late);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, MediaMatrix, testing::ValuesIn(kRows),
                         [](const auto &info) { return caseName(info.param.name); });

}  // namespace
