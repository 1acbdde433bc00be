/*
 * Two sources that wrap others and are pulled in blocks by read. PlacedMusic shapes music with a
 * level and fades by its position on the output; MusicUnderClips reads the clips into the caller's
 * buffers, reads the music into scratch buffers and adds it at a ducked gain. Both carry state
 * from one read to the next, so blocks must be read in order, but their size does not affect the
 * envelopes.
 */
#include "timeline/music_mix.h"

#include <algorithm>
#include <cmath>

double gainOfDecibels(double db)
{
    return std::pow(10.0, db / 20.0);
}

PlacedMusic::PlacedMusic(std::unique_ptr<SoundSource> music, double total, const MusicPlacement &placement, int rate)
    : start_(std::llround(std::max(0.0, placement.start) * rate)),
      fadeInEnd_(std::llround((std::max(0.0, placement.start) + std::max(0.0, placement.fadeIn)) * rate)),
      fadeOutStart_(std::llround(std::max(0.0, total - placement.fadeOut) * rate)),
      total_(std::llround(total * rate)),
      gain_(gainOfDecibels(placement.levelDb))
{
    // start_ is set by then, as the initialiser list runs before the body. Missing music stays
    // null and reads as silence.
    music_ = start_ > 0 && music ? std::make_unique<DelayedSound>(std::move(music), start_) : std::move(music);
}

void PlacedMusic::read(float *left, float *right, int n)
{
    if (music_) {
        music_->read(left, right, n);
    } else {
        std::fill_n(left, n, 0.0f);
        std::fill_n(right, n, 0.0f);
    }
    // At least 1, so that a fade of no length never divides by zero.
    const double fadeIn = static_cast<double>(std::max<int64_t>(fadeInEnd_ - start_, 1));
    const double fadeOut = static_cast<double>(std::max<int64_t>(total_ - fadeOutStart_, 1));
    for (int i = 0; i < n; ++i) {
        const int64_t sample = position_ + i;
        double gain = gain_;
        if (sample >= total_ || sample < start_)
            gain = 0;
        // The half sample centres each step: a fade of 4 samples gives 0.125, 0.375, 0.625 and
        // 0.875. Where both fades overlap, their factors multiply.
        if (sample >= start_ && sample < fadeInEnd_)
            gain *= (static_cast<double>(sample - start_) + 0.5) / fadeIn;
        if (sample >= fadeOutStart_ && sample < total_)
            gain *= 1.0 - (static_cast<double>(sample - fadeOutStart_) + 0.5) / fadeOut;
        if (gain != 1) {
            left[i] = static_cast<float>(left[i] * gain);
            right[i] = static_cast<float>(right[i] * gain);
        }
    }
    position_ += n;
}

MusicUnderClips::MusicUnderClips(std::unique_ptr<SoundSource> clips, std::unique_ptr<SoundSource> music,
                                 const Ducking &ducking, int rate)
    : clips_(std::move(clips)), music_(std::move(music)), ducking_(ducking),
      thresholdLinear_(gainOfDecibels(ducking.threshold)),
      // A fall or rise of no length is at once: the whole depth in a sample.
      fallPerSample_(ducking.depth / std::max(1.0, ducking.attack * rate)),
      risePerSample_(ducking.depth / std::max(1.0, ducking.release * rate)),
      holdSamples_(std::llround(kDuckHold * rate))
{
}

// Call once per sample, in order. With a depth of 12 dB and an attack of 0.05 s at 48 kHz, each
// step falls 12 / 2400 = 0.005 dB. The hold is 960 samples there, restarted by every loud one, so
// the rise begins at the 960th quiet sample.
double MusicUnderClips::nextDuckDb(bool loud)
{
    if (loud)
        holdLeft_ = holdSamples_;
    else if (holdLeft_ > 0)
        --holdLeft_;
    if (holdLeft_ > 0)
        duckDb_ = std::max(-ducking_.depth, duckDb_ - fallPerSample_);
    else
        duckDb_ = std::min(0.0, duckDb_ + risePerSample_);
    return duckDb_;
}

void MusicUnderClips::read(float *left, float *right, int n)
{
    if (clips_) {
        clips_->read(left, right, n);
    } else {
        std::fill_n(left, n, 0.0f);
        std::fill_n(right, n, 0.0f);
    }
    if (n > scratchSize_) {
        for (auto &channel : scratch_)
            channel = std::make_unique<float[]>(static_cast<size_t>(n));
        scratchSize_ = n;
    }
    float *musicLeft = scratch_[0].get(), *musicRight = scratch_[1].get();
    music_->read(musicLeft, musicRight, n);
    for (int i = 0; i < n; ++i) {
        double gain = 1;
        if (ducking_.depth > 0) {
            // The key is read before the music is added to the same buffers below, so the music
            // cannot duck itself.
            const bool loud = std::max(std::fabs(left[i]), std::fabs(right[i])) >= thresholdLinear_;
            const double db = nextDuckDb(loud);
            if (db != lastDb_) {
                lastDb_ = db;
                lastGain_ = gainOfDecibels(db);
            }
            gain = lastGain_;
        }
        left[i] = static_cast<float>(double(left[i]) + double(musicLeft[i]) * gain);
        right[i] = static_cast<float>(double(right[i]) + double(musicRight[i]) * gain);
    }
}
