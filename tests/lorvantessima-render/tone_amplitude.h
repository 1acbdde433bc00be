// The sound tests' measure of a test tone in decoded samples.
#ifndef LORVANTESSIMA_TEST_RENDER_TONE_AMPLITUDE_H
#define LORVANTESSIMA_TEST_RENDER_TONE_AMPLITUDE_H

#include <cmath>
#include <cstddef>
#include <vector>

// The amplitude of `hz` in samples [first, first + n) of a track of `rate`
// samples a second (Goertzel; the window should hold a whole number of the
// tone's cycles), or -1 where they are not all there.
inline double toneAmplitude(const std::vector<float> &samples, double hz, long first, long n, int rate)
{
    if (first < 0 || first + n > static_cast<long>(samples.size()))
        return -1;
    double re = 0, im = 0;
    for (long i = 0; i < n; ++i) {
        const double phase = 2 * M_PI * hz * static_cast<double>(i) / rate;
        re += samples[static_cast<size_t>(first + i)] * std::cos(phase);
        im += samples[static_cast<size_t>(first + i)] * std::sin(phase);
    }
    return 2 * std::sqrt(re * re + im * im) / static_cast<double>(n);
}

#endif
