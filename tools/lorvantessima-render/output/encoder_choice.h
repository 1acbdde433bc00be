// Which container and encoder a video output gets, and their settings:
// chosen by the output's name and by --codec, --crf and --preset.
#ifndef LORVANTESSIMA_RENDER_ENCODER_CHOICE_H
#define LORVANTESSIMA_RENDER_ENCODER_CHOICE_H

#include <optional>
#include <string>
#include <vector>

struct AVCodec;
struct AVCodecContext;
struct AVDictionary;

struct EncoderSettings {
    std::string codec;       // "h264", "hevc", "vp9", or empty: the container's first
    std::optional<int> crf;  // the encoder's own default when unset
    std::string preset;      // H.264 and H.265; empty: medium
};

struct Container {
    const char *extension;
    const char *format;                 // FFmpeg's muxer
    std::vector<const char *> codecs;   // what --codec may ask for; the first is the default
    const char *audio;                  // its sound's encoder, or null for none
};

// The container a name ends in, or null.
const Container *containerOf(const std::string &name);

// Codec names and presets --codec and --preset take.
bool isCodecName(const std::string &name);
bool isPresetName(const std::string &name);

// The encoder for `container` under `settings`. Throws UsageError when the
// container cannot carry the codec asked for or the encoder does not take
// a setting given, RenderError naming `path` when this build of FFmpeg
// lacks the encoder.
const AVCodec *chooseEncoder(const Container &container, const EncoderSettings &settings,
                             const std::string &path);

// The encoder's options; flags that are no options are set on `encoder`.
AVDictionary *encoderOptions(AVCodecContext &encoder, const EncoderSettings &settings);

#endif
