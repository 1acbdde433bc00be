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
    : format_(format), mix_(mix), path_(path),
      encoder_(codec, format.oformat->flags & AVFMT_GLOBALHEADER, path, [this](AVPacket &packet) { write(packet); })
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

void AudioTrack::write(AVPacket &packet)
{
    if (packet.pts != AV_NOPTS_VALUE)
        packet.pts += delay_;
    if (packet.dts != AV_NOPTS_VALUE)
        packet.dts += delay_;
    av_packet_rescale_ts(&packet, AVRational{1, AudioMix::kRate}, stream_->time_base);
    packet.stream_index = stream_->index;
    const int r = av_interleaved_write_frame(&format_, &packet);
    if (r < 0)
        throw RenderError(path_, "cannot write: " + ffmpegReason(r));
}

void AudioTrack::writeUntil(double seconds)
{
    const int64_t until = std::min(mix_.totalSamples(), static_cast<int64_t>(std::llround(seconds * AudioMix::kRate)));
    const int frameSize = encoder_.frameSize();
    while (mix_.position() < until) {
        // Whole frames only, but for the very last one.
        const int64_t left = mix_.totalSamples() - mix_.position();
        if (left >= frameSize && until - mix_.position() < frameSize)
            return;
        encoder_.encodeFrom(mix_, static_cast<int>(std::min<int64_t>(frameSize, left)));
    }
}

void AudioTrack::finish()
{
    writeUntil(static_cast<double>(mix_.totalSamples()) / AudioMix::kRate);
    encoder_.flush();
}
