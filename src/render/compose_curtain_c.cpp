/*
 * Blends in place: copyRows must run first, because blendPixel reads the background from the frame
 * and keeps its byte 3.
 */
#include "blend_pixel.h"
#include "copy_rows.h"
#include "curtain_job.h"

void composeCurtain_C(const CurtainJob &job)
{
    copyRows(job);

    const CurtainGeometry &g = job.geometry;
    for (int32_t r = 0; r < job.height; ++r) {
        const uint8_t *curtainRow = job.curtain + r * job.curtainStep;
        uint8_t *frameRow = job.frame + static_cast<ptrdiff_t>(r) * job.width * 4;
        for (int32_t j = 0; j < job.width; ++j) {
            // With centre 10 and leftEdge 6, column 5 shows input 0's column 9 at weight 51.
            if (j < g.leftEdge)
                blendPixel(frameRow + 4 * j, curtainRow + 4 * (g.centre - g.leftEdge + j),
                           edgeWeight(g.leftEdge - j));
            if (j > g.rightEdge)
                blendPixel(frameRow + 4 * j, curtainRow + 4 * (g.centre - g.rightEdge + j),
                           edgeWeight(j - g.rightEdge));
        }
    }
}
