// The frames of a render: any number of inputs, two or more, a transition
// between each neighbouring pair (a join of two clips is an edit of two). The edit runs as one render plan per pair (the
// earlier input the curtains, the later one the background), so that only
// those two inputs are open while its frames are made; each plan starts
// where the one before left its later input.
#ifndef LORVANTESSIMA_RENDER_EDIT_PLAN_H
#define LORVANTESSIMA_RENDER_EDIT_PLAN_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "timeline/render_plan.h"

// One input of an edit as the plan sees it.
struct EditItem {
    std::string name;               // for the errors
    std::optional<double> length;   // a clip's seconds (after its trim); none for a picture
    double hold = 0;                // a picture's seconds shown whole, the last frame of the transition into it the first
    double in = 0;                  // seconds of the clip cut away before its first frame shown
};

// One pair's part of the edit: input `k` from `aloneFrom` on its own frame
// grid (frame m at m / fps from its first shown frame) up to `outStart`,
// the transition into input k + 1, and for the last pair input k + 1 on
// its own up to `tailEnd`.
struct EditSegment {
    Timing timing;            // of this pair's transition
    std::int64_t first = 0;   // the output index of the segment's first frame
    std::int64_t aloneFrom = 0, outStart = 0, tailEnd = 0;
    double in0 = 0, in1 = 0;  // the trims of the pair's inputs
    std::int64_t frames() const;
    // The output index of the transition's first frame.
    std::int64_t transitionStart() const { return first + (outStart - aloneFrom); }
};

struct EditPlan {
    std::int64_t frames = 0;
    std::vector<EditSegment> segments;  // inputs - 1 of them
};

// `transitions[k]` is the timing of the transition from input k to k + 1
// (every one at the same rate). Throws RenderError naming the input whose
// clip is too short for the transitions that cover it, UsageError for a
// transition with no frame. A transition of 0 s is a hard cut: input k up
// to its out point, then input k + 1 from its in point.
EditPlan planEdit(const std::vector<EditItem> &items, const std::vector<Timing> &transitions);

// The frames of one segment, indexed from 0 (the segment's first).
RenderPlan segmentPlan(const EditSegment &segment);

// The contact sheet's row for one segment's transition: `frames` frames at
// t / duration evenly from 0 to 1, the last at the duration itself.
RenderPlan segmentSheetPlan(const EditSegment &segment, int frames);

#endif
