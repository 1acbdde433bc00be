// --smart's stretches of a render of two inputs or more: which output
// frames are a clip's own packets and which are encoded. Each clip's packets between the first IDR
// picture after the transition into it and the last IDR picture before the
// transition out of it are copied; everything else (the transitions, the
// few frames to the nearest key frames, every picture and every clip that
// cannot be copied) is encoded, each encoded stretch starting at an IDR
// picture of its own.
#ifndef LORVANTESSIMA_RENDER_STRETCHES_H
#define LORVANTESSIMA_RENDER_STRETCHES_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "smart/clip_packets.h"
#include "smart/splice.h"
#include "timeline/edit_plan.h"

// Input k's in point as a whole number of the output's frames, none where
// it falls between them (its frames would not be on the output's grid).
std::optional<std::int64_t> inFrame(const EditPlan &plan, size_t k);

// The stretches of `plan` each clip can give as it is, copied from
// `clips[k]`, input k's packets, null where it cannot be copied (a
// picture, another codec, a size or rate not the output's, an in point
// between frames);
// their files, parameter sets and references are not known here. A clip
// whose stretch is not a closed run of its frames, each once, gives none.
std::vector<SpliceStretch> copiableStretches(const EditPlan &plan, const std::vector<const ClipPackets *> &clips);

// A decoder keeps one frame buffer across every join, and one that takes a
// smaller buffer at an IDR picture drops the frames still waiting in it:
// along the output, the frames held back and kept for reference never
// fall. Keeps the stretches that rise so (a stretch whose references are
// not known, or that holds back more than `mostReordering`, the most an
// encoded stretch after it may, is encoded instead), and fills the gaps
// between them, up to the edit's `frames`, with encoded stretches: every
// stretch of the output in order. Where a stretch would fall below the one
// kept before it, the later one is encoded; with `keepLonger` (a join of
// two clips, whose two stretches meet at its one transition) the shorter
// of the two.
std::vector<SpliceStretch> fitStretches(const std::vector<SpliceStretch> &copied, std::int64_t frames,
                                        int mostReordering, bool keepLonger = false);

#endif
