// The sound of a video output: the mix encoded (AAC, or Opus in WebM) and
// interleaved with the pictures, up to each picture's time as it is
// written, so that sound and picture end within one audio frame.
#ifndef LORVANTESSIMA_RENDER_AUDIO_TRACK_H
#define LORVANTESSIMA_RENDER_AUDIO_TRACK_H

#include <string>
#include <vector>

#include "timeline/audio_mix.h"
#include "support/ffmpeg_ptr.h"

struct AVCodec;
struct AVStream;

class AudioTrack {
public:
    // Adds the stream to `format`, before its header is written. Throws
    // RenderError naming `path`.
    AudioTrack(AVFormatContext &format, const AVCodec &codec, AudioMix &mix, const std::string &path);

    // Encodes the sound up to `seconds` into the output.
    void writeUntil(double seconds);
    // The rest of the sound, then the encoder's last packets.
    void finish();

private:
    void encode(const AVFrame *frame);
    [[noreturn]] void fail(const std::string &what, int error) const;

    AVFormatContext &format_;
    AudioMix &mix_;
    std::string path_;
    CodecContextPtr encoder_;
    AVStream *stream_ = nullptr;
    FramePtr frame_;
    PacketPtr packet_;
    SwrContextPtr converter_;  // to the encoder's sample format
    std::vector<float> planes_[2];
    int frameSize_ = 1024;
};

#endif
