/*
 * Mixes the voices of an edit into one stereo stream. placeVoice turns the plan into seconds and
 * the constructor turns those into samples. read and skip then walk forward in stretches cut by
 * nextStretch, while soundOf opens a voice's source the first time it is needed. Both share
 * position_ and first_, which only move forward, so delays and kept samples have to be set before
 * a voice is read.
 */
#include "timeline/edit_sound.h"

#include <algorithm>
#include <cmath>

void placeVoice(const EditPlan &plan, size_t k, size_t count, EditVoice &voice)
{
    const FrameRate fps = plan.segments.front().timing.fps;
    if (k == 0) {
        voice.start = voice.fadeInEnd = 0;
    } else {
        // Segment k - 1 holds the transition into input k. At 30 fps, one starting at output frame
        // 60 and lasting 0.5 s gives start 2.0 and fadeInEnd 2.5; a cut of 0 s makes the two
        // equal.
        const EditSegment &into = plan.segments[k - 1];
        voice.start = fps.timeOf(into.transitionStart());
        voice.fadeInEnd = voice.start + into.timing.duration;
    }
    if (k + 1 < count) {
        const EditSegment &out = plan.segments[k];
        voice.fadeOutStart = fps.timeOf(out.transitionStart());
        voice.end = voice.fadeOutStart + out.timing.duration;
    } else {
        voice.fadeOutStart = voice.end = fps.timeOf(plan.frames);
    }
}

EditSound::EditSound(std::vector<EditVoice> voices, int rate)
{
    voices_.reserve(voices.size());
    for (EditVoice &edit : voices) {
        Voice voice;
        // Rounded as AudioMix rounds a transition's ends, so that an edit
        // of two clips fades over the same samples.
        voice.start = std::llround(edit.start * rate);
        voice.fadeInEnd = std::llround(edit.fadeInEnd * rate);
        voice.fadeOutStart = std::llround(edit.fadeOutStart * rate);
        voice.end = std::llround(edit.end * rate);
        voice.edit = std::move(edit);
        voices_.push_back(std::move(voice));
    }
}

// sin through the fade in, cos through the fade out, as crossfadeGains.
double EditSound::gainOf(const Voice &voice, int64_t sample) const
{
    // After a cut a voice starts whole and the one before it stops whole:
    // a fade of no samples is no fade.
    double gain0 = 1, gain1 = 1;
    if (sample < voice.fadeInEnd && voice.fadeInEnd > voice.start) {
        // The half puts each gain at the middle of its sample: a fade of 4 samples is taken at
        // 0.125, 0.375, 0.625 and 0.875.
        crossfadeGains((static_cast<double>(sample - voice.start) + 0.5) /
                           static_cast<double>(voice.fadeInEnd - voice.start),
                       gain0, gain1);
        return gain1;
    }
    // The last voice is known by its address, so `voice` must be an element of voices_ and not a
    // copy. It has no fade out and stays at full gain even past its end.
    if (sample >= voice.fadeOutStart && voice.end > voice.fadeOutStart && &voice != &voices_.back()) {
        crossfadeGains((static_cast<double>(sample - voice.fadeOutStart) + 0.5) /
                           static_cast<double>(voice.end - voice.fadeOutStart),
                       gain0, gain1);
        return gain0;
    }
    return 1;
}

void EditSound::delayVoice(size_t voice, int64_t samples)
{
    // A source already open is wrapped here; one opened later gets its delay in soundOf.
    Voice &v = voices_.at(voice);
    v.delay = samples;
    if (v.opened && v.sound && samples > 0)
        v.sound = std::make_unique<DelayedSound>(std::move(v.sound), samples);
}

void EditSound::setVoiceGain(size_t voice, double gain)
{
    voices_.at(voice).gain = gain;
}

std::unique_ptr<SoundSource> EditSound::openAgain(size_t voice, int64_t &samples) const
{
    const Voice &v = voices_.at(voice);
    // The fresh source carries neither the voice's delay nor its gain.
    samples = v.end - v.start;
    return v.edit.open();
}

void EditSound::keepVoice(size_t voice, std::shared_ptr<const KeptSamples> kept)
{
    Voice &v = voices_.at(voice);
    // Counted before the capture below moves `kept` away.
    const int64_t count = kept->count();
    v.edit.open = [kept = std::move(kept), rest = KeptSound::reopenedAfter(std::move(v.edit.open), count)] {
        return std::unique_ptr<SoundSource>(std::make_unique<KeptSound>(kept, rest));
    };
    if (v.opened) {
        // Opened early (an edit of two): its decoder goes, and the kept
        // samples play instead.
        v.opened = false;
        // With `opened` cleared, soundOf calls the new open and puts the delay on again, as the
        // old wrapper went with its source.
        v.sound.reset();
    }
}

bool EditSound::openFirst(size_t count)
{
    // soundOf stands left of the ||, so every voice asked for is opened even once one has sound.
    bool any = false;
    for (size_t k = 0; k < count && k < voices_.size(); ++k)
        any = soundOf(voices_[k]) != nullptr || any;
    return any;
}

SoundSource *EditSound::soundOf(Voice &voice)
{
    // The flag, not the pointer, tells whether open was called: null is a valid answer (silence)
    // and is not asked for again.
    if (!voice.opened) {
        voice.sound = voice.edit.open();
        if (voice.sound && voice.delay > 0)
            voice.sound = std::make_unique<DelayedSound>(std::move(voice.sound), voice.delay);
        voice.opened = true;
    }
    return voice.sound.get();
}

int EditSound::nextStretch(int n, Voice *playing[2], int &count)
{
    // The last voice is never passed, so first_ stays a valid index after the edit's end.
    while (first_ < voices_.size() && first_ + 1 < voices_.size() && voices_[first_].end <= position_) {
        // `opened` stays true, so the ended voice is not opened again.
        voices_[first_].sound.reset();  // ended: its decoder goes
        ++first_;
    }
    // At most two voices play at once: the one ending and the next.
    int64_t stretchEnd = position_ + n;
    playing[0] = playing[1] = nullptr;
    count = 0;
    // Only edges strictly ahead cut the stretch, so it holds at least one sample when n does. From
    // position 0 with n = 1000 and a fade out starting at 400, the stretch is 400 long and the
    // fade begins the next one.
    for (size_t k = first_; k < voices_.size() && k < first_ + 2; ++k) {
        Voice &voice = voices_[k];
        const bool last = k + 1 == voices_.size();
        for (int64_t edge : {voice.start, voice.fadeInEnd, voice.fadeOutStart, voice.end})
            if (edge > position_ && !(last && edge >= voice.fadeOutStart))
                stretchEnd = std::min(stretchEnd, edge);
        if (voice.start <= position_ && (last || position_ < voice.end))
            playing[count++] = &voice;
    }
    return static_cast<int>(stretchEnd - position_);
}

bool EditSound::playsWhole(const Voice &voice, int64_t end) const
{
    // Looking at both ends is enough because nextStretch cuts where fades begin and end. The
    // voice's own gain is not counted here; read applies it.
    return gainOf(voice, position_) == 1 && gainOf(voice, end - 1) == 1;
}

void EditSound::read(float *left, float *right, int n)
{
    while (n > 0) {
        Voice *playing[2];
        int count = 0;
        const int length = nextStretch(n, playing, count);
        // Silence first, which stands when no voice plays or the only one has no source.
        std::fill_n(left, length, 0.0f);
        std::fill_n(right, length, 0.0f);
        if (count == 1 && playsWhole(*playing[0], position_ + length)) {
            if (SoundSource *sound = soundOf(*playing[0])) {
                sound->read(left, right, length);
                if (const double gain = playing[0]->gain; gain != 1)
                    for (int i = 0; i < length; ++i) {
                        left[i] = static_cast<float>(left[i] * gain);
                        right[i] = static_cast<float>(right[i] * gain);
                    }
            }
        } else if (count > 0) {
            // The voices lie one after another in each channel: with a length of 100, the second
            // takes samples 100 to 199.
            for (std::vector<float> &channel : scratch_)
                channel.resize(static_cast<size_t>(length) * count);
            for (int v = 0; v < count; ++v) {
                float *l = scratch_[0].data() + size_t(v) * length, *r = scratch_[1].data() + size_t(v) * length;
                if (SoundSource *sound = soundOf(*playing[v])) {
                    // A muted voice is read too, which keeps its source in step with position_.
                    sound->read(l, r, length);
                } else {
                    std::fill_n(l, length, 0.0f);
                    std::fill_n(r, length, 0.0f);
                }
            }
            // As AudioMix: the earlier sound times its gain plus the later's.
            for (int i = 0; i < length; ++i) {
                double sumLeft = 0, sumRight = 0;
                for (int v = 0; v < count; ++v) {
                    const double gain = gainOf(*playing[v], position_ + i) * playing[v]->gain;
                    sumLeft += scratch_[0][size_t(v) * length + i] * gain;
                    sumRight += scratch_[1][size_t(v) * length + i] * gain;
                }
                left[i] = static_cast<float>(sumLeft);
                right[i] = static_cast<float>(sumRight);
            }
        }
        left += length;
        right += length;
        n -= length;
        position_ += length;
    }
}

void EditSound::skip(int64_t n)
{
    // Pieces of the mix read and dropped where two voices play, or one
    // fades.
    constexpr int kPiece = 4096;
    std::vector<float> dropped[2];
    while (n > 0) {
        Voice *playing[2];
        int count = 0;
        // nextStretch takes an int, so a longer way is covered in several rounds.
        const int64_t ahead = std::min<int64_t>(n, INT32_MAX);
        const int length = nextStretch(static_cast<int>(ahead), playing, count);
        if (count == 1 && playsWhole(*playing[0], position_ + length)) {
            // The source passes over as many samples as position_ does, so later reads stay
            // aligned.
            if (SoundSource *sound = soundOf(*playing[0]))
                sound->skip(length);
            position_ += length;
        } else if (count == 0) {
            position_ += length;
        } else {
            // A fade of 10000 samples goes in pieces of 4096, 4096 and 1808. read has already
            // moved position_, so only n is lowered before the next round.
            const int piece = std::min(length, kPiece);
            for (std::vector<float> &channel : dropped)
                channel.resize(static_cast<size_t>(piece));
            read(dropped[0].data(), dropped[1].data(), piece);  // moves position_ on
            n -= piece;
            continue;
        }
        n -= length;
    }
}
