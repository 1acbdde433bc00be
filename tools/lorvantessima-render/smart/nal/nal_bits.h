// The bits of a NAL unit's payload as its syntax reads them: fixed-width
// fields and Exp-Golomb numbers, with the emulation prevention bytes
// (00 00 03) left out as a decoder leaves them out. H.264's and H.265's
// parameter sets are read with it.
#ifndef LORVANTESSIMA_RENDER_NAL_BITS_H
#define LORVANTESSIMA_RENDER_NAL_BITS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class NalBits {
public:
    NalBits(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    std::optional<unsigned> bit()
    {
        if (byte_ >= size_)
            return std::nullopt;
        if (shift_ == 7 && byte_ >= 2 && data_[byte_] == 3 && data_[byte_ - 1] == 0 && data_[byte_ - 2] == 0 &&
            !skipped_) {
            skipped_ = true;
            ++byte_;
            return bit();
        }
        const unsigned b = (data_[byte_] >> shift_) & 1;
        if (shift_-- == 0) {
            shift_ = 7;
            ++byte_;
            skipped_ = false;
        }
        return b;
    }

    // `count` bits (at most 32), the first the most significant.
    std::optional<unsigned> bits(int count)
    {
        unsigned value = 0;
        for (int i = 0; i < count; ++i) {
            const std::optional<unsigned> b = bit();
            if (!b)
                return std::nullopt;
            value = (value << 1) | *b;
        }
        return value;
    }

    std::optional<unsigned> ue()
    {
        int zeros = 0;
        for (;;) {
            const std::optional<unsigned> b = bit();
            if (!b || zeros > 31)
                return std::nullopt;
            if (*b)
                break;
            ++zeros;
        }
        const std::optional<unsigned> value = bits(zeros);
        if (!value)
            return std::nullopt;
        return (1u << zeros) - 1 + *value;
    }

    std::optional<int> se()
    {
        const std::optional<unsigned> u = ue();
        if (!u)
            return std::nullopt;
        return *u & 1 ? static_cast<int>((*u + 1) / 2) : -static_cast<int>(*u / 2);
    }

private:
    const uint8_t *data_;
    size_t size_, byte_ = 0;
    int shift_ = 7;
    bool skipped_ = false;
};

// A payload without its emulation prevention bytes, and with them again:
// for fields at fixed byte positions, read and rewritten.
std::vector<uint8_t> unescapedPayload(const uint8_t *data, size_t size);
std::vector<uint8_t> escapedPayload(const std::vector<uint8_t> &payload);

#endif
