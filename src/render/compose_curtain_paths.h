// The two ways the fast composition writes a frame. composeCurtain picks
// one by the frame's size; the equivalence tests run both.
#ifndef LORVANTESSIMA_COMPOSE_CURTAIN_PATHS_H
#define LORVANTESSIMA_COMPOSE_CURTAIN_PATHS_H

#include <cstddef>

#include "curtain_job.h"

// Ordinary stores: the frame stays in the cache for whoever reads it next.
void composeCurtainCached(const CurtainJob &job);

// Non-temporal stores where the processor has them (else the same as
// composeCurtainCached): for frames too large to stay cached anyway, where
// skipping the read of each overwritten line saves a third of the traffic.
void composeCurtainStreamed(const CurtainJob &job);

// Frames of at least this many bytes are streamed. A smaller frame and its
// two inputs (three frames' worth) stay in the last-level cache of a current
// processor from one frame to the next, and streaming would only send the
// frame out to memory; a larger one leaves the cache either way. (With a
// 32 MiB cache, streaming loses at 1280 x 720 and wins from 1920 x 1080 on.)
constexpr size_t kStreamedFrameBytes = size_t(6) << 20;

#endif
