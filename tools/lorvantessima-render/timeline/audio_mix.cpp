/*
 * Cuts each request into stretches at the crossfade's edges and reads every source strictly
 * forward, so position_ has to match what the sources have given. mix fills the buffers and moves
 * position_ on. skip passes the work to clip 0's sound while the crossfade is not reached, and
 * otherwise mixes into scratch buffers. DelayedSound wraps a source and gives its silence before
 * it first asks that source for samples.
 */
#include "timeline/audio_mix.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// `sound`'s next samples, or silence where there is none.
void readOrSilence(SoundSource *sound, float *left, float *right, int n)
{
    if (sound) {
        sound->read(left, right, n);
        return;
    }
    std::fill_n(left, n, 0.0f);
    std::fill_n(right, n, 0.0f);
}

}  // namespace

void crossfadeGains(double u, double &gain0, double &gain1)
{
    // Halfway, u = 0.5 gives both gains about 0.707: their squares add up to 1, as they do at any
    // other u.
    const double angle = std::clamp(u, 0.0, 1.0) * M_PI / 2;
    gain0 = std::cos(angle);
    gain1 = std::sin(angle);
}

AudioMix::AudioMix(std::unique_ptr<SoundSource> sound0, std::unique_ptr<SoundSource> sound1,
                   const AudioTimeline &timeline)
    : sound_{std::move(sound0), std::move(sound1)},
      fadeStart_(std::llround(timeline.transitionStart * kRate)),
      fadeEnd_(std::llround((timeline.transitionStart + timeline.transition) * kRate)),
      total_(std::llround(timeline.total * kRate))
{
}

void AudioMix::delaySound1(int64_t samples)
{
    // A null sound stays null here, so hasSound(1) still tells that clip 1 has none.
    if (sound_[1] && samples > 0)
        sound_[1] = std::make_unique<DelayedSound>(std::move(sound_[1]), samples);
}

DelayedSound::DelayedSound(std::unique_ptr<SoundSource> sound, int64_t samples)
    : sound_(std::move(sound)), delay_(samples)
{
}

void DelayedSound::read(float *left, float *right, int n)
{
    // With delay_ = 100 and n = 256, 100 zeros are written and the sound fills the other 156;
    // later reads find delay_ at 0 and go straight through.
    const int silent = static_cast<int>(std::min<int64_t>(delay_, n));
    std::fill_n(left, silent, 0.0f);
    std::fill_n(right, silent, 0.0f);
    delay_ -= silent;
    readOrSilence(sound_.get(), left + silent, right + silent, n - silent);
}

void DelayedSound::skip(int64_t n)
{
    const int64_t silent = std::min(delay_, n);
    delay_ -= silent;
    if (sound_ && n > silent)
        sound_->skip(n - silent);
}

// Samples read at a time where a source or the mix passes over some.
constexpr int kSkipPiece = 4096;

void SoundSource::skip(int64_t n)
{
    std::vector<float> scratch[2] = {std::vector<float>(kSkipPiece), std::vector<float>(kSkipPiece)};
    while (n > 0) {
        const int count = static_cast<int>(std::min<int64_t>(n, kSkipPiece));
        read(scratch[0].data(), scratch[1].data(), count);
        n -= count;
    }
}

void AudioMix::skip(int64_t n)
{
    // A skip ending exactly on fadeStart_ still takes clip 0's samples only. One that goes further
    // is mixed from its start, so that both sources end up at the new position.
    if (position_ + n <= fadeStart_) {
        if (sound_[0])
            sound_[0]->skip(n);
        position_ += n;
        return;
    }
    std::vector<float> scratch[2] = {std::vector<float>(kSkipPiece), std::vector<float>(kSkipPiece)};
    while (n > 0) {
        const int count = static_cast<int>(std::min<int64_t>(n, kSkipPiece));
        mix(scratch[0].data(), scratch[1].data(), count);
        n -= count;
    }
}

void AudioMix::mix(float *left, float *right, int n)
{
    std::vector<float> other[2];
    while (n > 0) {
        // One stretch at a time: clip 0 alone, the crossfade, clip 1 alone.
        const int64_t end = position_ < fadeStart_ ? fadeStart_ : position_ < fadeEnd_ ? fadeEnd_ : total_;
        // At least one sample is taken, so the loop still ends if position_ has reached total_.
        const int count = static_cast<int>(std::min<int64_t>(n, std::max<int64_t>(end - position_, 1)));
        // With no crossfade, fadeStart_ equals fadeEnd_ and no sample uses both sounds, so the
        // division by length below is not reached with zero.
        const bool uses0 = position_ < fadeEnd_, uses1 = position_ >= fadeStart_;
        if (!uses1) {
            readOrSilence(sound_[0].get(), left, right, count);
        } else if (!uses0) {
            readOrSilence(sound_[1].get(), left, right, count);
        } else {
            for (std::vector<float> &channel : other)
                channel.resize(static_cast<size_t>(count));
            readOrSilence(sound_[0].get(), left, right, count);
            readOrSilence(sound_[1].get(), other[0].data(), other[1].data(), count);
            const double length = static_cast<double>(fadeEnd_ - fadeStart_);
            for (int i = 0; i < count; ++i) {
                double gain0 = 0, gain1 = 0;
                // Gains are taken at the middle of each sample: a fade of 4 samples has u = 0.125,
                // 0.375, 0.625 and 0.875, the same from either end.
                crossfadeGains((static_cast<double>(position_ - fadeStart_ + i) + 0.5) / length, gain0, gain1);
                left[i] = static_cast<float>(left[i] * gain0 + other[0][static_cast<size_t>(i)] * gain1);
                right[i] = static_cast<float>(right[i] * gain0 + other[1][static_cast<size_t>(i)] * gain1);
            }
        }
        left += count;
        right += count;
        n -= count;
        position_ += count;
    }
}
