// Runs a render plan: fetches the pictures of each frame in order, has the
// transition frames composed on worker threads (one filter instance per
// worker), and hands every frame to the sink in order.
#ifndef LORVANTESSIMA_RENDER_TRANSITION_DRIVER_H
#define LORVANTESSIMA_RENDER_TRANSITION_DRIVER_H

#include <vector>

#include "compose/filter_library.h"
#include "output/frame_sink.h"
#include "input/media_input.h"
#include "support/progress.h"
#include "timeline/render_plan.h"

struct DriverSetup {
    const FilterLibrary *library;
    Size size;        // of both inputs' pictures and of every frame
    double duration;  // the filter's "duration"
    int workers;      // >= 1
    uint64_t memoryLeft;  // what the memory budget leaves for the frames in flight
};

void runPlan(const RenderPlan &plan, MediaInput &input0, MediaInput &input1,
             const DriverSetup &setup, FrameSink &sink, Progress &progress);

#endif
