/*
 * Measures how loud a stereo sound is and turns that into a gain in dB towards a target.
 * measureLoudness reads the source once, front to back, filters each channel, sums energy per 100
 * ms and averages overlapping blocks through two gates; loudnessGainDb then limits the result. The
 * two entry points at the end differ in what they measure, a voice or a source of its own, but
 * share one choice: keep the decoded samples for playback if the budget allows, or measure a
 * second opening.
 */
#include "timeline/loudness.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kRate = AudioMix::kRate;

// One biquad section, direct form I in double.
struct Biquad {
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double step(double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// BS.1770's K-weighting at 48 kHz: a high shelf (+4 dB above about
// 1.5 kHz), then a high pass (the RLB curve).
struct KWeighting {
    Biquad shelf{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585};
    Biquad highPass{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
    double step(double x) { return highPass.step(shelf.step(x)); }
};

double loudnessOf(double meanSquare)
{
    return -0.691 + 10 * std::log10(meanSquare);
}

}  // namespace

LoudnessMeasure measureLoudness(SoundSource &sound, int64_t samples, int rate, KeptSamples *keep)
{
    if (rate != 48000)
        throw std::logic_error("the loudness is measured at 48 kHz");
    const int64_t step = rate / 10;  // 100 ms: a quarter of a block
    // One filter per channel, living outside the read loop: the history in x1 to y2 must carry
    // over from piece to piece, or each piece would start with a click in the measured energy.
    KWeighting weighting[2];
    // The K-weighted energy (left + right) of each 100 ms; a block is four.
    std::vector<double> quarters;
    LoudnessMeasure measure;
    constexpr int kPiece = 4800;
    std::vector<float> left(kPiece), right(kPiece);
    double energy = 0;
    int64_t inQuarter = 0;
    if (keep) {
        keep->left.reserve(static_cast<size_t>(std::max<int64_t>(samples, 0)));
        keep->right.reserve(static_cast<size_t>(std::max<int64_t>(samples, 0)));
    }
    for (int64_t done = 0; done < samples;) {
        const int n = static_cast<int>(std::min<int64_t>(kPiece, samples - done));
        sound.read(left.data(), right.data(), n);
        if (keep) {
            keep->left.insert(keep->left.end(), left.begin(), left.begin() + n);
            keep->right.insert(keep->right.end(), right.begin(), right.begin() + n);
        }
        for (int i = 0; i < n; ++i) {
            // The peak is taken from the samples as read, before weighting, since it later limits
            // the gain applied to those same samples.
            measure.peak = std::max({measure.peak, double(std::fabs(left[i])), double(std::fabs(right[i]))});
            const double l = weighting[0].step(left[i]), r = weighting[1].step(right[i]);
            energy += l * l + r * r;
            // Quarters need not line up with pieces, so the count runs across reads. A last
            // quarter that is not full is dropped.
            if (++inQuarter == step) {
                quarters.push_back(energy);
                energy = 0;
                inQuarter = 0;
            }
        }
        done += n;
    }
    std::vector<double> blocks;  // each block's mean square
    // Blocks overlap by three quarters: 5 quarters (500 ms) give 2 blocks, while fewer than 4 give
    // none and the loudness stays unset.
    for (size_t k = 3; k < quarters.size(); ++k)
        blocks.push_back((quarters[k - 3] + quarters[k - 2] + quarters[k - 1] + quarters[k]) /
                         static_cast<double>(4 * step));
    // Averages energies, not decibels, over the blocks louder than the gate. The test for block >
    // 0 keeps digital silence out of the logarithm.
    const auto gatedMean = [&](double gate, size_t &count) {
        double sum = 0;
        count = 0;
        for (double block : blocks)
            if (block > 0 && loudnessOf(block) > gate) {
                sum += block;
                ++count;
            }
        return count ? sum / static_cast<double>(count) : 0.0;
    };
    size_t count = 0;
    const double ungated = gatedMean(-70, count);
    if (count == 0)
        return measure;
    // The second gate follows the first mean: at -20 LUFS, blocks at or below -30 drop out. This
    // call overwrites count, and if nothing passes, the ungated mean stands.
    const double gated = gatedMean(loudnessOf(ungated) - 10, count);
    measure.integrated = loudnessOf(count ? gated : ungated);
    return measure;
}

double loudnessGainDb(const LoudnessMeasure &measure, double target)
{
    if (!measure.integrated)
        return 0;
    double gain = std::clamp(target - *measure.integrated, -kMaxLoudnessGainDb, kMaxLoudnessGainDb);
    // A peak of 0.5 leaves about 6.02 dB of room, so a wanted 14 dB becomes 6.02; a peak above 1
    // forces a negative gain.
    if (measure.peak > 0)
        gain = std::min(gain, -20 * std::log10(measure.peak));
    return gain;
}

double voiceLoudnessGainDb(EditSound &voices, size_t voice, double target, MemoryBudget &budget,
                           const std::string &subject)
{
    int64_t samples = 0;
    const std::unique_ptr<SoundSource> sound = voices.openAgain(voice, samples);
    if (!sound)
        return 0;
    if (!keepDecodedSound(budget, subject, keptBytes(samples)))
        return loudnessGainDb(measureLoudness(*sound, samples, kRate), target);
    auto kept = std::make_shared<KeptSamples>();
    const double gain = loudnessGainDb(measureLoudness(*sound, samples, kRate, kept.get()), target);
    voices.keepVoice(voice, std::move(kept));
    return gain;
}

double soundLoudnessGainDb(std::unique_ptr<SoundSource> &sound, int64_t samples, double target,
                           const std::function<std::unique_ptr<SoundSource>()> &again, MemoryBudget &budget,
                           const std::string &subject)
{
    if (!sound || samples <= 0)
        return 0;
    // Measuring consumes the source it reads. Without room to keep the samples, a fresh one is
    // measured and `sound` stays unread for playback.
    if (!keepDecodedSound(budget, subject, keptBytes(samples))) {
        const std::unique_ptr<SoundSource> measured = again();
        return measured ? loudnessGainDb(measureLoudness(*measured, samples, kRate), target) : 0;
    }
    auto kept = std::make_shared<KeptSamples>();
    const double gain = loudnessGainDb(measureLoudness(*sound, samples, kRate, kept.get()), target);
    sound = std::make_unique<KeptSound>(std::move(kept), KeptSound::goingOn(std::move(sound)));
    return gain;
}
