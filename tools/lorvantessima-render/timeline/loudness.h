// Integrated loudness (EBU R 128, as ITU-R BS.1770-4 measures it) of a
// stereo sound at 48 kHz, and the gain that brings it to a target: so that
// a quiet clip after a loud one, or the music beside them, is not a jump.
#ifndef LORVANTESSIMA_RENDER_LOUDNESS_H
#define LORVANTESSIMA_RENDER_LOUDNESS_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "support/memory_budget.h"
#include "timeline/audio_mix.h"
#include "timeline/edit_sound.h"
#include "timeline/kept_sound.h"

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
// The samples read are kept in `keep` where it is given, so that the
// render plays them without decoding them again.
LoudnessMeasure measureLoudness(SoundSource &sound, int64_t samples, int rate, KeptSamples *keep = nullptr);

// The gain in dB that brings `measure` to `target` LUFS: at most
// kMaxLoudnessGainDb either way, and no more than keeps its peak at or
// below full scale; 0 for a sound the gate finds silent.
double loudnessGainDb(const LoudnessMeasure &measure, double target);

// The first pass of --loudness, over the decoding the render plays: what
// it decodes is kept (where keepDecodedSound lets `budget` hold it, for
// `subject`) and played from there, so that each sound is decoded once;
// where it is not kept, the sound is decoded again from the same file.

// The gain in dB that brings voice `voice` of `voices` (what of its
// sound plays) to `target` LUFS.
double voiceLoudnessGainDb(EditSound &voices, size_t voice, double target, MemoryBudget &budget,
                           const std::string &subject);
// The gain in dB that brings the first `samples` of `sound` to `target`
// LUFS. Where they are kept, `sound` is replaced by one that plays them
// and goes on; else `again` opens the same sound afresh to be measured.
double soundLoudnessGainDb(std::unique_ptr<SoundSource> &sound, int64_t samples, double target,
                           const std::function<std::unique_ptr<SoundSource>()> &again, MemoryBudget &budget,
                           const std::string &subject);

#endif
