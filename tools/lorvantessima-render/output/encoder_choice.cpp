/*
 * Turns an output's name and the user's settings into an FFmpeg encoder and its options, from two
 * fixed tables. containerOf finds the container by extension, chooseEncoder takes a codec that
 * container carries and checks the settings against the encoder found, and encoderOptions then
 * fills in defaults. encoderOptions checks nothing itself, so it relies on chooseEncoder having
 * accepted the same settings.
 */
#include "output/encoder_choice.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
}

#include <strings.h>

#include <cstring>

#include "support/render_error.h"

namespace {

const std::vector<Container> &containers()
{
    // Built once and kept until the program ends, so the pointers containerOf gives out stay
    // valid.
    static const std::vector<Container> all = {
        {".mp4", "mp4", {"h264", "hevc", "vp9"}, "aac"},
        {".mov", "mov", {"h264", "hevc"}, "aac"},
        {".mkv", "matroska", {"h264", "hevc", "vp9"}, "aac"},
        {".webm", "webm", {"vp9"}, "libopus"},
        {".gif", "gif", {}, nullptr},
    };
    return all;
}

struct Encoders {
    const char *codec;
    std::vector<const char *> names;  // the first this build has wins
};

// Without libx264 H.264 gives way to MPEG-4 Visual, and VP9 to VP8, so that
// a plain build still writes a playable file.
const std::vector<Encoders> &encoders()
{
    static const std::vector<Encoders> all = {
        {"h264", {"libx264", "mpeg4"}},
        {"hevc", {"libx265"}},
        {"vp9", {"libvpx-vp9", "libvpx"}},
        {"gif", {"gif"}},
    };
    return all;
}

const char *const kPresets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                "medium",    "slow",      "slower",   "veryslow", "placebo"};

void set(AVDictionary **options, const char *key, const std::string &value)
{
    av_dict_set(options, key, value.c_str(), 0);
}

bool takesPreset(const std::string &encoder)
{
    return encoder == "libx264" || encoder == "libx265";
}

// The highest CRF an encoder takes, or 0 for one that takes none.
int maxCrf(const std::string &encoder)
{
    if (encoder == "libx264" || encoder == "libx265")
        return 51;
    if (encoder == "libvpx-vp9" || encoder == "libvpx")
        return 63;
    return 0;
}

}  // namespace

const Container *containerOf(const std::string &name)
{
    for (const Container &c : containers()) {
        const size_t n = std::strlen(c.extension);
        // Compares the tail without regard to case: for "a.MP4" the last 4 of 5 characters match
        // ".mp4". A name that is nothing but the extension is refused by the size test.
        if (name.size() > n && strcasecmp(name.c_str() + name.size() - n, c.extension) == 0)
            return &c;
    }
    return nullptr;
}

bool isCodecName(const std::string &name)
{
    // Accepts a name whatever the container; chooseEncoder decides whether the two go together.
    // "gif" is left out, as it comes from the container alone.
    return name == "h264" || name == "hevc" || name == "vp9";
}

bool isPresetName(const std::string &name)
{
    for (const char *p : kPresets)
        if (name == p)
            return true;
    return false;
}

const AVCodec *chooseEncoder(const Container &container, const EncoderSettings &settings, const std::string &path)
{
    // An empty codec list marks the GIF container, which therefore refuses every --codec below,
    // with no list to offer in the message.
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
    const AVCodec *found = nullptr;
    // Names are tried in table order and the first hit stays, so "h264" yields mpeg4 only where
    // libx264 is absent.
    for (const Encoders &e : encoders())
        if (codec == e.codec)
            for (const char *name : e.names)
                if (!found)
                    found = avcodec_find_encoder_by_name(name);
    if (!found)
        throw RenderError(path, "this build of FFmpeg has no " + codec + " encoder");
    // Limits go by the encoder found, not the codec asked for: when H.264 falls back to mpeg4, a
    // preset is refused.
    const std::string name = found->name;
    if (settings.crf && *settings.crf > maxCrf(name))
        throw UsageError(maxCrf(name) == 0 ? "--crf: the " + name + " encoder takes no CRF"
                                           : "--crf: the " + name + " encoder takes 0 to " +
                                                 std::to_string(maxCrf(name)));
    if (!settings.preset.empty() && !takesPreset(name))
        throw UsageError("--preset: the " + name + " encoder takes none (H.264 and H.265 do)");
    return found;
}

// Defaults: visually transparent for a transition, quick to make.
AVDictionary *encoderOptions(AVCodecContext &encoder, const EncoderSettings &settings)
{
    const std::string name = encoder.codec->name;
    const std::string preset = settings.preset.empty() ? "medium" : settings.preset;
    // Stays null until the first set, and null is FFmpeg's empty dictionary: mpeg4 and gif return
    // it so. The caller owns the result and frees it.
    AVDictionary *options = nullptr;
    // The names tested here must match those in encoders(); one without a branch gets no options,
    // and its CRF would be dropped silently.
    if (name == "libx264") {
        set(&options, "crf", std::to_string(settings.crf.value_or(18)));
        set(&options, "preset", preset);
    } else if (name == "libx265") {
        set(&options, "crf", std::to_string(settings.crf.value_or(20)));
        set(&options, "preset", preset);
        set(&options, "x265-params", "log-level=none");
    } else if (name == "libvpx-vp9") {
        set(&options, "crf", std::to_string(settings.crf.value_or(30)));
        set(&options, "b", "0");
        set(&options, "deadline", "good");
        set(&options, "cpu-used", "4");
        set(&options, "row-mt", "1");
    } else if (name == "libvpx") {
        set(&options, "crf", std::to_string(settings.crf.value_or(8)));
        set(&options, "b", "4M");
        set(&options, "deadline", "good");
    } else if (name == "mpeg4") {
        // Fixed-quality mode is set on the context rather than in the dictionary, so this must run
        // before the encoder is opened. The quality is in lambda units: a quantiser of 3 times
        // FF_QP2LAMBDA (118) gives 354.
        encoder.flags |= AV_CODEC_FLAG_QSCALE;
        encoder.global_quality = FF_QP2LAMBDA * 3;
    }
    return options;
}
