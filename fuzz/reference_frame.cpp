/*
 * Composes a requested frame through composeCurtain_C, at the opening modelOpening gives, and
 * returns just the picture's bytes.
 */
#include "reference_frame.h"

#include "render/curtain_job.h"

std::vector<uint8_t> referenceFrame(const FrameRequest &r)
{
    const size_t bytes = static_cast<size_t>(r.width) * static_cast<size_t>(r.height) * 4;
    // One spare pixel stands behind the picture while it is composed and is cut off before
    // returning.
    std::vector<uint8_t> frame(bytes + 4);
    const int32_t centre = r.width / 2;
    const int32_t opening = modelOpening(r.time, r.duration, r.width);
    CurtainJob job;
    job.curtain = r.curtains.top;
    // Rounds the stride toward zero to a multiple of 4: -7 becomes -4.
    job.curtainStep = 4 * static_cast<ptrdiff_t>(r.curtains.stride / 4);
    job.background = r.background.top;
    job.backgroundStride = r.background.stride;
    job.frame = frame.data();
    job.width = r.width;
    job.height = r.height;
    job.geometry = CurtainGeometry{centre, centre - opening, centre + opening};
    if (bytes > 0)
        composeCurtain_C(job);
    frame.resize(bytes);
    return frame;
}
