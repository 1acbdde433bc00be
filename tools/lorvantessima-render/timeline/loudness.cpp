#include "timeline/loudness.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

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

LoudnessMeasure measureLoudness(SoundSource &sound, int64_t samples, int rate)
{
    if (rate != 48000)
        throw std::logic_error("the loudness is measured at 48 kHz");
    const int64_t step = rate / 10;  // 100 ms: a quarter of a block
    KWeighting weighting[2];
    // The K-weighted energy (left + right) of each 100 ms; a block is four.
    std::vector<double> quarters;
    LoudnessMeasure measure;
    constexpr int kPiece = 4800;
    std::vector<float> left(kPiece), right(kPiece);
    double energy = 0;
    int64_t inQuarter = 0;
    for (int64_t done = 0; done < samples;) {
        const int n = static_cast<int>(std::min<int64_t>(kPiece, samples - done));
        sound.read(left.data(), right.data(), n);
        for (int i = 0; i < n; ++i) {
            measure.peak = std::max({measure.peak, double(std::fabs(left[i])), double(std::fabs(right[i]))});
            const double l = weighting[0].step(left[i]), r = weighting[1].step(right[i]);
            energy += l * l + r * r;
            if (++inQuarter == step) {
                quarters.push_back(energy);
                energy = 0;
                inQuarter = 0;
            }
        }
        done += n;
    }
    std::vector<double> blocks;  // each block's mean square
    for (size_t k = 3; k < quarters.size(); ++k)
        blocks.push_back((quarters[k - 3] + quarters[k - 2] + quarters[k - 1] + quarters[k]) /
                         static_cast<double>(4 * step));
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
    const double gated = gatedMean(loudnessOf(ungated) - 10, count);
    measure.integrated = loudnessOf(count ? gated : ungated);
    return measure;
}

double loudnessGainDb(const LoudnessMeasure &measure, double target)
{
    if (!measure.integrated)
        return 0;
    double gain = std::clamp(target - *measure.integrated, -kMaxLoudnessGainDb, kMaxLoudnessGainDb);
    if (measure.peak > 0)
        gain = std::min(gain, -20 * std::log10(measure.peak));
    return gain;
}
