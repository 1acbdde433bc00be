/*
 * Copies only width x 4 bytes per row, so stride padding never reaches the frame.
 */
#include "copy_rows.h"

#include <cstring>

void copyRows(const CurtainJob &job)
{
    const size_t rowBytes = static_cast<size_t>(job.width) * 4;
    for (int32_t r = 0; r < job.height; ++r)
        std::memcpy(job.frame + r * rowBytes, job.background + r * job.backgroundStride, rowBytes);
}
