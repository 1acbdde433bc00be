// Which output frames a render makes, and what each is made of.
#ifndef LORVANTESSIMA_RENDER_RENDER_PLAN_H
#define LORVANTESSIMA_RENDER_RENDER_PLAN_H

#include <cstdint>
#include <functional>

#include "lorvantessima_shape.h"
#include "timeline/clip_time.h"
#include "timeline/frame_rate.h"

struct FrameStep {
    enum class Kind { Input0, Transition, Input1 };
    Kind kind;
    ClipTime time0;     // into input 0 (Input0, Transition)
    ClipTime time1;     // into input 1 (Transition, Input1)
    double filterTime;  // the time handed to the filter (Transition), shaped
    // The transition's shape as the filter is handed it (Transition):
    // closing, input 1's picture is the filter's input 0 and input 0's its
    // input 1; down, both go to the filter transposed and its frame comes
    // back transposed.
    bool closing = false;
    bool down = false;
};

// The frames of a render, each made when it is asked for: a long clip's
// plan takes no more memory than a short one's.
struct RenderPlan {
    std::int64_t frames = 0;
    std::int64_t transitionStart = 0;  // the index of the first transition frame
    std::function<FrameStep(std::int64_t)> step;  // for 0 <= index < frames
};

struct Timing {
    double duration;  // seconds of transition; the filter's "duration"; 0, a cut
    FrameRate fps;
    // Its easing, and whether it closes and runs down (lorvantessima_shape.h):
    // by default the filter's own motion, linear, opening, across.
    lorvantessima_shape shape = {LORVANTESSIMA_LINEAR, 0, 0};
};

// round(duration x fps): frames 0 .. this of the transition. Throws
// UsageError when it is 0, as no transition fits.
int transitionLastFrame(const Timing &timing);

// A hard cut: a duration of 0, no transition frame at all.
bool isCut(const Timing &timing);
// The transition's frames: none for a cut, else transitionLastFrame + 1.
int transitionFrames(const Timing &timing);

// The time of transition frame k: k / fps. The last frame is composed no
// earlier than the duration, so that it shows input 1 whole even where
// duration x fps is not a whole number and rounds down.
double transitionTime(const Timing &timing, int k);
// The same time exactly, for choosing input 1's frame.
ClipTime exactTransitionTime(const Timing &timing, int k);

// The time handed to the filter for `time` into the transition (its
// progress time / duration), shaped by the timing's easing and closing.
// Linear, the time itself: d x (t / d) may differ from t in its last bit,
// and a render that asks for no easing is the filter's own motion to the bit.
double shapedTime(const Timing &timing, double time);

// Contact sheet frame i of `frames`, at t / duration = i / (frames - 1):
// its time exactly, for choosing the inputs' frames, and the time handed
// to the filter, the duration itself for the last.
ClipTime sheetTime(const Timing &timing, std::int64_t i, int frames);
double sheetFilterTime(const Timing &timing, std::int64_t i, int frames);

// Frames [from, to) of `plan`, counted from 0, with the transition where
// it falls among them: the part of a render that --smart encodes between
// copied stretches.
RenderPlan planPart(const RenderPlan &plan, std::int64_t from, std::int64_t to);

#endif
