// Reproducible test bytes from a small xorshift generator: no pattern a
// composition could get right by accident, the same on every platform.
#ifndef LORVANTESSIMA_TEST_NOISE_H
#define LORVANTESSIMA_TEST_NOISE_H

#include <cstddef>
#include <cstdint>

class NoiseBytes {
public:
    explicit NoiseBytes(uint32_t seed) : state_(seed * 2654435761u + 1) {}

    uint8_t next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<uint8_t>(state_ >> 24);
    }

private:
    uint32_t state_;
};

inline void fillNoise(uint8_t *bytes, size_t count, uint32_t seed)
{
    NoiseBytes noise(seed);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = noise.next();
}

#endif
