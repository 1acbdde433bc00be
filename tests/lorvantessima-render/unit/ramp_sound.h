// A sound whose every sample says where it came from: sample n is
// `base` + n / 1e6 on the left and minus that on the right, so which source
// and which of its samples a mix let through can be read off the mix.
#pragma once

#include <cstdint>

#include "timeline/audio_mix.h"

class Ramp : public SoundSource {
public:
    explicit Ramp(double base) : base_(base) {}
    void read(float *left, float *right, int n) override
    {
        for (int i = 0; i < n; ++i, ++next_) {
            left[i] = static_cast<float>(base_ + static_cast<double>(next_) * 1e-6);
            right[i] = -left[i];
        }
    }

private:
    double base_;
    std::int64_t next_ = 0;
};
