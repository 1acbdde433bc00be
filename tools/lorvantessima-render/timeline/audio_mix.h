// The output's sound on the output's timeline: clip 0's up to the
// transition, an equal-power crossfade over it, then clip 1's. A picture,
// or a clip without sound, is silence for its part.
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

struct AudioTimeline {
    double transitionStart;  // seconds into the output; clip 1's sound starts here
    double transition;       // seconds of crossfade
    double total;            // seconds of output: the video's length
};

class AudioMix {
public:
    // The output's sample rate; stereo.
    static constexpr int kRate = 48000;

    // Either source may be null.
    AudioMix(std::unique_ptr<SoundSource> sound0, std::unique_ptr<SoundSource> sound1, const AudioTimeline &timeline);

    bool hasSound(int clip) const { return sound_[clip] != nullptr; }
    int64_t totalSamples() const { return total_; }
    int64_t position() const { return position_; }
    // The crossfade's first sample and the first after it.
    int64_t fadeStart() const { return fadeStart_; }
    int64_t fadeEnd() const { return fadeEnd_; }
    // Clip 1's sound comes `samples` later (silence before it), so that
    // its frames fall on a grid of clip 0's: before the first mix only.
    void delaySound1(int64_t samples);
    // The next `n` samples of each channel, n at most what is left.
    void mix(float *left, float *right, int n);
    // Passes over the next `n` samples, n at most what is left: before
    // the crossfade without decoding what clip 0's sound can seek past.
    void skip(int64_t n);

private:
    std::unique_ptr<SoundSource> sound_[2];

    int64_t fadeStart_, fadeEnd_, total_, position_ = 0;
};

// The crossfade's gains at `u` from 0 to 1 through it: cos and sin of a
// quarter turn, so that the sum of two unrelated sounds keeps its loudness.
void crossfadeGains(double u, double &gain0, double &gain1);

#endif
