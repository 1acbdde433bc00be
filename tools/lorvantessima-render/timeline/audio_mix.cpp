/*
 * Gives out stereo sound front to back, with silence where there is no source. A mix hands reads
 * and skips on to its source and counts both in its position, while a delayed sound uses up its
 * silence before it moves the sound it wraps.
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
    // Halfway, at u = 0.5, both gains are about 0.707 and their squares add up to 1.
    const double angle = std::clamp(u, 0.0, 1.0) * M_PI / 2;
    gain0 = std::cos(angle);
    gain1 = std::sin(angle);
}

AudioMix::AudioMix(std::unique_ptr<SoundSource> sound, double total)
    : sound_(std::move(sound)), total_(std::llround(total * kRate))
{
}

DelayedSound::DelayedSound(std::unique_ptr<SoundSource> sound, int64_t samples)
    : sound_(std::move(sound)), delay_(samples)
{
}

void DelayedSound::read(float *left, float *right, int n)
{
    // With 100 samples of delay left and n = 256, 100 are silent and 156 come from the sound.
    // While the delay covers all of n, the sound is asked for 0 samples.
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
        // A skip of 10000 reads 4096, 4096 and 1808.
        const int count = static_cast<int>(std::min<int64_t>(n, kSkipPiece));
        read(scratch[0].data(), scratch[1].data(), count);
        n -= count;
    }
}

void AudioMix::skip(int64_t n)
{
    if (sound_)
        sound_->skip(n);
    position_ += n;
}

void AudioMix::mix(float *left, float *right, int n)
{
    readOrSilence(sound_.get(), left, right, n);
    position_ += n;
}
