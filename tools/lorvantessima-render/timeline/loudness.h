// Integrated loudness (EBU R 128, as ITU-R BS.1770-4 measures it) of a
// stereo sound at 48 kHz, and the gain that brings it to a target: so that
// a quiet clip after a loud one, or the music beside them, is not a jump.
#ifndef LORVANTESSIMA_RENDER_LOUDNESS_H
#define LORVANTESSIMA_RENDER_LOUDNESS_H

#include <cstdint>
#include <optional>

#include "timeline/audio_mix.h"

// Gains past this are not given: a near-silent clip is not raised to a
// roar of its noise.
constexpr double kMaxLoudnessGainDb = 20;

struct LoudnessMeasure {
    std::optional<double> integrated;  // LUFS; none when nothing passes the -70 LUFS gate
    double peak = 0;                   // the largest sample's magnitude
};

// `samples` of `sound` read from where it is (K-weighted, 400 ms blocks
// every 100 ms, gated at -70 LUFS and then 10 LU below the ungated mean).
// `rate` must be 48000: the K-weighting's coefficients are that rate's.
LoudnessMeasure measureLoudness(SoundSource &sound, int64_t samples, int rate);

// The gain in dB that brings `measure` to `target` LUFS: at most
// kMaxLoudnessGainDb either way, and no more than keeps its peak at or
// below full scale; 0 for a sound the gate finds silent.
double loudnessGainDb(const LoudnessMeasure &measure, double target);

#endif
