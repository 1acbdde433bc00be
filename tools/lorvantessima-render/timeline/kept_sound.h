// A sound's first samples kept as they were first read (the loudness's
// first pass), played again from memory and then on from the sound
// itself: what was decoded once is not decoded again for the render.
#ifndef LORVANTESSIMA_RENDER_KEPT_SOUND_H
#define LORVANTESSIMA_RENDER_KEPT_SOUND_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/memory_budget.h"
#include "timeline/audio_mix.h"

struct KeptSamples {
    std::vector<float> left, right;
    int64_t count() const { return static_cast<int64_t>(left.size()); }
};

// The bytes `samples` stereo samples take when kept.
uint64_t keptBytes(int64_t samples);

// Whether `bytes` of decoded sound are kept for `subject`: reserved from
// `budget` when they take no more than a quarter of what it leaves, so
// that the encoder fitted after them keeps the rest; else the sound is
// decoded again, from the same file, and nothing is reserved.
bool keepDecodedSound(MemoryBudget &budget, const std::string &subject, uint64_t bytes);

class KeptSound : public SoundSource {
public:
    using Rest = std::function<std::unique_ptr<SoundSource>()>;
    // `kept` first, then what `rest` gives (asked once, when first
    // needed; null is silence): the same sound from just after them.
    KeptSound(std::shared_ptr<const KeptSamples> kept, Rest rest);
    void read(float *left, float *right, int n) override;
    void skip(int64_t n) override;

    // A rest that is `sound` itself, read up to the end of what was kept.
    static Rest goingOn(std::unique_ptr<SoundSource> sound);
    // A rest that opens the sound afresh with `open` and passes over its
    // first `samples` by decoding them (no seek: the samples after are
    // the ones a reading through gives).
    static Rest reopenedAfter(std::function<std::unique_ptr<SoundSource>()> open, int64_t samples);

private:
    SoundSource *rest();

    std::shared_ptr<const KeptSamples> kept_;
    int64_t next_ = 0;  // the next kept sample to give
    Rest open_;
    std::unique_ptr<SoundSource> rest_;
};

#endif
