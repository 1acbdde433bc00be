/*
 * Plays samples held in memory, then carries on from a source that must stand just after them.
 * read and skip share next_ and turn to rest() only when a call reaches past the kept samples.
 */
#include "timeline/kept_sound.h"

#include <algorithm>

uint64_t keptBytes(int64_t samples)
{
    // Two channels of floats: 48000 samples take 384000 bytes. A negative count gives 0.
    return static_cast<uint64_t>(std::max<int64_t>(samples, 0)) * 2 * sizeof(float);
}

bool keepDecodedSound(MemoryBudget &budget, const std::string &subject, uint64_t bytes)
{
    if (bytes > budget.left() / 4)
        return false;
    budget.reserve(subject, "keeping its sound between the loudness's two passes", bytes);
    return true;
}

KeptSound::KeptSound(std::shared_ptr<const KeptSamples> kept, Rest rest)
    : kept_(std::move(kept)), open_(std::move(rest))
{
}

KeptSound::Rest KeptSound::goingOn(std::unique_ptr<SoundSource> sound)
{
    // A std::function is copyable; the sound it hands over once is not.
    auto held = std::make_shared<std::unique_ptr<SoundSource>>(std::move(sound));
    // The first call empties the holder, which copies of the function share; a second would give
    // null.
    return [held] { return std::move(*held); };
}

KeptSound::Rest KeptSound::reopenedAfter(std::function<std::unique_ptr<SoundSource>()> open, int64_t samples)
{
    return [open = std::move(open), samples] {
        std::unique_ptr<SoundSource> sound = open();
        // The qualified call runs the base class's skip, not an override that might seek.
        if (sound)
            sound->SoundSource::skip(samples);
        return sound;
    };
}

SoundSource *KeptSound::rest()
{
    if (open_) {
        rest_ = open_();
        // Cleared even when the answer was null, so it is asked once.
        open_ = nullptr;
    }
    return rest_.get();
}

void KeptSound::read(float *left, float *right, int n)
{
    // With 1000 kept, next_ at 900 and n = 256, memory gives 100 and the rest 156.
    const int fromKept = static_cast<int>(std::min<int64_t>(n, kept_->count() - next_));
    std::copy_n(kept_->left.begin() + next_, fromKept, left);
    std::copy_n(kept_->right.begin() + next_, fromKept, right);
    next_ += fromKept;
    if (fromKept == n)
        return;
    if (SoundSource *sound = rest()) {
        sound->read(left + fromKept, right + fromKept, n - fromKept);
    } else {
        std::fill(left + fromKept, left + n, 0.0f);
        std::fill(right + fromKept, right + n, 0.0f);
    }
}

void KeptSound::skip(int64_t n)
{
    const int64_t fromKept = std::min(n, kept_->count() - next_);
    next_ += fromKept;
    if (fromKept < n)
        if (SoundSource *sound = rest())
            sound->skip(n - fromKept);
}
