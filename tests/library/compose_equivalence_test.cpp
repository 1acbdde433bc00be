// The fast composition against the plain one, byte for byte, with each set
// of row kernels (a set the build or the processor lacks is skipped, and the
// test says so): every weight
// with every byte pair, widths 0 to 70 and some large ones, every opening
// up to past the centre, heights 0 to 5, and positive, negative and odd
// strides. Inputs are read-only and flush against inaccessible pages, the
// frame ends at one: reading or writing one byte too far faults.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "render/compose_curtain_paths.h"
#include "render/curtain_job.h"
#include "row_kernel_sets.h"
#include "support/guarded_buffer.h"
#include "support/guarded_picture.h"
#include "support/noise.h"

namespace {

using Flush = GuardedBuffer::Flush;

// Where the curtains stand at an opening >= 0, past the centre included.
CurtainGeometry geometryAt(int32_t width, int32_t opening)
{
    CurtainGeometry g;
    g.centre = width / 2;
    g.leftEdge = std::max(0, g.centre - opening);
    g.rightEdge = static_cast<int32_t>(std::min<int64_t>(width, int64_t(g.centre) + opening));
    return g;
}

// The fast paths: the one the library runs, and each way it writes a frame
// whatever the frame's size.
const struct FastPath {
    const char *name;
    void (*compose)(const CurtainJob &);
} kFastPaths[] = {
    {"composeCurtain", composeCurtain},
    {"cached", composeCurtainCached},
    {"streamed", composeCurtainStreamed},
};

// Two frame buffers of width x height pixels and the pixel behind them,
// ending at a guard page; filled differently so that a pixel a fast path
// leaves unwritten shows. The fast paths run with `kernels`.
class FramePair {
public:
    FramePair(int32_t width, int32_t height, const RowKernels &kernels)
        : bytes_((static_cast<size_t>(width) * height + 1) * 4), plain_(bytes_), fast_(bytes_),
          kernels_(kernels)
    {
    }

    // The plain frame, and the fast one by each path in turn; empty when
    // they all agree, else what differs.
    std::string compare(const GuardedPicture &curtains, const GuardedPicture &background,
                        int32_t width, int32_t height, const CurtainGeometry &g)
    {
        std::memset(plain_.data(), 0x00, bytes_);
        std::memcpy(plain_.data() + bytes_ - 4, kBehind, 4);
        CurtainJob job = jobFor(curtains, background, width, height, g);
        job.frame = plain_.data();
        composeCurtain_C(job);

        job.frame = fast_.data();
        job.kernels = kernels_;
        for (const FastPath &path : kFastPaths) {
            std::memset(fast_.data(), 0xA5, bytes_);
            std::memcpy(fast_.data() + bytes_ - 4, kBehind, 4);
            path.compose(job);
            const std::string d = difference(width);
            if (!d.empty())
                return std::string(path.name) + ": " + d;
        }
        return "";
    }

private:
    static CurtainJob jobFor(const GuardedPicture &curtains, const GuardedPicture &background,
                             int32_t width, int32_t height, const CurtainGeometry &g)
    {
        CurtainJob job;
        job.curtain = curtains.top();
        job.curtainStep = static_cast<ptrdiff_t>(4 * (curtains.rowStep() / 4));
        job.background = background.top();
        job.backgroundStride = static_cast<ptrdiff_t>(background.rowStep());
        job.width = width;
        job.height = height;
        job.geometry = g;
        job.frame = nullptr;
        return job;
    }

    // Empty when both frames, the pixels behind them and the slack agree.
    std::string difference(int32_t width) const
    {
        std::ostringstream out;
        if (std::memcmp(fast_.data() + bytes_ - 4, kBehind, 4) != 0)
            out << "the pixel behind the frame was written; ";
        if (!fast_.slackIntact())
            out << "bytes before the frame were written; ";
        const auto mismatch = std::mismatch(plain_.data(), plain_.data() + bytes_, fast_.data());
        if (mismatch.first != plain_.data() + bytes_) {
            const size_t pixel = size_t(mismatch.first - plain_.data()) / 4;
            out << "frames differ first at row " << pixel / std::max(width, 1) << ", column "
                << pixel % std::max(width, 1) << ", byte " << (mismatch.first - plain_.data()) % 4
                << ": plain " << int(*mismatch.first) << ", fast " << int(*mismatch.second);
        }
        return out.str();
    }

    static constexpr uint8_t kBehind[4] = {0x13, 0x57, 0x9B, 0xDF};
    size_t bytes_;
    GuardedBuffer plain_, fast_;
    RowKernels kernels_;
};

struct StridePair {
    const char *name;
    ptrdiff_t extra0, extra1;  // bytes beyond a packed row; the sign is the direction
    bool negative0, negative1;
};

const StridePair kStrides[] = {
    {"packed", 0, 0, false, false},
    {"padded, by 6 bytes for input 0 and an odd 5 for input 1", 6, 5, false, false},
    {"negative packed", 0, 0, true, true},
    {"negative odd", 3, 13, true, true},
    {"input 0 odd, input 1 negative", 7, 1, false, true},
};

ptrdiff_t strideOf(int32_t width, ptrdiff_t extra, bool negative)
{
    const ptrdiff_t s = 4 * ptrdiff_t(width) + extra;
    return negative ? -s : s;
}

// Composes every opening in `openings` by the plain path and by each fast
// path, and checks the frames, the untouched pixel behind them and the
// unchanged inputs.
void expectSameFrames(const RowKernels &kernels, int32_t width, int32_t height,
                      const StridePair &strides, Flush flush, const std::vector<int32_t> &openings)
{
    GuardedPicture curtains(width, height, strideOf(width, strides.extra0, strides.negative0), flush);
    GuardedPicture background(width, height, strideOf(width, strides.extra1, strides.negative1), flush);
    const uint32_t seed = uint32_t(width) * 131 + uint32_t(height) * 7 + uint32_t(strides.extra1);
    curtains.fillNoise(seed);
    background.fillNoise(seed + 1);
    const GuardedBuffer &c = curtains.memory(), &b = background.memory();
    const std::vector<uint8_t> curtainBytes(c.data(), c.data() + c.size());
    const std::vector<uint8_t> backgroundBytes(b.data(), b.data() + b.size());
    curtains.memory().setReadOnly(true);
    background.memory().setReadOnly(true);

    FramePair frames(width, height, kernels);
    for (int32_t opening : openings) {
        const std::string difference =
            frames.compare(curtains, background, width, height, geometryAt(width, opening));
        ASSERT_EQ(difference, "") << "width " << width << ", height " << height << ", opening "
                                  << opening << ", strides " << strides.name << ", inputs flush at "
                                  << (flush == Flush::End ? "end" : "start");
    }
    ASSERT_TRUE(std::equal(curtainBytes.begin(), curtainBytes.end(), c.data()));
    ASSERT_TRUE(std::equal(backgroundBytes.begin(), backgroundBytes.end(), b.data()));
}

std::vector<int32_t> openingsUpTo(int32_t last)
{
    std::vector<int32_t> openings;
    for (int32_t o = 0; o <= last; ++o)
        openings.push_back(o);
    return openings;
}

using ComposeEquivalence = WithRowKernels;

TEST_P(ComposeEquivalence, EveryWeightWithEveryBytePair)
{
    // Width 12 at openings 0 and 1: both curtains have every soft weight and
    // full-weight columns. Row r carries byte pairs 3r to 3r + 2 (background
    // byte = pair / 256, curtain byte = pair % 256) in every column, so each
    // column, whatever its weight, sees all 65,536 pairs.
    const int32_t width = 12, height = (65536 + 2) / 3;
    GuardedPicture curtains(width, height, 4 * width, Flush::End);
    GuardedPicture background(width, height, 4 * width, Flush::End);
    for (int32_t r = 0; r < height; ++r)
        for (int32_t j = 0; j < width; ++j)
            for (int k = 0; k < 4; ++k) {
                const int pair = (3 * r + k) % 65536;
                uint8_t *c = curtains.memory().data() + 4 * (size_t(r) * width + j) + k;
                uint8_t *b = background.memory().data() + 4 * (size_t(r) * width + j) + k;
                *c = k == 3 ? uint8_t(r * 7 + j) : uint8_t(pair % 256);
                *b = k == 3 ? uint8_t(r * 3 + j) : uint8_t(pair / 256);
            }
    curtains.memory().setReadOnly(true);
    background.memory().setReadOnly(true);

    FramePair frames(width, height, kernels_);
    for (int32_t opening : {0, 1}) {
        EXPECT_EQ(frames.compare(curtains, background, width, height, geometryAt(width, opening)), "")
            << "opening " << opening;
    }
}

TEST_P(ComposeEquivalence, SmallWidthsEveryOpeningHeightAndStride)
{
    for (int32_t width = 0; width <= 70; ++width)
        for (int32_t height = 0; height <= 5; ++height)
            for (const StridePair &strides : kStrides)
                for (Flush flush : {Flush::End, Flush::Start})
                    expectSameFrames(kernels_, width, height, strides, flush, openingsUpTo(width / 2 + 2));
}

TEST_P(ComposeEquivalence, LargeWidths)
{
    for (int32_t width : {255, 1024, 1919, 1920, 3840, 4097}) {
        const int32_t centre = width / 2;
        std::vector<int32_t> openings = openingsUpTo(9);
        for (int32_t o = centre - 9; o <= centre + 1; ++o)
            openings.push_back(o);
        openings.insert(openings.end(), {centre / 3, centre / 2, centre / 2 + 1, 2 * centre / 3});
        for (int32_t height : {1, 3})
            for (const StridePair &strides : kStrides)
                expectSameFrames(kernels_, width, height, strides, Flush::End, openings);
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ComposeEquivalence, ::testing::ValuesIn(kRowKernelSetNames), rowKernelSetName);

}  // namespace
