// The sound of an edit on the output's timeline: each clip's from the
// start of the transition into it to the end of the transition out of it,
// with an equal-power crossfade over every transition, as two inputs have
// it. A picture, or a clip without sound, is silence for its part. A
// clip's sound is opened when its part starts and closed when it ends, so
// that at most two are decoded at once whatever the length of the edit.
#ifndef LORVANTESSIMA_RENDER_EDIT_SOUND_H
#define LORVANTESSIMA_RENDER_EDIT_SOUND_H

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "timeline/audio_mix.h"
#include "timeline/edit_plan.h"
#include "timeline/kept_sound.h"

// One input's part of the sound, in seconds on the output's timeline.
struct EditVoice {
    // Opens the input's sound when its part starts; may give null (silence).
    std::function<std::unique_ptr<SoundSource>()> open;
    double start;         // the transition into it starts (0 for the first)
    double fadeInEnd;     // ... and ends (0 for the first)
    double fadeOutStart;  // the transition out of it starts (the edit's end for the last)
    double end;           // ... and ends (the edit's end for the last)
};

// Input `k` of `count`'s part of the sound: from the start of the
// transition into it to the end of the one out of it, in seconds on the
// output's timeline; `voice`'s open is left as it is.
void placeVoice(const EditPlan &plan, size_t k, size_t count, EditVoice &voice);

class EditSound : public SoundSource {
public:
    // `voices` in the edit's order, each starting where the one before
    // fades out. `rate` is the output's sample rate.
    EditSound(std::vector<EditVoice> voices, int rate);
    // Voice `voice`'s sound comes `samples` later within its part (silence
    // before it): before it is first read only.
    void delayVoice(size_t voice, int64_t samples);
    // Voice `voice`'s sound at `gain` throughout (0: muted).
    void setVoiceGain(size_t voice, double gain);
    size_t voiceCount() const { return voices_.size(); }
    // Voice `voice`'s sound opened afresh (may be null: silence), and in
    // `samples` the length of its part: what of it plays, for measuring.
    std::unique_ptr<SoundSource> openAgain(size_t voice, int64_t &samples) const;
    // Voice `voice` plays `kept` (its first samples, read once already)
    // and only past them its sound, opened then: before it is first read.
    void keepVoice(size_t voice, std::shared_ptr<const KeptSamples> kept);
    // Opens the first `count` voices' sound now rather than when their
    // parts start; false when none of them has any.
    bool openFirst(size_t count);
    void read(float *left, float *right, int n) override;
    // Where one voice plays alone and whole, it passes over its own sound
    // (a seek, for a long way); elsewhere the mix is read and dropped.
    void skip(int64_t n) override;

private:
    struct Voice {
        EditVoice edit;
        int64_t start, fadeInEnd, fadeOutStart, end;  // samples
        int64_t delay = 0;
        double gain = 1;
        std::unique_ptr<SoundSource> sound;
        bool opened = false;
    };
    // From here up to `n` samples on, within which the same voices play
    // with gains of the same kind: its length and those voices.
    int nextStretch(int n, Voice *playing[2], int &count);
    bool playsWhole(const Voice &voice, int64_t end) const;  // alone at full gain up to `end`
    SoundSource *soundOf(Voice &voice);  // opened when first asked for
    double gainOf(const Voice &voice, int64_t sample) const;

    std::vector<Voice> voices_;
    size_t first_ = 0;  // the first voice not yet ended
    int64_t position_ = 0;
    std::vector<float> scratch_[2];
};

#endif
