// Arguments read off the front of a fuzz input. Past its end every read
// gives zeros, so any input is a complete program.
#ifndef LORVANTESSIMA_FUZZ_INPUT_H
#define LORVANTESSIMA_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}

    bool done() const { return p_ == end_; }

    uint8_t byte() { return done() ? 0 : *p_++; }

    uint16_t u16() { return static_cast<uint16_t>(byte() | byte() << 8); }

    uint32_t u32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(byte()) << (8 * i);
        return v;
    }

    // Eight bytes, little-endian, as the bits of a double: NaNs and
    // infinities included.
    double f64()
    {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= static_cast<uint64_t>(byte()) << (8 * i);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    // A length byte (taken modulo maxLength + 1), then that many bytes.
    std::string text(size_t maxLength)
    {
        size_t length = byte() % (maxLength + 1);
        std::string s;
        while (length-- > 0 && !done())
            s.push_back(static_cast<char>(byte()));
        return s;
    }

private:
    const uint8_t *p_;
    const uint8_t *end_;
};

#endif
