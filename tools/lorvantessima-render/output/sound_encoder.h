// The output's sound encoder (AAC, or Opus in WebM) fed from the mix: a
// frame of the encoder's size at a time, each packet handed on in the
// encoder's time base (one tick a sample) as it comes.
#ifndef LORVANTESSIMA_RENDER_SOUND_ENCODER_H
#define LORVANTESSIMA_RENDER_SOUND_ENCODER_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/ffmpeg_ptr.h"
#include "timeline/audio_mix.h"

struct AVCodec;
struct AVStream;

class SoundEncoder {
public:
    using PacketTaker = std::function<void(AVPacket &packet)>;

    // Opens `codec` for the mix's rate in stereo, with its setup in the
    // stream's header where `globalHeader`. Throws RenderError naming `path`.
    SoundEncoder(const AVCodec &codec, bool globalHeader, const std::string &path, PacketTaker take);

    int frameSize() const { return frameSize_; }
    // How many samples late the encoder's packets give the sound it is fed.
    int delay() const { return delay_; }
    // The stream's parameters and time base, as the encoder describes them.
    void describe(AVStream &stream) const;
    // The next `n` samples of `mix` (a frame, or fewer at the very end),
    // stamped with the mix's position.
    void encodeFrom(AudioMix &mix, int n);
    // The encoder's last packets.
    void flush();

private:
    void encode(const AVFrame *frame);
    [[noreturn]] void fail(const std::string &what, int error) const;

    std::string path_;
    PacketTaker take_;
    CodecContextPtr encoder_;
    FramePtr frame_;
    PacketPtr packet_;
    SwrContextPtr converter_;  // to the encoder's sample format
    std::vector<float> planes_[2];
    int frameSize_ = 1024;
    int delay_ = 0;
};

#endif
