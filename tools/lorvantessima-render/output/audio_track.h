// The sound of a video output: the mix encoded (AAC, or Opus in WebM) and
// interleaved with the pictures, up to each picture's time as it is
// written, so that sound and picture end within one audio frame.
#ifndef LORVANTESSIMA_RENDER_AUDIO_TRACK_H
#define LORVANTESSIMA_RENDER_AUDIO_TRACK_H

#include <cstdint>
#include <string>

#include "output/sound_encoder.h"
#include "timeline/audio_mix.h"
#include "support/ffmpeg_ptr.h"

struct AVCodec;
struct AVStream;

// What the video writer interleaves its pictures with.
class SoundTrack {
public:
    virtual ~SoundTrack() = default;
    // The sound up to `seconds` into the output.
    virtual void writeUntil(double seconds) = 0;
    // The rest of the sound.
    virtual void finish() = 0;
};

// The whole mix encoded.
class AudioTrack : public SoundTrack {
public:
    // Adds the stream to `format`, before its header is written. Throws
    // RenderError naming `path`.
    AudioTrack(AVFormatContext &format, const AVCodec &codec, AudioMix &mix, const std::string &path);

    void writeUntil(double seconds) override;
    // The rest of the sound, then the encoder's last packets.
    void finish() override;

private:
    void write(AVPacket &packet);

    AVFormatContext &format_;
    AudioMix &mix_;
    std::string path_;
    AVStream *stream_ = nullptr;
    SoundEncoder encoder_;
    int64_t delay_ = 0;  // samples added to the encoder's stamps: the muxer's CodecDelay
};

#endif
