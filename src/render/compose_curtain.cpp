// The composition the library runs: each frame pixel written once, in one
// pass per row through five runs of columns (left curtain, its soft edge,
// background, the right soft edge, right curtain). Its bytes are those of
// composeCurtain_C for every job:
// - a pixel at weight 255 is the curtain's bytes 0-2 and the background's
//   byte 3 (mergeCurtainRow);
// - the at most 4 + 4 soft pixels of a row take blendPixel's doubles from a
//   table (blendEdgePixel);
// - the background run is input 1's bytes as they are.

#include <algorithm>
#include <cstring>

#include "curtain_job.h"
#include "edge_blend.h"
#include "merge_curtain_row.h"

namespace {

// Column bounds of the five runs, the same in every row; each run is
// [begin, end) and they follow each other from 0 to width.
struct RowRuns {
    int64_t leftSoft;    // left curtain at weight 255 before this column
    int64_t background;  // left soft edge before this column
    int64_t rightSoft;   // background before this column
    int64_t rightFull;   // right soft edge before this column
    int64_t leftSource;  // left curtain column j reads input 0's column j + leftSource
    int64_t rightSource; // right curtain column j reads input 0's column j + rightSource
};

RowRuns rowRuns(const CurtainGeometry &g, int64_t width)
{
    // Distances: leftEdge - j on the left, j - rightEdge on the right; 5 and
    // more is weight 255. Clamped to the row so that no run leaves it.
    const auto clampToRow = [width](int64_t column) { return std::min<int64_t>(std::max<int64_t>(column, 0), width); };
    RowRuns runs;
    const int64_t left = clampToRow(g.leftEdge);
    runs.leftSoft = clampToRow(static_cast<int64_t>(g.leftEdge) - 4);
    runs.background = left;
    runs.rightSoft = std::max(left, clampToRow(static_cast<int64_t>(g.rightEdge) + 1));
    runs.rightFull = std::max(runs.rightSoft, clampToRow(static_cast<int64_t>(g.rightEdge) + 5));
    runs.leftSource = static_cast<int64_t>(g.centre) - g.leftEdge;
    runs.rightSource = static_cast<int64_t>(g.centre) - g.rightEdge;
    return runs;
}

}  // namespace

void composeCurtain(const CurtainJob &job)
{
    if (job.width <= 0 || job.height <= 0)
        return;
    const int64_t width = job.width;
    const CurtainGeometry &g = job.geometry;
    const RowRuns runs = rowRuns(g, width);
    const size_t rowBytes = static_cast<size_t>(width) * 4;

    for (int32_t r = 0; r < job.height; ++r) {
        uint8_t *frame = job.frame + static_cast<ptrdiff_t>(r) * static_cast<ptrdiff_t>(rowBytes);
        const uint8_t *background = job.background + r * job.backgroundStride;
        const uint8_t *curtain = job.curtain + r * job.curtainStep;
        // Curtain column j of the frame reads input 0's column j + source.
        const auto leftCurtain = [&](int64_t j) { return curtain + 4 * (j + runs.leftSource); };
        const auto rightCurtain = [&](int64_t j) { return curtain + 4 * (j + runs.rightSource); };

        mergeCurtainRow(frame, leftCurtain(0), background, static_cast<size_t>(runs.leftSoft));
        for (int64_t j = runs.leftSoft; j < runs.background; ++j)
            blendEdgePixel(frame + 4 * j, leftCurtain(j), background + 4 * j,
                           static_cast<int32_t>(g.leftEdge - j));
        std::memcpy(frame + 4 * runs.background, background + 4 * runs.background,
                    static_cast<size_t>(runs.rightSoft - runs.background) * 4);
        for (int64_t j = runs.rightSoft; j < runs.rightFull; ++j)
            blendEdgePixel(frame + 4 * j, rightCurtain(j), background + 4 * j,
                           static_cast<int32_t>(j - g.rightEdge));
        mergeCurtainRow(frame + 4 * runs.rightFull, rightCurtain(runs.rightFull),
                        background + 4 * runs.rightFull, static_cast<size_t>(width - runs.rightFull));
    }
}
