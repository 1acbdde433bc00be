#include "output/gif_palette.h"

#include <algorithm>
#include <array>

namespace {

// Beyond this many exact colours, the histogram's bins alone are kept.
constexpr size_t kMostExact = 256;

constexpr int binOf(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<int>((r >> 2) << 12 | (g >> 2) << 6 | (b >> 2));
}

// A bin reduced to its mean colour and weight: what the boxes are cut from.
struct Point {
    std::array<uint8_t, 3> mean;
    uint64_t count;
    uint64_t sum[3];
};

struct Box {
    size_t begin, end;  // points [begin, end)
    int axis;           // of the widest spread
    uint64_t error;     // squared error about the mean, weighted (a bin's own spread left out)
};

// floor(sum^2 / n) for sum <= 255 n, exactly and in 64 bits (32-bit x86 has no
// 128-bit integers): with sum = q n + r, it is q^2 n + 2 q r + floor(r^2 / n),
// and r^2 / n, with r < n, is worked out by halving.
uint64_t squareOver(uint64_t sum, uint64_t n)
{
    if (n == 0)
        return 0;
    const uint64_t q = sum / n, r = sum % n;
    // floor(r * r / n) by binary long multiplication modulo n: each step
    // keeps the quotient and remainder of r * (the bits of r so far) / n.
    uint64_t quotient = 0, remainder = 0;
    for (int bit = 63; bit >= 0; --bit) {
        // double: quotient * n + remainder -> 2 (quotient * n + remainder)
        quotient <<= 1;
        if (remainder >= n - remainder) {
            remainder -= n - remainder;
            quotient += 1;
        } else {
            remainder += remainder;
        }
        if ((r >> bit) & 1) {
            // add r
            if (remainder >= n - r) {
                remainder -= n - r;
                quotient += 1;
            } else {
                remainder += r;
            }
        }
    }
    return q * q * n + 2 * q * r + quotient;
}

Box describe(const std::vector<Point> &points, size_t begin, size_t end)
{
    Box box{begin, end, 0, 0};
    uint64_t widest = 0;
    for (int c = 0; c < 3; ++c) {
        uint64_t n = 0, sum = 0, squares = 0;
        for (size_t i = begin; i < end; ++i) {
            const uint64_t m = points[i].mean[c];
            n += points[i].count;
            sum += points[i].count * m;
            squares += points[i].count * m * m;
        }
        // n times the variance: squares - sum^2 / n, in integers.
        const uint64_t spread = squares - squareOver(sum, n);
        box.error += spread;
        if (c == 0 || spread > widest) {
            widest = spread;
            box.axis = c;
        }
    }
    if (end - begin < 2)
        box.error = 0;  // one bin: cannot be cut
    return box;
}

}  // namespace

ColourHistogram::ColourHistogram() : bins_(size_t(1) << 18, Bin{0, 0, 0, 0}) {}

void ColourHistogram::add(const uint8_t *rgb, int width, int height, ptrdiff_t stride)
{
    uint32_t last = 0xffffffff;
    for (int y = 0; y < height; ++y) {
        const uint8_t *p = rgb + y * stride;
        for (int x = 0; x < width; ++x, p += 3) {
            Bin &bin = bins_[binOf(p[0], p[1], p[2])];
            ++bin.count;
            bin.r += p[0];
            bin.g += p[1];
            bin.b += p[2];
            const uint32_t colour = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            if (!fewColours_ || colour == last)
                continue;
            last = colour;
            const auto at = std::lower_bound(exact_.begin(), exact_.end(), colour);
            if (at != exact_.end() && *at == colour)
                continue;
            if (exact_.size() == kMostExact) {
                fewColours_ = false;
                exact_.clear();
                continue;
            }
            exact_.insert(at, colour);
        }
    }
}

std::vector<uint32_t> ColourHistogram::palette(int colours) const
{
    if (fewColours_ && exact_.size() <= static_cast<size_t>(colours))
        return exact_;

    std::vector<Point> points;
    for (const Bin &bin : bins_) {
        if (bin.count == 0)
            continue;
        const uint64_t half = bin.count / 2;
        points.push_back(Point{{static_cast<uint8_t>((bin.r + half) / bin.count),
                                static_cast<uint8_t>((bin.g + half) / bin.count),
                                static_cast<uint8_t>((bin.b + half) / bin.count)},
                               bin.count,
                               {bin.r, bin.g, bin.b}});
    }
    if (points.empty())
        return {};

    std::vector<Box> boxes{describe(points, 0, points.size())};
    while (boxes.size() < static_cast<size_t>(colours)) {
        // The box holding the most error is cut (the first of equals: the same cut on every build).
        size_t worst = 0;
        for (size_t i = 1; i < boxes.size(); ++i)
            if (boxes[i].error > boxes[worst].error)
                worst = i;
        const Box box = boxes[worst];
        if (box.error == 0)
            break;  // every box one colour
        const int axis = box.axis;
        std::sort(points.begin() + box.begin, points.begin() + box.end, [axis](const Point &a, const Point &b) {
            if (a.mean[axis] != b.mean[axis])
                return a.mean[axis] < b.mean[axis];
            return a.mean < b.mean;  // a total order: no two bins share a mean and a weight's place
        });
        // At the weighted median, leaving at least one point on each side.
        uint64_t total = 0;
        for (size_t i = box.begin; i < box.end; ++i)
            total += points[i].count;
        size_t cut = box.begin + 1;
        uint64_t below = points[box.begin].count;
        while (cut < box.end - 1 && below + points[cut].count <= total / 2)
            below += points[cut++].count;
        boxes[worst] = describe(points, box.begin, cut);
        boxes.push_back(describe(points, cut, box.end));
    }

    std::vector<uint32_t> palette;
    for (const Box &box : boxes) {
        uint64_t n = 0, sum[3] = {0, 0, 0};
        for (size_t i = box.begin; i < box.end; ++i) {
            n += points[i].count;
            for (int c = 0; c < 3; ++c)
                sum[c] += points[i].sum[c];
        }
        uint32_t colour = 0;
        for (int c = 0; c < 3; ++c)
            colour = colour << 8 | static_cast<uint32_t>((sum[c] + n / 2) / n);
        palette.push_back(colour);
    }
    std::sort(palette.begin(), palette.end());
    palette.erase(std::unique(palette.begin(), palette.end()), palette.end());
    return palette;
}
