/*
 * Turns the mix's float stereo into encoded packets. The constructor opens the encoder and sizes
 * the buffers to its frame. Each encodeFrom then mixes, converts and sends one frame, and the
 * packets that are ready go to the taker within that same call. flush comes last, since an encoder
 * that has been drained refuses further frames.
 */
#include "output/sound_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "support/render_error.h"

void SoundEncoder::fail(const std::string &what, int error) const
{
    // Only a negative `error` is an FFmpeg code with a reason to add; callers pass 0 when they
    // have none.
    throw RenderError(path_, error < 0 ? what + ": " + ffmpegReason(error) : what);
}

SoundEncoder::SoundEncoder(const AVCodec &codec, bool globalHeader, const std::string &path, PacketTaker take)
    : path_(path), take_(std::move(take))
{
    encoder_.reset(avcodec_alloc_context3(&codec));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!encoder_ || !frame_ || !packet_)
        fail("out of memory", 0);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;  // FFmpeg 5.1 takes it unconst
    int r = av_channel_layout_copy(&encoder_->ch_layout, &stereo);
    encoder_->sample_rate = AudioMix::kRate;
    encoder_->sample_fmt = codec.sample_fmts ? codec.sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    encoder_->bit_rate = 192000;
    encoder_->time_base = AVRational{1, AudioMix::kRate};
    if (globalHeader)
        encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // `r` still holds the layout copy's result, so either failure reaches the one check below.
    if (r >= 0)
        r = avcodec_open2(encoder_.get(), &codec, nullptr);
    if (r < 0)
        fail(std::string("cannot open the ") + codec.name + " encoder", r);
    // An encoder that takes frames of any length reports 0 here, and the default of 1024 stays.
    if (encoder_->frame_size > 0)
        frameSize_ = encoder_->frame_size;
    delay_ = encoder_->initial_padding;

    SwrContext *converter = nullptr;
    r = swr_alloc_set_opts2(&converter, &encoder_->ch_layout, encoder_->sample_fmt, AudioMix::kRate, &stereo,
                            AV_SAMPLE_FMT_FLTP, AudioMix::kRate, 0, nullptr);
    // Owned before the checks, so that a throw below still frees it.
    converter_.reset(converter);
    if (r < 0 || swr_init(converter) < 0)
        fail("cannot convert sound for the encoder", 0);
    for (std::vector<float> &plane : planes_)
        plane.resize(static_cast<size_t>(frameSize_));
}

void SoundEncoder::describe(AVStream &stream) const
{
    const int r = avcodec_parameters_from_context(stream.codecpar, encoder_.get());
    if (r < 0)
        fail("cannot set up the sound stream", r);
    stream.time_base = encoder_->time_base;
}

// Takes every packet that is ready, so that the next send is not refused for a full encoder. A
// null `frame` starts the draining, which ends in AVERROR_EOF rather than EAGAIN.
void SoundEncoder::encode(const AVFrame *frame)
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
        take_(*packet_);
        // The packet is reused: a taker that wants the data longer must take its own reference or
        // move it out.
        av_packet_unref(packet_.get());
    }
}

// `n` must not exceed frameSize(), the length of the planes mixed into.
void SoundEncoder::encodeFrom(AudioMix &mix, int n)
{
    const int64_t pts = mix.position();
    mix.mix(planes_[0].data(), planes_[1].data(), n);

    // The encoder may still hold the last frame's buffer, so each call drops its reference and
    // allocates anew; the unref also clears the fields, which must be set again before the
    // allocation.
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
    // Both sides run at the same rate, so `n` samples in give `n` out.
    r = swr_convert(converter_.get(), frame_->extended_data, n, in, n);
    if (r < 0)
        fail("cannot convert sound for the encoder", r);
    frame_->pts = pts;
    encode(frame_.get());
}

void SoundEncoder::flush()
{
    encode(nullptr);
}
