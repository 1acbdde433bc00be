#include "compose_frame.h"

#include "../filter/info_store.h"
#include "curtain_job.h"

FrameResult composeFrame(const InfoStore &instance, double time)
{
    CurtainJob job;
    job.curtain = instance.inputPixels[0];
    job.curtainStep = 4 * static_cast<ptrdiff_t>(instance.inputStride[0] / 4);  // C++ '/' truncates toward zero
    job.background = instance.inputPixels[1];
    job.backgroundStride = instance.inputStride[1];
    job.frame = instance.frameBuffer;
    job.width = instance.width;
    job.height = instance.height;
    job.geometry = curtainGeometry(time, instance.duration, instance.width);
    job.kernels = instance.rowKernels;

    // A frame without pixels reads and writes nothing, and its rows are not
    // walked either: a width of 0 may come with 2^31 - 1 of them.
    if (job.width > 0 && job.height > 0)
        composeCurtain(job);
    return FrameResult{instance.frameBuffer, instance.width * 4};
}
