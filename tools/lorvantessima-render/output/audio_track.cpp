#include "output/audio_track.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>

#include "support/render_error.h"

void AudioTrack::fail(const std::string &what, int error) const
{
    throw RenderError(path_, error < 0 ? what + ": " + ffmpegReason(error) : what);
}

AudioTrack::AudioTrack(AVFormatContext &format, const AVCodec &codec, AudioMix &mix, const std::string &path)
    : format_(format), mix_(mix), path_(path)
{
    encoder_.reset(avcodec_alloc_context3(&codec));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    stream_ = avformat_new_stream(&format, nullptr);
    if (!encoder_ || !frame_ || !packet_ || !stream_)
        fail("out of memory", 0);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;  // FFmpeg 5.1 takes it unconst
    int r = av_channel_layout_copy(&encoder_->ch_layout, &stereo);
    encoder_->sample_rate = AudioMix::kRate;
    encoder_->sample_fmt = codec.sample_fmts ? codec.sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    encoder_->bit_rate = 192000;
    encoder_->time_base = AVRational{1, AudioMix::kRate};
    if (format.oformat->flags & AVFMT_GLOBALHEADER)
        encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (r >= 0)
        r = avcodec_open2(encoder_.get(), &codec, nullptr);
    if (r < 0)
        fail(std::string("cannot open the ") + codec.name + " encoder", r);
    r = avcodec_parameters_from_context(stream_->codecpar, encoder_.get());
    if (r < 0)
        fail("cannot set up the sound stream", r);
    stream_->time_base = encoder_->time_base;
    if (encoder_->frame_size > 0)
        frameSize_ = encoder_->frame_size;

    SwrContext *converter = nullptr;
    r = swr_alloc_set_opts2(&converter, &encoder_->ch_layout, encoder_->sample_fmt, AudioMix::kRate, &stereo,
                            AV_SAMPLE_FMT_FLTP, AudioMix::kRate, 0, nullptr);
    converter_.reset(converter);
    if (r < 0 || swr_init(converter) < 0)
        fail("cannot convert sound for the encoder", 0);
    for (std::vector<float> &plane : planes_)
        plane.resize(static_cast<size_t>(frameSize_));
}

void AudioTrack::encode(const AVFrame *frame)
{
    int r = avcodec_send_frame(encoder_.get(), frame);
    if (r < 0)
        fail("cannot encode sound", r);
    for (;;) {
        r = avcodec_receive_packet(encoder_.get(), packet_.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return;
        if (r < 0)
            fail("cannot encode sound", r);
        av_packet_rescale_ts(packet_.get(), encoder_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        r = av_interleaved_write_frame(&format_, packet_.get());
        if (r < 0)
            fail("cannot write", r);
    }
}

void AudioTrack::writeUntil(double seconds)
{
    const int64_t until = std::min(mix_.totalSamples(), static_cast<int64_t>(std::llround(seconds * AudioMix::kRate)));
    while (mix_.position() < until) {
        // Whole frames only, but for the very last one.
        const int64_t left = mix_.totalSamples() - mix_.position();
        if (left >= frameSize_ && until - mix_.position() < frameSize_)
            return;
        const int n = static_cast<int>(std::min<int64_t>(frameSize_, left));
        const int64_t pts = mix_.position();
        mix_.mix(planes_[0].data(), planes_[1].data(), n);

        av_frame_unref(frame_.get());
        frame_->nb_samples = n;
        frame_->format = encoder_->sample_fmt;
        frame_->sample_rate = AudioMix::kRate;
        int r = av_channel_layout_copy(&frame_->ch_layout, &encoder_->ch_layout);
        if (r >= 0)
            r = av_frame_get_buffer(frame_.get(), 0);
        if (r < 0)
            fail("out of memory", r);
        const uint8_t *in[2] = {reinterpret_cast<const uint8_t *>(planes_[0].data()),
                                reinterpret_cast<const uint8_t *>(planes_[1].data())};
        r = swr_convert(converter_.get(), frame_->extended_data, n, in, n);
        if (r < 0)
            fail("cannot convert sound for the encoder", r);
        frame_->pts = pts;
        encode(frame_.get());
    }
}

void AudioTrack::finish()
{
    writeUntil(static_cast<double>(mix_.totalSamples()) / AudioMix::kRate);
    encode(nullptr);
}
