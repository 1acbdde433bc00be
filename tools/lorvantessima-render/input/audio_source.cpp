#include "input/audio_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "support/render_error.h"
#include "support/warning.h"

namespace {

// Output samples made at a time: a decoded frame (up to 65,535 samples of
// FLAC, each one many output samples at a low rate) is resampled piece by
// piece, so that what is held stays small whatever the frame and rate.
constexpr int kPieceSamples = 4096;

// The speakers FFmpeg knows by position, in the order of its channel
// masks: a count with no named layout takes the first of them, as players
// do; beyond them every channel goes to one side or the other.
constexpr int kPositionedChannels = 18;

// Seconds: 10^12 at the output's rate is a sample count well inside 64 bits.
constexpr double kFarthestSound = 1e12;

// A skip seeks when it passes over at least this many seconds, landing
// this far before where it goes: the decoder's first frames after a seek
// lack what overlaps them, and are dropped with the rest.
constexpr double kSeekAtLeast = 2.0, kSeekPreRoll = 0.5;

// `frame`'s layout, or a default one for its count when it names none.
// False for a count no layout can take (given to the resampler as a
// matrix instead).
bool inputLayout(const AVFrame &frame, AVChannelLayout &layout)
{
    const int channels = std::max(1, frame.ch_layout.nb_channels);
    if (frame.ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && av_channel_layout_copy(&layout, &frame.ch_layout) >= 0)
        return true;
    av_channel_layout_uninit(&layout);
    av_channel_layout_default(&layout, channels);
    if (layout.order != AV_CHANNEL_ORDER_UNSPEC)
        return true;
    if (channels <= kPositionedChannels) {
        av_channel_layout_uninit(&layout);
        av_channel_layout_from_mask(&layout, (uint64_t(1) << channels) - 1);
        return true;
    }
    return false;
}

}  // namespace

AudioSource::AudioSource(std::string file, double videoStart, int rate, double reach)
    : name_(std::move(file)), videoStart_(videoStart), reach_(reach), rate_(rate)
{
}

AudioSource::~AudioSource()
{
    av_channel_layout_uninit(&inLayout_);
}

std::unique_ptr<AudioSource> AudioSource::open(const InputFile &file, double videoStart, int rate, double reach,
                                               MemoryBudget &budget)
{
    std::unique_ptr<AudioSource> source(new AudioSource(file.name(), videoStart, rate, reach));
    source->format_ = file.readSparse();
    AVFormatContext *opened = source->format_.get();
    const int video = av_find_best_stream(opened, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec *codec = nullptr;
    const int stream = av_find_best_stream(opened, AVMEDIA_TYPE_AUDIO, -1, video, &codec, 0);
    if (stream == AVERROR_STREAM_NOT_FOUND) {
        // Sound whose rate and channels the probe did not reach (MPEG-TS
        // learns them from the sound's first packets) is never left out
        // unsaid.
        for (unsigned i = 0; i < opened->nb_streams; ++i)
            if (video >= 0 && undescribedSound(*opened, video, static_cast<int>(i))) {
                warning(file.name(), std::string("has sound (") +
                                         avcodec_get_name(opened->streams[i]->codecpar->codec_id) +
                                         ") whose rate and channels the file's first seconds do not tell: left out");
                break;
            }
        return nullptr;
    }
    // As players do: pictures without the sound they cannot play.
    if (stream < 0 || !codec) {
        warning(file.name(), "has sound in a format this build cannot decode: left out");
        return nullptr;
    }
    for (unsigned i = 0; i < opened->nb_streams; ++i)
        if (static_cast<int>(i) != stream)
            opened->streams[i]->discard = AVDISCARD_ALL;
    source->format_.readOnly(stream);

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
    budget.reserve(file.name(), "decoding its sound", kSoundBytes);
    source->sound_ = std::make_unique<StreamDecoder>(source->format_, stream, std::move(decoder));
    // The first frame says where the sound is: none is kept that is never
    // heard, so that an output of two such clips has no sound track.
    source->produce();
    if (source->leftOut_)
        return nullptr;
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

// The first frame places the sound against the picture: silence before a
// late start, samples passed over before an early one. Sound stamped
// beyond reach of the picture is left out.
bool AudioSource::place(const AVFrame &frame)
{
    started_ = true;
    const int64_t ts = frame.best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE)
        return true;
    const double offset = static_cast<double>(ts) * timeNum_ / timeDen_ - videoStart_;
    // However long a --max-length is asked for, a sample count stays far
    // from overflowing.
    const double reach = std::min(reach_, kFarthestSound);
    if (!std::isfinite(offset) || std::fabs(offset) > reach) {
        char seconds[40] = "far";
        if (std::isfinite(offset))
            std::snprintf(seconds, sizeof seconds, "%.6g s", std::fabs(offset));
        warning(name_, std::string("has sound stamped ") + seconds + (offset > 0 ? " after" : " before") +
                           " its picture: left out");
        return false;
    }
    const int64_t samples = std::llround(offset * rate_);
    anchorTs_ = ts;
    anchorPosition_ = samples;
    if (samples > 0)
        silence_ = samples;
    else
        drop_ = -samples;
    return true;
}

// A resampler for `frame`'s kind of sound, made again whenever the kind
// changes (streams switch channel count or rate mid-stream), after what the
// old one holds has been taken.
void AudioSource::prepareResampler(const AVFrame &frame)
{
    AVChannelLayout in{};
    const bool named = inputLayout(frame, in);
    if (resampler_ && frame.format == inFormat_ && frame.sample_rate == inRate_ &&
        av_channel_layout_compare(&in, &inLayout_) == 0) {
        av_channel_layout_uninit(&in);
        return;
    }
    if (resampler_)
        while (drainResampler()) {
        }
    resampler_.reset();
    av_channel_layout_uninit(&inLayout_);
    inLayout_ = in;  // owns it from here
    inFormat_ = frame.format;
    inRate_ = frame.sample_rate;

    SwrContext *made = nullptr;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    int r = swr_alloc_set_opts2(&made, &stereo, AV_SAMPLE_FMT_FLTP, rate_, &inLayout_,
                                static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
    resampler_.reset(made);
    if (r >= 0 && !named) {
        // Even channels to the left, odd to the right, each side's sum at
        // unit gain so that nothing clips.
        const int channels = inLayout_.nb_channels;
        std::vector<double> matrix(static_cast<size_t>(2 * channels), 0.0);
        const int left = (channels + 1) / 2, right = channels / 2;
        for (int c = 0; c < channels; ++c)
            matrix[static_cast<size_t>((c % 2) * channels + c)] = 1.0 / (c % 2 ? right : left);
        r = swr_set_matrix(made, matrix.data(), channels);
    }
    if (r == AVERROR(ENOMEM))
        throw RenderError(name_, "out of memory");
    if (r < 0 || swr_init(made) < 0)
        throw RenderError(name_, "cannot resample its sound");
}

// Resamples `count` input samples onto the end of buffered_, `room` being
// enough for all they make.
void AudioSource::appendResampled(const uint8_t *const *input, int count, int room)
{
    if (room <= 0)
        return;
    const size_t at = buffered_[0].size();
    for (std::vector<float> &channel : buffered_)
        channel.resize(at + static_cast<size_t>(room));
    uint8_t *out[2] = {reinterpret_cast<uint8_t *>(buffered_[0].data() + at),
                       reinterpret_cast<uint8_t *>(buffered_[1].data() + at)};
    const int made = swr_convert(resampler_.get(), out, room, const_cast<const uint8_t **>(input), count);
    if (made == AVERROR(ENOMEM))
        throw RenderError(name_, "out of memory");
    for (std::vector<float> &channel : buffered_)
        channel.resize(at + static_cast<size_t>(std::max(made, 0)));
}

// The next piece of the held frame: as many input samples as make about
// kPieceSamples output samples, one at least.
void AudioSource::resamplePiece()
{
    const AVFrame &frame = *frame_;
    const int64_t perPiece = std::max<int64_t>(1, int64_t(kPieceSamples) * inRate_ / rate_);
    const int count = static_cast<int>(std::min<int64_t>(perPiece, frame.nb_samples - frameUsed_));
    const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame.format));
    const int channels = frame.ch_layout.nb_channels;
    const int bytes = av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame.format));
    std::vector<const uint8_t *> input(static_cast<size_t>(planar ? channels : 1));
    const size_t skip = static_cast<size_t>(frameUsed_) * static_cast<size_t>(bytes) *
                        static_cast<size_t>(planar ? 1 : channels);
    for (size_t c = 0; c < input.size(); ++c)
        input[c] = frame.extended_data[c] + skip;
    appendResampled(input.data(), count, swr_get_out_samples(resampler_.get(), count));
    frameUsed_ += count;
    if (frameUsed_ >= frame.nb_samples) {
        av_frame_unref(frame_.get());
        frameHeld_ = false;
    }
}

bool AudioSource::drainResampler()
{
    const size_t before = buffered_[0].size();
    appendResampled(nullptr, 0, kPieceSamples);
    return buffered_[0].size() > before;
}

bool AudioSource::produce()
{
    while (!ended_) {
        if (frameHeld_) {
            resamplePiece();
            if (!buffered_[0].empty())
                return true;
            continue;
        }
        if (!sound_->next(*frame_, [this](int error) { skippedDamaged(error); })) {
            ended_ = true;
            break;
        }
        if (frame_->nb_samples <= 0 || frame_->ch_layout.nb_channels <= 0) {
            av_frame_unref(frame_.get());
            continue;
        }
        if (!started_ && !place(*frame_)) {
            av_frame_unref(frame_.get());
            ended_ = leftOut_ = true;
            return false;
        }
        if (landAt_ != AV_NOPTS_VALUE && !landAfterSeek(*frame_)) {
            av_frame_unref(frame_.get());
            continue;
        }
        prepareResampler(*frame_);
        frameHeld_ = true;
        frameUsed_ = 0;
        if (!buffered_[0].empty())
            return true;  // what the old resampler held, first
    }
    return resampler_ && drainResampler();
}

void AudioSource::skip(int64_t n)
{
    if (n >= kSeekAtLeast * rate_ && seekTo(delivered_ + n))
        return;
    SoundSource::skip(n);
}

// Where the stream is stamped a tick a sample at the output's rate, sample
// `position` is the one stamped as many ticks after the first frame.
bool AudioSource::seekTo(int64_t position)
{
    if (!started_ || ended_ || anchorTs_ == AV_NOPTS_VALUE || silence_ > 0 || timeNum_ != 1 ||
        timeDen_ != rate_ || inRate_ != rate_)
        return false;
    const int64_t ts = anchorTs_ + (position - anchorPosition_);
    const int64_t preRoll = std::llround(kSeekPreRoll * rate_);
    if (av_seek_frame(format_.get(), sound_->stream(), ts - preRoll, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    sound_->restart();
    av_frame_unref(frame_.get());
    frameHeld_ = false;
    for (std::vector<float> &channel : buffered_)
        channel.clear();
    next_ = 0;
    drop_ = 0;
    resampler_.reset();  // at the same rate it holds nothing back
    landAt_ = ts;
    delivered_ = position;
    return true;
}

bool AudioSource::landAfterSeek(const AVFrame &frame)
{
    const int64_t ts = frame.best_effort_timestamp;
    if (ts != AV_NOPTS_VALUE && ts + frame.nb_samples <= landAt_)
        return false;
    if (ts != AV_NOPTS_VALUE && ts < landAt_)
        drop_ = landAt_ - ts;
    else if (ts != AV_NOPTS_VALUE)
        silence_ = ts - landAt_;
    landAt_ = AV_NOPTS_VALUE;
    return true;
}

void AudioSource::read(float *left, float *right, int n)
{
    delivered_ += n;
    float *out[2] = {left, right};
    int done = 0;
    while (done < n) {
        if (silence_ > 0) {
            const int count = static_cast<int>(std::min<int64_t>(silence_, n - done));
            for (float *channel : out)
                std::fill_n(channel + done, count, 0.0f);
            silence_ -= count;
            done += count;
            continue;
        }
        const size_t available = buffered_[0].size() - next_;
        if (available > 0 && drop_ > 0) {
            const size_t passed = static_cast<size_t>(std::min<int64_t>(drop_, static_cast<int64_t>(available)));
            next_ += passed;
            drop_ -= static_cast<int64_t>(passed);
            continue;
        }
        if (available == 0) {
            for (std::vector<float> &channel : buffered_)
                channel.clear();
            next_ = 0;
            if (!produce()) {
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
