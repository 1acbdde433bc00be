// The value digits x 10^exponent is written as the fraction N / S of two
// integers (N = digits x 10^exponent, S = 1 for exponent >= 0; N = digits,
// S = 10^-exponent otherwise), scaled by 2^k so that the quotient has 55 or
// 56 bits. The quotient's bits and whether the remainder is zero decide the
// rounding exactly, with no floating-point operation until the bits of the
// result are put together.

#include "decimal_to_double.h"

#include <cstring>
#include <limits>

namespace {

// The largest integer any step holds: S = 10^(801 + 400) < 2^3990, shifted
// left by 56 bits for the division.
constexpr size_t kLimbs = 132;  // 4224 bits

class BigUnsigned {
public:
    BigUnsigned() = default;

    // The decimal digits as an integer.
    void assignDigits(const char *digits, size_t count)
    {
        used_ = 0;
        size_t i = 0;
        while (i < count) {
            uint32_t chunk = 0, scale = 1;
            for (int n = 0; n < 9 && i < count; ++n, ++i) {
                chunk = chunk * 10 + uint32_t(digits[i] - '0');
                scale *= 10;
            }
            multiplyAdd(scale, chunk);
        }
    }

    void assignOne()
    {
        limb_[0] = 1;
        used_ = 1;
    }

    void multiplyByPowerOfTen(int64_t power)
    {
        for (; power >= 9; power -= 9)
            multiplyAdd(1000000000u, 0);
        uint32_t rest = 1;
        for (; power > 0; --power)
            rest *= 10;
        multiplyAdd(rest, 0);
    }

    void shiftLeft(int64_t bits)
    {
        if (used_ == 0 || bits == 0)
            return;
        const size_t limbs = size_t(bits / 32);
        const unsigned within = unsigned(bits % 32);
        // One limb more than the shifted value may need, zero when unused.
        limb_[used_] = 0;
        size_t top = used_ + limbs + (within != 0 ? 1 : 0);
        for (size_t i = used_ + 1; i-- > 0;) {
            const uint32_t high = limb_[i];
            const uint32_t low = i > 0 ? limb_[i - 1] : 0;
            const uint32_t shifted = within == 0 ? high : (high << within) | (low >> (32 - within));
            if (i + limbs < kLimbs)
                limb_[i + limbs] = shifted;
        }
        for (size_t i = 0; i < limbs; ++i)
            limb_[i] = 0;
        used_ = top;
        trim();
    }

    void shiftRightOne()
    {
        for (size_t i = 0; i < used_; ++i)
            limb_[i] = (limb_[i] >> 1) | (i + 1 < used_ ? limb_[i + 1] << 31 : 0);
        trim();
    }

    int64_t bitLength() const
    {
        if (used_ == 0)
            return 0;
        uint32_t top = limb_[used_ - 1];
        int64_t bits = int64_t(used_ - 1) * 32;
        for (; top != 0; top >>= 1)
            ++bits;
        return bits;
    }

    bool isZero() const { return used_ == 0; }

    bool atLeast(const BigUnsigned &other) const
    {
        if (used_ != other.used_)
            return used_ > other.used_;
        for (size_t i = used_; i-- > 0;) {
            if (limb_[i] != other.limb_[i])
                return limb_[i] > other.limb_[i];
        }
        return true;
    }

    // *this -= other, for *this >= other.
    void subtract(const BigUnsigned &other)
    {
        uint64_t borrow = 0;
        for (size_t i = 0; i < used_; ++i) {
            const uint64_t take = uint64_t(i < other.used_ ? other.limb_[i] : 0) + borrow;
            borrow = limb_[i] < take ? 1 : 0;
            limb_[i] = uint32_t(uint64_t(limb_[i]) + (borrow << 32) - take);
        }
        trim();
    }

private:
    // *this = *this x factor + add. The callers' bounds keep the product
    // within kLimbs.
    void multiplyAdd(uint32_t factor, uint32_t add)
    {
        uint64_t carry = add;
        for (size_t i = 0; i < used_; ++i) {
            const uint64_t product = uint64_t(limb_[i]) * factor + carry;
            limb_[i] = uint32_t(product);
            carry = product >> 32;
        }
        if (carry != 0 && used_ < kLimbs)
            limb_[used_++] = uint32_t(carry);
    }

    void trim()
    {
        while (used_ > 0 && limb_[used_ - 1] == 0)
            --used_;
    }

    uint32_t limb_[kLimbs + 1];  // one spare limb for shiftLeft
    size_t used_ = 0;
};

constexpr int kQuotientBits = 55;  // the quotient has this many bits or one more

// The double of sign bit clear whose bits are `bits`.
double fromBits(uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

double decimalToDouble(const char *digits, size_t count, int64_t exponent)
{
    BigUnsigned numerator, denominator;
    numerator.assignDigits(digits, count);
    denominator.assignOne();
    if (exponent >= 0)
        numerator.multiplyByPowerOfTen(exponent);
    else
        denominator.multiplyByPowerOfTen(-exponent);

    // numerator x 2^k / denominator in [2^54, 2^56).
    const int64_t k = kQuotientBits - (numerator.bitLength() - denominator.bitLength());
    if (k >= 0)
        numerator.shiftLeft(k);
    else
        denominator.shiftLeft(-k);

    // Long division, one quotient bit at a time from bit 56 down.
    BigUnsigned step = denominator;
    step.shiftLeft(kQuotientBits + 1);
    uint64_t quotient = 0;
    for (int bit = kQuotientBits + 1; bit >= 0; --bit) {
        if (numerator.atLeast(step)) {
            numerator.subtract(step);
            quotient |= uint64_t(1) << bit;
        }
        if (bit > 0)
            step.shiftRightOne();
    }
    const bool remainder = !numerator.isZero();

    // The value lies in [2^top, 2^(top + 1)); below 2^-1022 the subnormals
    // keep fewer bits, and below 2^-1075 (half the smallest) nothing is left.
    int quotientBits = 0;
    for (uint64_t q = quotient; q != 0; q >>= 1)
        ++quotientBits;
    const int64_t top = quotientBits - 1 - k;
    constexpr int64_t kMinNormal = -1022;
    const int64_t precision = top >= kMinNormal ? 53 : top + 1075;
    if (precision < 0)
        return 0.0;
    if (top > 1023)
        return std::numeric_limits<double>::infinity();

    // Round to nearest, ties to even, on the dropped bits and the remainder.
    const int drop = quotientBits - int(precision);  // 2 to 56
    uint64_t mantissa = quotient >> drop;
    const bool half = (quotient >> (drop - 1)) & 1;
    const bool below = (quotient & ((uint64_t(1) << (drop - 1)) - 1)) != 0 || remainder;
    if (half && (below || (mantissa & 1)))
        ++mantissa;

    if (top < kMinNormal)
        return fromBits(mantissa);  // a subnormal (or, carried, the smallest normal)
    int64_t scale = drop - k;  // value = mantissa x 2^scale, mantissa in [2^52, 2^53]
    if (mantissa == uint64_t(1) << 53) {
        mantissa >>= 1;
        ++scale;
    }
    const int64_t biased = scale + 52 + 1023;
    if (biased >= 2047)
        return std::numeric_limits<double>::infinity();
    return fromBits(uint64_t(biased) << 52 | (mantissa & ((uint64_t(1) << 52) - 1)));
}
