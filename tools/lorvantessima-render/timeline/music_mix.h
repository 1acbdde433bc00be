// Music under the clips' sound, as an editor lays it: placed on the
// output's timeline at its own level with fades at both ends, and lowered
// ("ducked") while the clips have sound, keyed by their mix.
#ifndef LORVANTESSIMA_RENDER_MUSIC_MIX_H
#define LORVANTESSIMA_RENDER_MUSIC_MIX_H

#include <cstdint>
#include <memory>

#include "timeline/audio_mix.h"

// Where and how loud the music plays, in seconds on the output's timeline.
struct MusicPlacement {
    double start = 0;    // the music comes in this far into the output
    double fadeIn = 0;   // ... rising from silence over this long
    double fadeOut = 1;  // ... and falls to silence over the output's last this long
    double levelDb = 0;  // its gain throughout
};

// The music lowered by `depth` dB while the clips' sound reaches
// `threshold` dBFS (the louder channel's peak). The music falls over
// `attack` seconds and rises again over `release`, each a straight line in
// dB; the key holds for kDuckHold after the sound falls below the
// threshold, so that a tone's zero crossings do not open it.
struct Ducking {
    double depth = 0;  // dB; 0: no ducking
    double threshold = -40;
    double attack = 0.05, release = 0.5;
};
constexpr double kDuckHold = 0.02;  // seconds

// 10^(dB/20).
double gainOfDecibels(double db);

// `music` placed on `total` seconds of output as `placement` says: silence
// before its start and after the end, linear fades.
class PlacedMusic : public SoundSource {
public:
    PlacedMusic(std::unique_ptr<SoundSource> music, double total, const MusicPlacement &placement, int rate);
    void read(float *left, float *right, int n) override;

private:
    std::unique_ptr<SoundSource> music_;
    int64_t start_, fadeInEnd_, fadeOutStart_, total_, position_ = 0;
    double gain_;
};

// The clips' sound (may be null: silence) with `music` mixed under it,
// ducked as `ducking` says.
class MusicUnderClips : public SoundSource {
public:
    MusicUnderClips(std::unique_ptr<SoundSource> clips, std::unique_ptr<SoundSource> music,
                    const Ducking &ducking, int rate);
    void read(float *left, float *right, int n) override;

private:
    // The music's gain in dB at the next sample, `loud` being whether the
    // clips' sound there reaches the threshold.
    double nextDuckDb(bool loud);

    std::unique_ptr<SoundSource> clips_, music_;
    Ducking ducking_;
    double thresholdLinear_, fallPerSample_, risePerSample_;
    int64_t holdSamples_, holdLeft_ = 0;
    double duckDb_ = 0;           // 0 to -depth
    double lastDb_ = 0, lastGain_ = 1;  // gainOfDecibels(lastDb_), kept as pow is dear
    std::unique_ptr<float[]> scratch_[2];
    int scratchSize_ = 0;
};

#endif
