// The bits of a NAL unit's payload without its emulation prevention bytes
// (its RBSP), read with their place known and written afresh: for syntax
// rewritten field by field, the rest copied bit for bit.
#ifndef LORVANTESSIMA_RENDER_RBSP_BITS_H
#define LORVANTESSIMA_RENDER_RBSP_BITS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class RbspReader {
public:
    explicit RbspReader(const std::vector<uint8_t> &rbsp) : rbsp_(rbsp) {}

    size_t position() const { return at_; }  // in bits
    bool failed() const { return failed_; }
    // Ends the reading as failed: for a value the syntax does not allow.
    void fail()
    {
        failed_ = true;
        at_ = rbsp_.size() * 8;
    }

    // A bit, `count` bits (at most 32, the first the most significant),
    // an unsigned and a signed Exp-Golomb number: 0 once past the end,
    // which failed() then says.
    unsigned bit()
    {
        if (at_ >= rbsp_.size() * 8) {
            failed_ = true;
            return 0;
        }
        const unsigned b = (rbsp_[at_ / 8] >> (7 - at_ % 8)) & 1;
        ++at_;
        return b;
    }
    unsigned bits(int count)
    {
        unsigned value = 0;
        for (int i = 0; i < count; ++i)
            value = (value << 1) | bit();
        return value;
    }
    unsigned ue()
    {
        int zeros = 0;
        while (!bit()) {
            if (failed_ || ++zeros > 31) {
                failed_ = true;
                return 0;
            }
        }
        return (1u << zeros) - 1 + bits(zeros);
    }
    int se()
    {
        const unsigned u = ue();
        return u & 1 ? static_cast<int>((u + 1) / 2) : -static_cast<int>(u / 2);
    }

private:
    const std::vector<uint8_t> &rbsp_;
    size_t at_ = 0;
    bool failed_ = false;
};

class RbspWriter {
public:
    void bit(unsigned b)
    {
        if (count_ % 8 == 0)
            bytes_.push_back(0);
        if (b)
            bytes_.back() |= static_cast<uint8_t>(0x80 >> (count_ % 8));
        ++count_;
    }
    void bits(unsigned value, int count)
    {
        for (int i = count - 1; i >= 0; --i)
            bit((value >> i) & 1);
    }
    void ue(unsigned value)
    {
        const uint64_t coded = uint64_t(value) + 1;
        int length = 0;
        while ((coded >> length) > 1)
            ++length;
        for (int i = 0; i < length; ++i)
            bit(0);
        for (int i = length; i >= 0; --i)
            bit(static_cast<unsigned>((coded >> i) & 1));
    }
    // Bits [from, to) of `rbsp` as they are: a byte at a time once this
    // writer is at a byte's start (a CAVLC slice moved whole is most of
    // its size), each made of two of `rbsp`'s where they are not aligned.
    void copy(const std::vector<uint8_t> &rbsp, size_t from, size_t to)
    {
        while (from < to && count_ % 8 != 0)
            copyBit(rbsp, from++);
        const unsigned shift = from % 8;
        for (; to - from >= 8 && from < to; from += 8) {
            const size_t at = from / 8;
            const unsigned next = shift != 0 ? rbsp[at + 1] >> (8 - shift) : 0;
            bytes_.push_back(static_cast<uint8_t>((rbsp[at] << shift) | next));
            count_ += 8;
        }
        while (from < to)
            copyBit(rbsp, from++);
    }
    // A one bit and zeros to the byte's end (rbsp_trailing_bits, and a
    // slice header's byte_alignment).
    void align()
    {
        bit(1);
        while (count_ % 8)
            bit(0);
    }
    size_t size() const { return count_; }  // in bits
    const std::vector<uint8_t> &bytes() const { return bytes_; }

private:
    void copyBit(const std::vector<uint8_t> &rbsp, size_t at) { bit((rbsp[at / 8] >> (7 - at % 8)) & 1); }

    std::vector<uint8_t> bytes_;
    size_t count_ = 0;
};

#endif
