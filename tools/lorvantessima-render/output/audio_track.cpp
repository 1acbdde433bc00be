#include "output/audio_track.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

#include "support/render_error.h"

AudioTrack::AudioTrack(AVFormatContext &format, const AVCodec &codec, AudioMix &mix, const std::string &path)
    : mix_(mix), path_(path),
      encoder_(codec, format.oformat->flags & AVFMT_GLOBALHEADER, path, [this](AVPacket &packet) { encoded(packet); })
{
    stream_ = avformat_new_stream(&format, nullptr);
    if (!stream_)
        throw RenderError(path_, "out of memory");
    encoder_.describe(*stream_);
    // Matroska states an encoder's start-up samples (Opus's pre-skip) as the
    // track's CodecDelay and stamps each block that much later than the
    // sound it plays, so that the first sample kept plays at 0 beside the
    // first picture. Muxers up to Lavf 59.30.100 write the delay but leave
    // the stamps as the encoder gives them, below 0, and then shift every
    // track later to 0: the pictures too, the sound playing 7 ms early.
    // There the sound is stamped here; later muxers stamp it themselves.
    const bool matroska = std::strcmp(format.oformat->name, "matroska") == 0 ||
                          std::strcmp(format.oformat->name, "webm") == 0;
    if (matroska && codec.id == AV_CODEC_ID_OPUS && avformat_version() <= AV_VERSION_INT(59, 30, 100))
        delay_ = stream_->codecpar->initial_padding;
}

void AudioTrack::encoded(AVPacket &packet)
{
    if (packet.pts != AV_NOPTS_VALUE)
        packet.pts += delay_;
    if (packet.dts != AV_NOPTS_VALUE)
        packet.dts += delay_;
    av_packet_rescale_ts(&packet, AVRational{1, AudioMix::kRate}, stream_->time_base);
    packet.stream_index = stream_->index;
    send(packet);
}

bool AudioTrack::next(int64_t &waitsFor)
{
    const int64_t left = mix_.totalSamples() - mix_.position();
    if (left > 0) {
        // A whole frame waits for the pictures to reach its end; the very
        // last, shorter one for them to pass its start.
        const int frameSize = encoder_.frameSize();
        waitsFor = mix_.position() + (left >= frameSize ? frameSize : 1);
        return true;
    }
    waitsFor = kAtTheEnd;
    return !flushed_;
}

void AudioTrack::take()
{
    const int64_t left = mix_.totalSamples() - mix_.position();
    if (left > 0) {
        encoder_.encodeFrom(mix_, static_cast<int>(std::min<int64_t>(encoder_.frameSize(), left)));
        return;
    }
    encoder_.flush();
    flushed_ = true;
}
