// What the --smart tests read back from a spliced file: its decode times
// and stream facts as ffprobe gives them, and its frames as FFmpeg, melt
// and GStreamer each decode them.
#ifndef LORVANTESSIMA_TEST_RENDER_SPLICED_FILES_H
#define LORVANTESSIMA_TEST_RENDER_SPLICED_FILES_H

#include <cstddef>
#include <string>
#include <vector>

constexpr size_t kLuma64x48 = 64 * 48;

// The NAL units of the Annex B stream in `path`, each with its start code.
std::vector<std::string> annexBUnits(const std::string &path);

// ffprobe's count of the frames it decodes in `file`.
long countedFrames(const std::string &file, const std::string &dir);

// The decode times of `file`'s video packets, in their order.
std::vector<long> decodeTimes(const std::string &file, const std::string &dir);

// What ffprobe says of the video stream, one "key=value" a line:
// `entries` as -show_entries takes them.
std::string probedVideo(const std::string &file, const std::string &entries, const std::string &dir);

// The luma planes (`luma` bytes each) of every frame `program` decodes into
// a raw 4:2:0 file: `args` run with "RAW" replaced by that file's name.
std::vector<std::string> lumaFrames(const std::string &program, std::vector<std::string> args,
                                    const std::string &dir, size_t luma = kLuma64x48);
std::vector<std::string> ffmpegFrames(const std::string &file, const std::string &dir, size_t luma = kLuma64x48);

// GStreamer's parser and decoder for the stream, and whether its frames
// must be FFmpeg's to the byte (OpenH264 is held to the count alone).
struct GstreamerDecoder {
    const char *parser, *decoder;
    bool exact;
};
constexpr GstreamerDecoder kOpenH264{"h264parse", "openh264dec", false};
constexpr GstreamerDecoder kAvdecH264{"h264parse", "avdec_h264", true};
constexpr GstreamerDecoder kVp9dec{"vp9parse", "vp9dec", true};
constexpr GstreamerDecoder kAvdecVp9{"vp9parse", "avdec_vp9", true};
constexpr GstreamerDecoder kAvdecH265{"h265parse", "avdec_h265", true};

// FFmpeg shows `frames` frames of `file`; melt, placing frames by their
// times, shows the same frames each in its place; GStreamer through
// `gstreamer` shows as many (and the same, where it is exact).
void expectEveryDecoderShowsEveryFrame(const std::string &file, const std::string &dir, size_t frames,
                                       const GstreamerDecoder &gstreamer, size_t luma = kLuma64x48);

// Each frame shown is the render in full's but for the encoders' loss: a
// frame missing, out of place or on its side is far off.
void expectCloseTo(const std::vector<std::string> &shown, const std::vector<std::string> &inFull);

#endif
