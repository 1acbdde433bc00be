#include "timeline/frame_choice.h"

#include <array>
#include <initializer_list>

namespace {

// A signed integer of 256 bits in two's complement, least significant limb
// first: products of three 64-bit figures and their sums, with no
// overflow and no 128-bit type (which 32-bit builds lack).
class Wide {
public:
    // The product of `factors` (at most three).
    explicit Wide(std::initializer_list<std::int64_t> factors)
    {
        limbs_[0] = 1;
        bool negative = false;
        for (std::int64_t f : factors) {
            negative ^= f < 0;
            const std::uint64_t magnitude = f < 0 ? 0 - static_cast<std::uint64_t>(f) : static_cast<std::uint64_t>(f);
            times(magnitude);
        }
        if (negative)
            negate();
    }

    Wide &operator-=(Wide other)
    {
        other.negate();
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < kLimbs; ++i) {
            const std::uint64_t sum = std::uint64_t(limbs_[i]) + other.limbs_[i] + carry;
            limbs_[i] = static_cast<std::uint32_t>(sum);
            carry = sum >> 32;
        }
        return *this;
    }

    bool positive() const
    {
        if (limbs_[kLimbs - 1] >> 31)
            return false;
        for (std::uint32_t limb : limbs_)
            if (limb)
                return true;
        return false;
    }

private:
    static constexpr std::size_t kLimbs = 8;

    void times(std::uint64_t m)
    {
        const std::uint32_t parts[2] = {static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(m >> 32)};
        std::array<std::uint32_t, kLimbs> product{};
        for (std::size_t j = 0; j < 2; ++j) {
            std::uint64_t carry = 0;
            for (std::size_t i = 0; i + j < kLimbs; ++i) {
                const std::uint64_t t = std::uint64_t(limbs_[i]) * parts[j] + product[i + j] + carry;
                product[i + j] = static_cast<std::uint32_t>(t);
                carry = t >> 32;
            }
        }
        limbs_ = product;
    }

    void negate()
    {
        std::uint64_t carry = 1;
        for (std::uint32_t &limb : limbs_) {
            const std::uint64_t t = std::uint64_t(static_cast<std::uint32_t>(~limb)) + carry;
            limb = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
    }

    std::array<std::uint32_t, kLimbs> limbs_{};
};

// True when `at` comes before the frame stamped `stamp`.
bool before(ClipTime at, std::int64_t stamp, TimeBase base)
{
    // at.num / at.den < stamp x base.num / base.den, both denominators positive.
    Wide difference{stamp, base.num, at.den()};
    difference -= Wide{at.num(), base.den};
    return difference.positive();
}

}  // namespace

bool laterFrameIsNearer(ClipTime at, std::int64_t earlier, std::int64_t later, TimeBase base)
{
    // at - earlier > later - at, that is 2 x at > earlier + later, with
    // every term over the common denominator at.den x base.den.
    Wide difference{2, at.num(), base.den};
    difference -= Wide{earlier, base.num, at.den()};
    difference -= Wide{later, base.num, at.den()};
    return difference.positive();
}

void showNearest(ClipTime at, TimeBase base, PassingFrames &frames)
{
    for (std::optional<std::int64_t> next = frames.next(); next; next = frames.next()) {
        const std::optional<std::int64_t> shown = frames.shown();
        if (shown && !laterFrameIsNearer(at, *shown, *next, base))
            return;
        frames.showNext();
    }
}

bool earlierFrameIsNearer(ClipTime at, std::optional<std::int64_t> previous, std::int64_t shown, TimeBase base)
{
    if (!before(at, shown, base))
        return false;
    if (previous)
        return !laterFrameIsNearer(at, *previous, shown, base);
    return shown > 0;
}
