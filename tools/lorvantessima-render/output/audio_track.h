// The sound of a video output: the mix encoded (AAC, or Opus in WebM) as a
// track of steps, each an encoder frame (or the encoder's last packets),
// that the sound stage (output/sound_stage) takes in turn; each step waits
// for the pictures to reach its frame's end, so that sound and picture end
// within one audio frame.
#ifndef LORVANTESSIMA_RENDER_AUDIO_TRACK_H
#define LORVANTESSIMA_RENDER_AUDIO_TRACK_H

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "output/sound_encoder.h"
#include "timeline/audio_mix.h"
#include "support/ffmpeg_ptr.h"

struct AVCodec;
struct AVStream;

// What the sound stage takes, step by step, beside the pictures.
class SoundTrack {
public:
    using PacketOut = std::function<void(AVPacket &packet)>;
    // A step that waits for no picture, and one that comes only at the end.
    static constexpr int64_t kAnyTime = std::numeric_limits<int64_t>::min();
    static constexpr int64_t kAtTheEnd = std::numeric_limits<int64_t>::max();

    virtual ~SoundTrack() = default;
    // Where its packets go, each in its stream's time base and numbered
    // as its stream: set once, before the first step.
    void sendTo(PacketOut out) { out_ = std::move(out); }
    // Readies the next step and gives in `waitsFor` the sample on the
    // output's timeline the pictures must reach before it is taken
    // (kAnyTime, kAtTheEnd); false when the track is complete. Asked again
    // before the step is taken, it gives the same.
    virtual bool next(int64_t &waitsFor) = 0;
    // Takes the step readied: its packets go out as they are made.
    virtual void take() = 0;

protected:
    void send(AVPacket &packet) { out_(packet); }

private:
    PacketOut out_;
};

// The whole mix encoded.
class AudioTrack : public SoundTrack {
public:
    // Adds the stream to `format`, before its header is written. Throws
    // RenderError naming `path`.
    AudioTrack(AVFormatContext &format, const AVCodec &codec, AudioMix &mix, const std::string &path);

    // A frame of the encoder's size at a time, the very last one shorter;
    // then the encoder's last packets.
    bool next(int64_t &waitsFor) override;
    void take() override;

private:
    void encoded(AVPacket &packet);

    AudioMix &mix_;
    std::string path_;
    AVStream *stream_ = nullptr;
    SoundEncoder encoder_;
    int64_t delay_ = 0;  // samples added to the encoder's stamps: the muxer's CodecDelay
    bool flushed_ = false;
};

#endif
