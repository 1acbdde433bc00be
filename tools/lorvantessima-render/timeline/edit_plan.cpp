#include "timeline/edit_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "support/render_error.h"

namespace {

// Frame counts from times: a frame on the edge of a boundary computed in
// doubles stays on the side the exact value puts it.
constexpr double kSlack = 1e-6;

std::string seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", s);
    return text;
}

// A count of frames, capped where no render could go.
std::int64_t framesIn(double frames, double (*round)(double))
{
    return static_cast<std::int64_t>(std::max(0.0, std::min(round(frames), 0x1p62)));
}

std::int64_t holdFrames(const EditItem &item, const Timing &timing)
{
    return framesIn(item.hold * timing.fps.perSecond(), std::round);
}

// The frames a picture stands on its own after the transition into it
// (`into`, none for the first input): the transition's last frame already
// shows it whole and is the first of its hold, so that a slideshow lasts
// what its holds and transitions add up to, as people count it.
std::int64_t holdAfter(const EditItem &item, const Timing &timing, int into)
{
    return std::max<std::int64_t>(holdFrames(item, timing) - (into > 0 ? 1 : 0), 0);
}

}  // namespace

std::int64_t EditSegment::frames() const
{
    return (outStart - aloneFrom) + std::max<std::int64_t>(tailEnd, transitionFrames(timing));
}

EditPlan planEdit(const std::vector<EditItem> &items, const std::vector<Timing> &transitions)
{
    EditPlan plan;
    if (items.size() < 2 || transitions.size() != items.size() - 1)
        return plan;
    // Input k shows on its own from the frame after the transition into it.
    std::int64_t aloneFrom = 0;
    int framesInto = 0;  // of the transition into input k
    for (size_t k = 0; k + 1 < items.size(); ++k) {
        const EditItem &item = items[k];
        const Timing &timing = transitions[k];
        const int frames = transitionFrames(timing);  // none for a cut
        EditSegment segment;
        segment.timing = timing;
        segment.first = plan.frames;
        segment.aloneFrom = aloneFrom;
        segment.in0 = item.in;
        segment.in1 = items[k + 1].in;
        if (item.length) {
            // Its transition out covers its last `duration` seconds, starting
            // at the frame of its own grid nearest to them.
            if (*item.length < timing.duration - kSlack)
                throw RenderError(item.name, "clip is " + seconds(*item.length) + " long, shorter than the " +
                                                 seconds(timing.duration) + " transition");
            segment.outStart = framesIn((*item.length - timing.duration) * timing.fps.perSecond(), std::round);
            if (segment.outStart < aloneFrom)
                throw RenderError(item.name, "clip is " + seconds(*item.length) +
                                                 " long, too short for the transitions into it and out of it (" +
                                                 seconds(transitions[k - 1].duration) + " and " +
                                                 seconds(timing.duration) + ")");
        } else {
            segment.outStart = aloneFrom + holdAfter(item, timing, framesInto);
        }
        // The later input's frames of the transition are 0 .. frames - 1 of
        // its grid; after a cut it shows on its own from its frame 0.
        segment.tailEnd = frames;
        aloneFrom = frames;
        framesInto = frames;
        plan.segments.push_back(segment);
        plan.frames += segment.frames();
    }

    // The last input plays on to its end, or stands for its hold.
    EditSegment &tail = plan.segments.back();
    const EditItem &item = items.back();
    const Timing &timing = tail.timing;
    plan.frames -= tail.frames();
    if (item.length) {
        if (*item.length < timing.duration - kSlack)
            throw RenderError(item.name, "clip is " + seconds(*item.length) + " long, shorter than the " +
                                             seconds(timing.duration) + " transition");
        tail.tailEnd = std::max<std::int64_t>(tail.tailEnd,
                                              framesIn(*item.length * timing.fps.perSecond() - kSlack, std::ceil));
    } else {
        tail.tailEnd += holdAfter(item, timing, framesInto);
    }
    plan.frames += tail.frames();
    return plan;
}

RenderPlan segmentPlan(const EditSegment &segment)
{
    const Timing timing = segment.timing;
    const FrameRate rate = timing.fps;
    const int last = transitionFrames(timing) - 1;  // -1 for a cut: input 1 follows input 0 directly
    const std::int64_t alone = segment.outStart - segment.aloneFrom;
    RenderPlan plan;
    plan.frames = segment.frames();
    plan.transitionStart = alone;
    const ClipTime in0 = ClipTime::ofSeconds(segment.in0), in1 = ClipTime::ofSeconds(segment.in1);
    plan.step = [=](std::int64_t i) {
        if (i < alone)
            return FrameStep{FrameStep::Kind::Input0, in0 + ClipTime::ofFrame(segment.aloneFrom + i, rate), {}, 0};
        const std::int64_t m = i - alone;
        if (m <= last) {
            const int k = static_cast<int>(m);
            return FrameStep{FrameStep::Kind::Transition,
                             in0 + ClipTime::ofFrame(segment.outStart + m, rate),
                             in1 + exactTransitionTime(timing, k),
                             shapedTime(timing, transitionTime(timing, k)),
                             timing.shape.closing != 0,
                             timing.shape.down != 0};
        }
        return FrameStep{FrameStep::Kind::Input1, {}, in1 + ClipTime::ofFrame(m, rate), 0};
    };
    return plan;
}

RenderPlan segmentSheetPlan(const EditSegment &segment, int frames)
{
    const Timing timing = segment.timing;
    const ClipTime start0 = ClipTime::ofSeconds(segment.in0) + ClipTime::ofFrame(segment.outStart, timing.fps);
    const ClipTime in1 = ClipTime::ofSeconds(segment.in1);
    RenderPlan plan;
    plan.frames = frames;
    plan.step = [=](std::int64_t i) {
        const ClipTime at = sheetTime(timing, i, frames);
        return FrameStep{FrameStep::Kind::Transition, start0 + at, in1 + at,
                         shapedTime(timing, sheetFilterTime(timing, i, frames)), timing.shape.closing != 0,
                         timing.shape.down != 0};
    };
    return plan;
}
