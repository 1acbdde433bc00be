#include "input/audio_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>

#include "support/render_error.h"
#include "support/warning.h"

AudioSource::AudioSource(std::string file, double videoStart, int rate)
    : name_(std::move(file)), videoStart_(videoStart), rate_(rate)
{
}

std::unique_ptr<AudioSource> AudioSource::open(const InputFile &file, double videoStart, int rate)
{
    std::unique_ptr<AudioSource> source(new AudioSource(file.name(), videoStart, rate));
    source->format_ = file.read();
    AVFormatContext *opened = source->format_.get();
    const int video = av_find_best_stream(opened, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec *codec = nullptr;
    const int stream = av_find_best_stream(opened, AVMEDIA_TYPE_AUDIO, -1, video, &codec, 0);
    if (stream == AVERROR_STREAM_NOT_FOUND)
        return nullptr;
    // As players do: pictures without the sound they cannot play.
    if (stream < 0 || !codec) {
        warning(file.name(), "has sound in a format this build cannot decode: left out");
        return nullptr;
    }
    for (unsigned i = 0; i < opened->nb_streams; ++i)
        if (static_cast<int>(i) != stream)
            opened->streams[i]->discard = AVDISCARD_ALL;

    const AVStream &audio = *opened->streams[stream];
    source->timeNum_ = audio.time_base.num;
    source->timeDen_ = audio.time_base.den;
    CodecContextPtr decoder = newDecoder(audio, codec, file.name());
    source->frame_.reset(av_frame_alloc());
    if (!decoder || !source->frame_)
        throw RenderError(file.name(), "out of memory");
    const int r = avcodec_open2(decoder.get(), codec, nullptr);
    if (r == AVERROR(ENOMEM))
        throw RenderError(file.name(), "out of memory");
    if (r < 0) {
        warning(file.name(), "has sound that cannot be decoded (" + ffmpegReason(r) + "): left out");
        return nullptr;
    }
    source->sound_ = std::make_unique<StreamDecoder>(*opened, stream, std::move(decoder));
    return source;
}

void AudioSource::skippedDamaged(int error)
{
    if (error == AVERROR(ENOMEM))
        throw RenderError(name_, "out of memory");
    if (!warned_)
        warning(name_, "skipped damaged sound (" + ffmpegReason(error) + ")");
    warned_ = true;
}

// Resampled samples of one decoded frame onto the end of buffered_. The
// first frame places the sound against the picture: silence before a late
// start, samples passed over before an early one.
void AudioSource::take(const AVFrame &frame)
{
    if (!started_) {
        started_ = true;
        const AVRational tb{timeNum_, timeDen_};
        const int64_t ts = frame.best_effort_timestamp;
        const double offset = ts == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(ts) * tb.num / tb.den - videoStart_;
        const int64_t samples = std::llround(offset * rate_);
        if (samples > 0)
            for (std::vector<float> &channel : buffered_)
                channel.insert(channel.end(), static_cast<size_t>(std::min<int64_t>(samples, int64_t(rate_) * 3600)), 0.0f);
        else
            drop_ = -samples;
    }
    if (!resampler_) {
        SwrContext *made = nullptr;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        AVChannelLayout in{};  // av_channel_layout_copy frees what it is given first
        if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy(&in, &frame.ch_layout) < 0)
            av_channel_layout_default(&in, std::max(1, frame.ch_layout.nb_channels));
        const int r = swr_alloc_set_opts2(&made, &stereo, AV_SAMPLE_FMT_FLTP, rate_, &in,
                                          static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        resampler_.reset(made);
        if (r < 0 || swr_init(made) < 0)
            throw RenderError(name_, "cannot resample its sound");
    }
    const int room = swr_get_out_samples(resampler_.get(), frame.nb_samples);
    if (room <= 0)
        return;
    const size_t at = buffered_[0].size();
    for (std::vector<float> &channel : buffered_)
        channel.resize(at + static_cast<size_t>(room));
    uint8_t *out[2] = {reinterpret_cast<uint8_t *>(buffered_[0].data() + at),
                       reinterpret_cast<uint8_t *>(buffered_[1].data() + at)};
    const int made = swr_convert(resampler_.get(), out, room, const_cast<const uint8_t **>(frame.extended_data),
                                 frame.nb_samples);
    for (std::vector<float> &channel : buffered_)
        channel.resize(at + static_cast<size_t>(std::max(made, 0)));
}

bool AudioSource::decodeMore()
{
    if (!sound_->next(*frame_, [this](int error) { skippedDamaged(error); }))
        return false;
    take(*frame_);
    av_frame_unref(frame_.get());
    return true;
}

void AudioSource::read(float *left, float *right, int n)
{
    float *out[2] = {left, right};
    int done = 0;
    while (done < n) {
        size_t available = buffered_[0].size() - next_;
        if (available > 0 && drop_ > 0) {
            const size_t passed = static_cast<size_t>(std::min<int64_t>(drop_, static_cast<int64_t>(available)));
            next_ += passed;
            drop_ -= static_cast<int64_t>(passed);
            continue;
        }
        if (available == 0) {
            buffered_[0].erase(buffered_[0].begin(), buffered_[0].begin() + static_cast<ptrdiff_t>(next_));
            buffered_[1].erase(buffered_[1].begin(), buffered_[1].begin() + static_cast<ptrdiff_t>(next_));
            next_ = 0;
            if (!decodeMore()) {
                if (resampler_ && swr_get_delay(resampler_.get(), rate_) > 0) {
                    // What the resampler still holds.
                    const int room = static_cast<int>(swr_get_delay(resampler_.get(), rate_)) + 32;
                    for (std::vector<float> &channel : buffered_)
                        channel.resize(static_cast<size_t>(room));
                    uint8_t *tail[2] = {reinterpret_cast<uint8_t *>(buffered_[0].data()),
                                        reinterpret_cast<uint8_t *>(buffered_[1].data())};
                    const int made = swr_convert(resampler_.get(), tail, room, nullptr, 0);
                    for (std::vector<float> &channel : buffered_)
                        channel.resize(static_cast<size_t>(std::max(made, 0)));
                    if (made > 0)
                        continue;
                }
                for (float *channel : out)
                    std::fill(channel + done, channel + n, 0.0f);
                return;
            }
            continue;
        }
        const int count = static_cast<int>(std::min<size_t>(available, static_cast<size_t>(n - done)));
        for (int c = 0; c < 2; ++c)
            std::copy_n(buffered_[c].begin() + static_cast<ptrdiff_t>(next_), count, out[c] + done);
        next_ += static_cast<size_t>(count);
        done += count;
    }
}
