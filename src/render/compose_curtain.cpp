// The composition the library runs: each frame pixel written once, front to
// back, in one pass per row through five runs of columns (left curtain, its
// soft edge, background, the right soft edge, right curtain). Its bytes are
// those of composeCurtain_C for every job:
// - a pixel at weight 255 is the curtain's bytes 0-2 and the background's
//   byte 3: a mask and merge, no arithmetic;
// - the at most 4 + 4 soft pixels of a row take blendPixel's doubles from a
//   table (blendEdgePixel; on x86 four at a time, two doubles to a register);
// - the background run is input 1's bytes as they are.
// The full-weight and background runs go through the job's row kernels
// (row_kernels.h), the loops of the instruction set its instance chose.

#include <algorithm>
#include <cstring>

#include "compose_curtain_paths.h"
#include "edge_blend.h"
#include "frame_stream.h"
#include "row_kernels.h"

namespace {

// Column bounds of the five runs, the same in every row. The runs follow
// each other from column 0 to width:
// [0, leftSoft) [leftSoft, background) [background, rightSoft)
// [rightSoft, rightFull) [rightFull, width).
struct RowRuns {
    int64_t leftSoft, background, rightSoft, rightFull;
    int64_t leftSource;   // left curtain column j shows input 0's column j + leftSource
    int64_t rightSource;  // right curtain column j shows input 0's column j + rightSource
};

RowRuns rowRuns(const CurtainGeometry &g, int64_t width)
{
    // Distance leftEdge - j on the left, j - rightEdge on the right; 5 and
    // more is weight 255. Clamped so that no run leaves the row.
    const auto clampToRow = [width](int64_t column) {
        return std::min<int64_t>(std::max<int64_t>(column, 0), width);
    };
    RowRuns runs;
    runs.leftSoft = clampToRow(int64_t(g.leftEdge) - 4);
    runs.background = clampToRow(g.leftEdge);
    runs.rightSoft = std::max(runs.background, clampToRow(int64_t(g.rightEdge) + 1));
    runs.rightFull = std::max(runs.rightSoft, clampToRow(int64_t(g.rightEdge) + 5));
    runs.leftSource = int64_t(g.centre) - g.leftEdge;
    runs.rightSource = int64_t(g.centre) - g.rightEdge;
    return runs;
}

// Writes the frame in place with ordinary stores.
class CachedWriter {
public:
    CachedWriter(uint8_t *frame, const RowKernels &kernels) : out_(frame), mergeRow_(kernels.mergeRow) {}
    void merge(const uint8_t *curtain, const uint8_t *background, size_t pixels, const uint8_t * /*curtainEnd*/,
               const uint8_t * /*curtainNext*/)
    {
        mergeRow_(out_, curtain, background, pixels);
        out_ += 4 * pixels;
    }
    // `count` soft pixels, pixel k at distance firstDistance + k x step.
    void edges(const uint8_t *curtain, const uint8_t *background, int32_t firstDistance, int32_t step,
               int64_t count)
    {
#if defined(__SSE2__)
        if (count == 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out_),
                             blendEdgeFourSSE2(curtain, background, firstDistance, step));
            out_ += 16;
            return;
        }
#endif
        for (int64_t k = 0; k < count; ++k, out_ += 4)
            blendEdgePixel(out_, curtain + 4 * k, background + 4 * k, int32_t(firstDistance + k * step));
    }
    void copy(const uint8_t *background, size_t pixels, const uint8_t * /*next*/, size_t /*nextPixels*/)
    {
        std::memcpy(out_, background, 4 * pixels);
        out_ += 4 * pixels;
    }
    void finish() {}

private:
    uint8_t *out_;
    decltype(RowKernels::mergeRow) mergeRow_;
};

#if defined(LORVANTESSIMA_HAS_FRAME_STREAM)
class StreamedWriter {
public:
    StreamedWriter(uint8_t *frame, const RowKernels &kernels) : stream_(frame, kernels) {}
    void merge(const uint8_t *curtain, const uint8_t *background, size_t pixels, const uint8_t *curtainEnd,
               const uint8_t *curtainNext)
    {
        stream_.merge(curtain, background, pixels, curtainEnd, curtainNext);
    }
    void edges(const uint8_t *curtain, const uint8_t *background, int32_t firstDistance, int32_t step,
               int64_t count)
    {
        if (count == 4) {
            stream_.pixelWords(blendEdgeFourSSE2(curtain, background, firstDistance, step));
            return;
        }
        for (int64_t k = 0; k < count; ++k)  // x86: little-endian words
            stream_.pixelWord(blendEdgePixelWord(curtain + 4 * k, background + 4 * k,
                                                 int32_t(firstDistance + k * step)));
    }
    void copy(const uint8_t *background, size_t pixels, const uint8_t *next, size_t nextPixels)
    {
        stream_.copy(background, pixels, next, nextPixels);
    }
    void finish() { stream_.finish(); }

private:
    FrameStream stream_;
};
#endif

// The frame's rows are packed, so the writer sees one run after another
// from the first pixel to the last.
template <typename Writer>
void composeRuns(const CurtainJob &job, Writer &&out)
{
    const int64_t width = job.width;
    const CurtainGeometry &g = job.geometry;
    const RowRuns runs = rowRuns(g, width);
    for (int32_t r = 0; r < job.height; ++r) {
        const uint8_t *background = job.background + r * job.backgroundStride;
        const uint8_t *curtain = job.curtain + r * job.curtainStep;
        const auto left = [&](int64_t j) { return curtain + 4 * (j + runs.leftSource); };
        const auto right = [&](int64_t j) { return curtain + 4 * (j + runs.rightSource); };

        // Where this row's curtain pixels end, and where the next row's
        // begin (the writer may prefetch them).
        const uint8_t *curtainEnd = runs.rightFull < width ? right(width) : left(runs.leftSoft);
        const bool lastRow = r + 1 == job.height;
        const uint8_t *nextCurtain = lastRow ? curtainEnd : curtain + job.curtainStep + 4 * runs.leftSource;

        out.merge(left(0), background, size_t(runs.leftSoft), curtainEnd, nextCurtain);
        out.edges(left(runs.leftSoft), background + 4 * runs.leftSoft, int32_t(g.leftEdge - runs.leftSoft), -1,
                  runs.background - runs.leftSoft);
        out.copy(background + 4 * runs.background, size_t(runs.rightSoft - runs.background),
                 nextCurtain, lastRow ? 0 : size_t(runs.leftSoft));
        out.edges(right(runs.rightSoft), background + 4 * runs.rightSoft, int32_t(runs.rightSoft - g.rightEdge), 1,
                  runs.rightFull - runs.rightSoft);
        out.merge(right(runs.rightFull), background + 4 * runs.rightFull, size_t(width - runs.rightFull),
                  curtainEnd, nextCurtain);
    }
    out.finish();
}

}  // namespace

void composeCurtainCached(const CurtainJob &job)
{
    composeRuns(job, CachedWriter(job.frame, job.kernels));
}

void composeCurtainStreamed(const CurtainJob &job)
{
#if defined(LORVANTESSIMA_HAS_FRAME_STREAM)
    if (reinterpret_cast<uintptr_t>(job.frame) % 4 == 0) {
        composeRuns(job, StreamedWriter(job.frame, job.kernels));
        return;
    }
#endif
    composeRuns(job, CachedWriter(job.frame, job.kernels));
}

void composeCurtain(const CurtainJob &job)
{
    const size_t frameBytes = size_t(job.width) * size_t(job.height) * 4;  // fits: the buffer holds it
    if (frameBytes >= kStreamedFrameBytes)
        composeCurtainStreamed(job);
    else
        composeCurtainCached(job);
}
