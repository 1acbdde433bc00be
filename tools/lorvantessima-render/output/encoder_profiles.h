// Every container and encoder a video output may get, in one table each:
// what --codec, --crf and --preset may ask of them, the options they run
// with, the tags players want, the frames they hold back and the memory
// they take. The options, the writer, the memory budget and --smart all
// read them here.
#ifndef LORVANTESSIMA_RENDER_ENCODER_PROFILES_H
#define LORVANTESSIMA_RENDER_ENCODER_PROFILES_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/memory_budget.h"

struct AVCodec;
struct AVCodecContext;
struct AVDictionary;

struct EncoderSettings {
    std::string codec;       // "h264", "hevc", "vp9", or empty: the container's first
    std::optional<int> crf;  // the encoder's own default when unset
    std::string preset;      // H.264 and H.265; empty: kDefaultPreset
};

struct ContainerProfile {
    const char *extension;
    const char *format;                 // FFmpeg's muxer
    std::vector<const char *> codecs;   // what --codec may ask for; the first is the default (none: a GIF)
    const char *audio;                  // its sound's encoder, or null for none
    bool faststart;                     // the index moved to the front: playable while it downloads
    // MP4 and QuickTime name the codec in each sample entry: Apple's players
    // take H.265 only as 'hvc1', and a splice's H.264, whose parameter sets
    // come in the stream, is 'avc3'.
    bool sampleEntryTags;
    bool splices;                       // --smart can copy H.264, H.265 or VP9 packets into it
};

struct EncoderProfile {
    const char *codec;    // what --codec calls it ("gif" for a GIF's)
    const char *encoder;  // FFmpeg's name; of a codec's profiles the first this build has wins
    int defaultCrf;       // with maxCrf 0, none
    int maxCrf;
    bool takesPreset;
    // The option that holds frames back (x264's rc-lookahead, libvpx's
    // lag-in-frames), lowered where the budget asks, or null; and the frames
    // it holds by default (x264's: by preset, see presetLookahead).
    const char *lookaheadOption;
    int lookahead;
    bool presetLookahead;
    // x264 by itself runs one and a half threads a core, as the ffmpeg CLI
    // has it: taken where the budget allows.
    bool ownThreads;
    int qscale;  // a fixed quantiser instead of a CRF (MPEG-4 Visual), or 0
    std::vector<std::pair<const char *, const char *>> options;  // set after crf and preset
    EncoderCost cost;
    bool splices;  // --smart's packets can be joined to its stream
};

// The encoders' speed presets, fastest first, as --preset takes them.
const std::vector<const char *> &presetNames();
constexpr const char *kDefaultPreset = "medium";

// For --smart's message: ".mp4, .mov, .mkv or .webm", "libx264".
std::string splicingContainers();
std::string splicingEncoders();

// The container a name ends in, or null.
const ContainerProfile *containerOf(const std::string &name);

// Codec names and presets --codec and --preset take.
bool isCodecName(const std::string &name);
bool isPresetName(const std::string &name);

struct EncoderChoice {
    const EncoderProfile *profile;
    const AVCodec *codec;
};

// The encoder for `container` under `settings`. Throws UsageError when the
// container cannot carry the codec asked for or the encoder does not take
// a setting given, RenderError naming `path` when this build of FFmpeg
// lacks the encoder.
EncoderChoice chooseEncoder(const ContainerProfile &container, const EncoderSettings &settings,
                            const std::string &path);

// The frames the encoder holds back under `settings` (0 for one that holds none).
int defaultLookahead(const EncoderProfile &profile, const EncoderSettings &settings);

// An encoder for `frames` frames alone (a splice's stretch) rather than a
// whole render's: at most `threads` threads (the encoder's own choice,
// x264's one and a half a CPU) and `lookahead` frames of look-ahead, fewer
// where the frames are too few to use them.
struct StretchSizing {
    int threads, lookahead;
};
StretchSizing stretchSizing(std::int64_t frames, int threads, int lookahead);

// The encoder's options; flags that are no options are set on `encoder`.
AVDictionary *encoderOptions(const EncoderProfile &profile, AVCodecContext &encoder,
                             const EncoderSettings &settings);

// What a splice's encoded stretch must keep within, so that a decoder
// keeps its frame buffer across both joins: at least the frames clip 0
// holds back for reordering and keeps for reference, at most clip 1's
// (-1 and 0: no bound); the profile_idc and level_idc (H.264's or H.265's)
// that describe the stream (0: any). For H.265 the frames kept for
// reference are its decoded picture buffer.
struct SpliceLimits {
    int leastReorder = 0, mostReorder = -1;
    int leastReferences = 0, mostReferences = 0;
    int profile = 0, level = 0;
};

// The most frames the encoder of a splice's stretch can hold back for
// reordering (0 for one that cannot splice).
int mostSplicedReordering(const EncoderProfile &profile);

// The frames the encoder of a splice's stretch, run with `settings` within
// `limits`, holds back for reordering: known before it is opened, so that
// every stretch's decode times can be lowered alike from the first packet.
int splicedReordering(const EncoderProfile &profile, const EncoderSettings &settings, const SpliceLimits &limits);

// Holds the encoder of a splice's stretch, run with `settings`, within
// `limits` (x264: its B-frames and their pyramid, its reference frames,
// profile and level; x265: its B-frames, references and level).
void limitSplicedStretch(const EncoderProfile &profile, AVCodecContext &encoder, AVDictionary **options,
                         const EncoderSettings &settings, const SpliceLimits &limits);

#endif
