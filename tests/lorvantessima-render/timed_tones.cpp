/*
 * Makes short test tones at known times and finds them again in decoded samples. toneBursts lists
 * the places and pitches that toneBurstSource writes as an ffmpeg expression, so the two must
 * change together. findBurst then searches a span with soundLevel and checks the pitch with
 * toneAmplitude.
 */
#include "timed_tones.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "tone_amplitude.h"

std::vector<ToneBurst> toneBursts(int id, double seconds)
{
    std::vector<ToneBurst> bursts;
    // A burst the end would cut is left out: 1 s gives five, the last ending at 0.95 s. The 1e-9
    // absorbs rounding where a burst ends exactly at `seconds`.
    for (int k = 0; k * kBurstPeriod + 0.05 + kBurstSeconds <= seconds + 1e-9; ++k)
        bursts.push_back({k * kBurstPeriod + 0.05, (id ? 1500.0 : 500.0) + 100.0 * k});
    return bursts;
}

std::string toneBurstSource(int id, double seconds, const std::string &channels, int rate, double late)
{
    // The source counts from 0 but is heard `late` seconds in, so adding it gives clip time.
    std::ostringstream clock;
    clock << "(t+" << late << ")";
    const std::string t = clock.str();
    std::ostringstream expr;
    expr << kBurstLevel << "*between(mod(" << t << ",0.2),0.05,0.15)*sin(2*PI*(" << (id ? 1500 : 500)
         << "+100*floor(" << t << "/0.2))*" << t << ")";
    const int count = channels == "mono" ? 1 : channels == "stereo" ? 2 : 6;
    std::string exprs;
    for (int c = 0; c < count; ++c)
        exprs += (c ? "|" : "") + expr.str();
    std::ostringstream source;
    source << "aevalsrc=exprs='" << exprs << "':c=" << channels << ":s=" << rate << ":d=" << seconds - late;
    return source.str();
}

double soundLevel(const std::vector<float> &samples, int rate, double from, double to)
{
    const long first = std::max(0L, std::lround(from * rate));
    const long last = std::min(static_cast<long>(samples.size()), std::lround(to * rate));
    double sum = 0;
    for (long i = first; i < last; ++i)
        sum += double(samples[size_t(i)]) * samples[size_t(i)];
    // A sine of amplitude A has mean square A²/2, hence the doubling; an empty span gives 0.
    return last > first ? std::sqrt(2 * sum / double(last - first)) : 0;
}

BurstFound findBurst(const std::vector<float> &samples, int rate, double hz, double from, double to)
{
    // The burst's own level: the loudest 40 ms in the span.
    const double step = 0.002, window = 0.04;
    double loudest = 0, loudestAt = from;
    for (double at = from; at + window <= to; at += step) {
        const double level = soundLevel(samples, rate, at, at + window);
        if (level > loudest)
            loudest = level, loudestAt = at;
    }
    BurstFound found;
    // Below 0.015 nothing counts as a burst, and onset stays -1.
    if (loudest < kBurstLevel / 20)
        return found;
    for (double at = from; at + step <= to; at += step / 4)
        if (soundLevel(samples, rate, at, at + step) >= loudest / 2) {
            found.onset = at;
            break;
        }
    found.level = loudest;
    // 40 ms hold a whole number of cycles of every burst's pitch.
    found.purity = toneAmplitude(samples, hz, std::lround(loudestAt * rate), std::lround(window * rate), rate) /
                   loudest;
    return found;
}
