#include "output/encoder_profiles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
}

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "support/render_error.h"

namespace {

const std::vector<ContainerProfile> &containers()
{
    static const std::vector<ContainerProfile> all = {
        // extension, muxer, codecs, sound, faststart, sample entry tags, splices
        {".mp4", "mp4", {"h264", "hevc", "vp9"}, "aac", true, true, true},
        {".mov", "mov", {"h264", "hevc"}, "aac", false, true, true},
        {".mkv", "matroska", {"h264", "hevc", "vp9"}, "aac", false, false, true},
        {".webm", "webm", {"vp9"}, "libopus", false, false, true},
        {".gif", "gif", {}, nullptr, false, false, false},
    };
    return all;
}

// Without libx264 H.264 gives way to MPEG-4 Visual, and VP9 to VP8, so that
// a plain build still writes a playable file. Defaults: visually
// transparent for a transition, quick to make.
const std::vector<EncoderProfile> &encoders()
{
    static const std::vector<EncoderProfile> all = {
        // codec, encoder, crf default and max, preset, look-ahead option, frames, by preset,
        // own threads, qscale, options, cost, splices
        {"h264", "libx264", 18, 51, true, "rc-lookahead", 40, true, true, 0, {}, {50, 3.2, 12}, true},
        {"h264", "mpeg4", 0, 0, false, nullptr, 0, false, false, 3, {}, {10, 0, 4}, false},
        {"hevc", "libx265", 20, 51, true, nullptr, 0, false, false, 0, {{"x265-params", "log-level=none"}},
         {60, 3, 14}, true},
        {"vp9", "libvpx-vp9", 30, 63, false, "lag-in-frames", 25, false, false, 0,
         {{"b", "0"}, {"deadline", "good"}, {"cpu-used", "4"}, {"row-mt", "1"}}, {90, 2.4, 1}, true},
        {"vp9", "libvpx", 8, 63, false, "lag-in-frames", 25, false, false, 0, {{"b", "4M"}, {"deadline", "good"}},
         {60, 2.4, 1}, false},
        {"gif", "gif", 0, 0, false, nullptr, 0, false, false, 0, {}, {6, 0, 0}, false},
    };
    return all;
}

// The presets, the frames x264 looks ahead at each (its rc-lookahead) and
// the frames it keeps for reference (its ref) and holds back for
// reordering (none without B-frames, two with its pyramid of them), and
// the frames x265 keeps for reference (it holds back two at every preset).
struct Preset {
    const char *name;
    int x264Lookahead;
    int x264References;
    int x264Reordering;
    int x265References;
};
constexpr Preset kPresets[] = {
    {"ultrafast", 0, 1, 0, 1}, {"superfast", 0, 1, 2, 1},  {"veryfast", 10, 1, 2, 2},  {"faster", 20, 2, 2, 2},
    {"fast", 30, 2, 2, 3},     {"medium", 40, 3, 2, 3},    {"slow", 50, 5, 2, 4},      {"slower", 60, 8, 2, 5},
    {"veryslow", 60, 16, 2, 5}, {"placebo", 60, 16, 2, 5},
};
constexpr int kX264MostReordering = 2, kX265MostReordering = 2;

const Preset *presetOf(const std::string &name)
{
    for (const Preset &p : kPresets)
        if (name == p.name)
            return &p;
    return nullptr;
}

void set(AVDictionary **options, const char *key, const std::string &value)
{
    av_dict_set(options, key, value.c_str(), 0);
}

// x264's AVX-512 routines (in libx264 0.164) read heap memory that holds
// nothing they wrote, and its bytes steer the encoder's choices at every
// preset but the quickest: a heap reused differently, as threads under
// load reuse it, gave another file for the same command (MALLOC_PERTURB_,
// which fills fresh and freed blocks, shows it every time). On a CPU with
// AVX-512, x264 is held to its AVX2 routines, which read no such memory,
// at a cost: 10% more CPU time for x264 at 1080p, 6% for a whole join.
std::string x264CpuLimit()
{
#if defined(__x86_64__) || defined(__i386__)
    // What x264 takes for AVX-512, and its "AVX2" set, which it then needs
    // (with LZCNT, which every CPU with BMI2 and AVX2 has).
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512cd") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
        __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2"))
        return "asm=AVX2";
#endif
    return std::string();
}

}  // namespace

const std::vector<const char *> &presetNames()
{
    static const std::vector<const char *> names = [] {
        std::vector<const char *> all;
        for (const Preset &p : kPresets)
            all.push_back(p.name);
        return all;
    }();
    return names;
}

namespace {

// "a, b or c"
std::string listed(const std::vector<std::string> &names)
{
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return text;
}

}  // namespace

std::string splicingContainers()
{
    std::vector<std::string> names;
    for (const ContainerProfile &c : containers())
        if (c.splices)
            names.push_back(c.extension);
    return listed(names);
}

std::string splicingEncoders()
{
    std::vector<std::string> names;
    for (const EncoderProfile &e : encoders())
        if (e.splices)
            names.push_back(e.encoder);
    return listed(names);
}

const ContainerProfile *containerOf(const std::string &name)
{
    for (const ContainerProfile &c : containers()) {
        const size_t n = std::strlen(c.extension);
        if (name.size() > n && strcasecmp(name.c_str() + name.size() - n, c.extension) == 0)
            return &c;
    }
    return nullptr;
}

bool isCodecName(const std::string &name)
{
    for (const EncoderProfile &e : encoders())
        if (name == e.codec && name != "gif")
            return true;
    return false;
}

bool isPresetName(const std::string &name)
{
    return presetOf(name) != nullptr;
}

EncoderChoice chooseEncoder(const ContainerProfile &container, const EncoderSettings &settings,
                            const std::string &path)
{
    std::string codec = container.codecs.empty() ? "gif" : container.codecs.front();
    if (!settings.codec.empty()) {
        bool carried = false;
        std::string list;
        for (const char *c : container.codecs) {
            carried = carried || settings.codec == c;
            list += list.empty() ? c : std::string(", ") + c;
        }
        if (!carried)
            throw UsageError(std::string("--codec ") + settings.codec + ": a " + container.extension +
                             " file cannot carry it" + (list.empty() ? "" : " (it takes " + list + ")"));
        codec = settings.codec;
    }
    EncoderChoice found{nullptr, nullptr};
    for (const EncoderProfile &e : encoders())
        if (!found.codec && codec == e.codec)
            if (const AVCodec *encoder = avcodec_find_encoder_by_name(e.encoder))
                found = EncoderChoice{&e, encoder};
    if (!found.codec)
        throw RenderError(path, "this build of FFmpeg has no " + codec + " encoder");
    const EncoderProfile &p = *found.profile;
    const std::string name = p.encoder;
    if (settings.crf && *settings.crf > p.maxCrf)
        throw UsageError(p.maxCrf == 0 ? "--crf: the " + name + " encoder takes no CRF"
                                       : "--crf: the " + name + " encoder takes 0 to " + std::to_string(p.maxCrf));
    if (!settings.preset.empty() && !p.takesPreset)
        throw UsageError("--preset: the " + name + " encoder takes none (H.264 and H.265 do)");
    return found;
}

int defaultLookahead(const EncoderProfile &profile, const EncoderSettings &settings)
{
    if (!profile.lookaheadOption)
        return 0;
    if (!profile.presetLookahead)
        return profile.lookahead;
    const Preset *preset = presetOf(settings.preset.empty() ? kDefaultPreset : settings.preset);
    return preset ? preset->x264Lookahead : profile.lookahead;
}

// An encoder starts by allocating a frame and its analysis for every
// thread and every frame of look-ahead, whose pages the kernel zeroes as
// they are first touched: for a whole render's 22 threads and 40 frames
// at 1080p that is over a gigabyte, for a splice's stretch of 60 frames.
// Look-ahead beyond a quarter of the frames only delays the first one
// (the macroblock tree still sees the rest of the stretch), and frame
// threads beyond a third of them have no frames to take; fewer threads
// than that cost more time than their memory saves (an edit's 300
// frames on 15 threads took a fifth longer than on x264's own 22). The
// stretch's bytes differ from a whole render's, which no --smart output
// is compared with.
StretchSizing stretchSizing(std::int64_t frames, int threads, int lookahead)
{
    const std::int64_t most = std::max<std::int64_t>(frames, 1);
    return StretchSizing{static_cast<int>(std::clamp<std::int64_t>(most / 3, 1, std::max(threads, 1))),
                         static_cast<int>(std::clamp<std::int64_t>(most / 4, std::min(lookahead, 1), std::max(lookahead, 0)))};
}

AVDictionary *encoderOptions(const EncoderProfile &profile, AVCodecContext &encoder, const EncoderSettings &settings)
{
    AVDictionary *options = nullptr;
    if (profile.maxCrf > 0)
        set(&options, "crf", std::to_string(settings.crf.value_or(profile.defaultCrf)));
    if (profile.takesPreset)
        set(&options, "preset", settings.preset.empty() ? kDefaultPreset : settings.preset);
    for (const auto &[key, value] : profile.options)
        set(&options, key, value);
    if (std::string(profile.encoder) == "libx264")
        if (const std::string limit = x264CpuLimit(); !limit.empty())
            set(&options, "x264-params", limit);
    // x265's look-ahead tree (cutree), in the libx265 of Debian 12, writes
    // past a block of its own on pictures narrower than 56 pixels (valgrind:
    // 48 and 32 wide), which can take the process down; such pictures are
    // encoded without it. 64 leaves a margin.
    if (std::string(profile.encoder) == "libx265" && encoder.width > 0 && encoder.width < 64) {
        const AVDictionaryEntry *own = av_dict_get(options, "x265-params", nullptr, 0);
        set(&options, "x265-params", own ? std::string(own->value) + ":cutree=0" : "cutree=0");
    }
    if (profile.qscale > 0) {
        encoder.flags |= AV_CODEC_FLAG_QSCALE;
        encoder.global_quality = FF_QP2LAMBDA * profile.qscale;
    }
    return options;
}

int mostSplicedReordering(const EncoderProfile &profile)
{
    const std::string encoder = profile.encoder;
    return encoder == "libx264" ? kX264MostReordering : encoder == "libx265" ? kX265MostReordering : 0;
}

namespace {

// An encoder's own reordering, brought within the limits.
int reorderWithin(int reorder, const SpliceLimits &limits)
{
    if (limits.mostReorder >= 0)
        reorder = std::min(reorder, limits.mostReorder);
    return std::max(reorder, limits.leastReorder);
}

// x265's stretch within `limits`: its B-frames and their pyramid, the
// decoded picture buffer its sequence set asks for, and its level. x265
// sizes that buffer by its references and its reordering (at least the
// frames held back and two more, one frame over its references), so the
// references bring it within the limits where the reordering allows.
// FFmpeg's wrapper leaves has_b_frames 0 while x265's decode times run
// that many frames behind: set here, as the splice's decode times need it.
void limitX265Stretch(const Preset &preset, AVCodecContext &encoder, AVDictionary **options,
                      const SpliceLimits &limits)
{
    const int reorder = reorderWithin(kX265MostReordering, limits);
    // Every key frame an IDR picture, whose leading pictures need nothing
    // before it: the check decodes from any of them.
    std::string params = "open-gop=0";
    if (reorder == 0)
        params += ":bframes=0";
    else if (reorder == 1)
        params += ":b-pyramid=0";
    encoder.has_b_frames = reorder;
    const auto buffer = [&](int references) { return std::max(reorder + 2, references) + 1; };
    int references = preset.x265References;
    if (buffer(references) < limits.leastReferences)
        references = limits.leastReferences - 1;
    if (limits.mostReferences > 0 && buffer(references) > limits.mostReferences)
        references = std::max(1, limits.mostReferences - 1);
    if (references != preset.x265References)
        params += ":ref=" + std::to_string(references);
    // x265 writes the level it is given when its stream is within it (a
    // level_idc is thirty times the level, x265 takes ten times it), and
    // refuses a level it does not know.
    const int level = limits.level % 3 == 0 ? limits.level / 3 : 0;
    for (int known : {10, 20, 21, 30, 31, 40, 41, 50, 51, 52, 60, 61, 62, 85})
        if (level == known)
            params += ":level-idc=" + std::to_string(level);
    const AVDictionaryEntry *own = av_dict_get(*options, "x265-params", nullptr, 0);
    set(options, "x265-params", own ? std::string(own->value) + ":" + params : params);
}

}  // namespace

int splicedReordering(const EncoderProfile &profile, const EncoderSettings &settings, const SpliceLimits &limits)
{
    const Preset *preset = presetOf(settings.preset.empty() ? kDefaultPreset : settings.preset);
    const std::string encoder = profile.encoder;
    if (!preset)
        return 0;
    return encoder == "libx264"   ? reorderWithin(preset->x264Reordering, limits)
           : encoder == "libx265" ? reorderWithin(kX265MostReordering, limits)
                                  : 0;
}

void limitSplicedStretch(const EncoderProfile &profile, AVCodecContext &encoder, AVDictionary **options,
                         const EncoderSettings &settings, const SpliceLimits &limits)
{
    const Preset *preset = presetOf(settings.preset.empty() ? kDefaultPreset : settings.preset);
    if (preset && std::string(profile.encoder) == "libx265")
        limitX265Stretch(*preset, encoder, options, limits);
    if (std::string(profile.encoder) != "libx264" || !preset)
        return;
    // The preset's own reordering and references, brought within the limits.
    const int reorder = reorderWithin(preset->x264Reordering, limits);
    if (reorder == 0) {
        encoder.max_b_frames = 0;
    } else if (reorder != preset->x264Reordering) {
        if (preset->x264Reordering == 0)
            encoder.max_b_frames = 3;
        set(options, "b-pyramid", reorder == 1 ? "none" : "normal");
    }
    int references = preset->x264References;
    if (limits.mostReferences > 0)
        references = std::min(references, limits.mostReferences);
    references = std::max(references, limits.leastReferences);
    if (references != preset->x264References)
        encoder.refs = references;
    // x264 uses no tool beyond the profile it is given, and writes the level
    // it is given.
    if (limits.profile == 66 || limits.profile == 88)
        set(options, "profile", "baseline");
    else if (limits.profile == 77)
        set(options, "profile", "main");
    if (limits.level > 0)
        set(options, "level", std::to_string(limits.level));
}
