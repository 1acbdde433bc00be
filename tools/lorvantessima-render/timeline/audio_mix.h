// The output's sound on the output's timeline, read by the writers front
// to back: the inputs' sound crossing over each transition
// (timeline/edit_sound), or the music.
#ifndef LORVANTESSIMA_RENDER_AUDIO_MIX_H
#define LORVANTESSIMA_RENDER_AUDIO_MIX_H

#include <cstdint>
#include <memory>

// A sound read front to back, stereo at AudioMix::kRate.
class SoundSource {
public:
    virtual ~SoundSource() = default;
    // The next `n` samples of each channel; silence after the end.
    virtual void read(float *left, float *right, int n) = 0;
    // Passes over the next `n` samples: read and dropped, unless the
    // source can go there more quickly.
    virtual void skip(int64_t n);
};

// `sound` coming `samples` later: silence before it.
class DelayedSound : public SoundSource {
public:
    DelayedSound(std::unique_ptr<SoundSource> sound, int64_t samples);
    void read(float *left, float *right, int n) override;
    void skip(int64_t n) override;

private:
    std::unique_ptr<SoundSource> sound_;
    int64_t delay_;  // samples of silence still to give
};

class AudioMix {
public:
    // The output's sample rate; stereo.
    static constexpr int kRate = 48000;

    // `total` seconds of `sound`, which may be null (silence).
    AudioMix(std::unique_ptr<SoundSource> sound, double total);

    int64_t totalSamples() const { return total_; }
    int64_t position() const { return position_; }
    // The next `n` samples of each channel, n at most what is left.
    void mix(float *left, float *right, int n);
    // Passes over the next `n` samples, n at most what is left, without
    // decoding what the sound can seek past.
    void skip(int64_t n);

private:
    std::unique_ptr<SoundSource> sound_;
    int64_t total_, position_ = 0;
};

// The crossfade's gains at `u` from 0 to 1 through it: cos and sin of a
// quarter turn, so that the sum of two unrelated sounds keeps its loudness.
void crossfadeGains(double u, double &gain0, double &gain1);

#endif
