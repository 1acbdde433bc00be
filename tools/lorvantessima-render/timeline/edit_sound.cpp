#include "timeline/edit_sound.h"

#include <algorithm>
#include <cmath>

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
    double gain0 = 1, gain1 = 1;
    if (sample < voice.fadeInEnd) {
        crossfadeGains((static_cast<double>(sample - voice.start) + 0.5) /
                           static_cast<double>(voice.fadeInEnd - voice.start),
                       gain0, gain1);
        return gain1;
    }
    if (sample >= voice.fadeOutStart && &voice != &voices_.back()) {
        crossfadeGains((static_cast<double>(sample - voice.fadeOutStart) + 0.5) /
                           static_cast<double>(voice.end - voice.fadeOutStart),
                       gain0, gain1);
        return gain0;
    }
    return 1;
}

void EditSound::read(float *left, float *right, int n)
{
    while (n > 0) {
        while (first_ < voices_.size() && first_ + 1 < voices_.size() && voices_[first_].end <= position_) {
            voices_[first_].sound.reset();  // ended: its decoder goes
            ++first_;
        }
        // One stretch at a time, within which the same voices play with
        // gains of the same kind: at most two, the one ending and the next.
        int64_t stretchEnd = position_ + n;
        Voice *playing[2] = {nullptr, nullptr};
        int count = 0;
        for (size_t k = first_; k < voices_.size() && k < first_ + 2; ++k) {
            Voice &voice = voices_[k];
            const bool last = k + 1 == voices_.size();
            for (int64_t edge : {voice.start, voice.fadeInEnd, voice.fadeOutStart, voice.end})
                if (edge > position_ && !(last && edge >= voice.fadeOutStart))
                    stretchEnd = std::min(stretchEnd, edge);
            if (voice.start <= position_ && (last || position_ < voice.end))
                playing[count++] = &voice;
        }
        const int length = static_cast<int>(stretchEnd - position_);
        std::fill_n(left, length, 0.0f);
        std::fill_n(right, length, 0.0f);
        if (count == 1 && gainOf(*playing[0], position_) == 1 && gainOf(*playing[0], stretchEnd - 1) == 1) {
            Voice &voice = *playing[0];
            if (!voice.opened) {
                voice.sound = voice.edit.open();
                voice.opened = true;
            }
            if (voice.sound)
                voice.sound->read(left, right, length);
        } else if (count > 0) {
            for (std::vector<float> &channel : scratch_)
                channel.resize(static_cast<size_t>(length) * count);
            for (int v = 0; v < count; ++v) {
                Voice &voice = *playing[v];
                if (!voice.opened) {
                    voice.sound = voice.edit.open();
                    voice.opened = true;
                }
                float *l = scratch_[0].data() + size_t(v) * length, *r = scratch_[1].data() + size_t(v) * length;
                if (voice.sound) {
                    voice.sound->read(l, r, length);
                } else {
                    std::fill_n(l, length, 0.0f);
                    std::fill_n(r, length, 0.0f);
                }
            }
            // As AudioMix: the earlier sound times its gain plus the later's.
            for (int i = 0; i < length; ++i) {
                double sumLeft = 0, sumRight = 0;
                for (int v = 0; v < count; ++v) {
                    const double gain = gainOf(*playing[v], position_ + i);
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

FadedMusic::FadedMusic(std::unique_ptr<SoundSource> music, double total, double fade, int rate)
    : music_(std::move(music)),
      fadeStart_(std::llround(std::max(0.0, total - fade) * rate)),
      total_(std::llround(total * rate))
{
}

void FadedMusic::read(float *left, float *right, int n)
{
    if (music_) {
        music_->read(left, right, n);
    } else {
        std::fill_n(left, n, 0.0f);
        std::fill_n(right, n, 0.0f);
    }
    // A linear fade to silence at the end, and silence after it.
    const double length = static_cast<double>(std::max<int64_t>(total_ - fadeStart_, 1));
    for (int i = 0; i < n; ++i) {
        const int64_t sample = position_ + i;
        if (sample < fadeStart_)
            continue;
        const double gain = sample >= total_ ? 0.0 : 1.0 - (static_cast<double>(sample - fadeStart_) + 0.5) / length;
        left[i] = static_cast<float>(left[i] * gain);
        right[i] = static_cast<float>(right[i] * gain);
    }
    position_ += n;
}
