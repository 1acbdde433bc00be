/*
 * Works out the times behind transition and contact sheet frames, and cuts plans into parts.
 * Transition frames run from 0 to the rounded last one, both included, so 1 s at 25 fps makes 26.
 */
#include "timeline/render_plan.h"

#include <cmath>
#include <cstdio>

#include "support/render_error.h"

namespace {

std::string seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", s);
    return text;
}

}  // namespace

int transitionLastFrame(const Timing &timing)
{
    const double frames = std::round(timing.duration * timing.fps.perSecond());
    if (frames < 1)
        throw UsageError("--duration " + seconds(timing.duration) + " at --fps " + timing.fps.text() +
                         " leaves no frame for the transition");
    return static_cast<int>(frames);  // duration <= 3600 and fps <= 1000: fits
}

bool isCut(const Timing &timing)
{
    return timing.duration == 0;
}

int transitionFrames(const Timing &timing)
{
    return isCut(timing) ? 0 : transitionLastFrame(timing) + 1;
}

double transitionTime(const Timing &timing, int k)
{
    const double t = timing.fps.timeOf(k);
    // For 0.51 s at 10 fps the last frame is 5, at 0.5 s, and is moved to 0.51.
    if (k == transitionLastFrame(timing) && t < timing.duration)
        return timing.duration;
    return t;
}

ClipTime exactTransitionTime(const Timing &timing, int k)
{
    if (k == transitionLastFrame(timing) && timing.fps.timeOf(k) < timing.duration)
        return ClipTime::ofSeconds(timing.duration);
    return ClipTime::ofFrame(k, timing.fps);
}

double shapedTime(const Timing &timing, double time)
{
    return lorvantessima_library_time(&timing.shape, time, timing.duration);
}

ClipTime sheetTime(const Timing &timing, std::int64_t i, int frames)
{
    const ClipTime duration = ClipTime::ofSeconds(timing.duration);
    // Testing for the last frame first also keeps a sheet of one frame from dividing by zero.
    return i == frames - 1 ? duration : duration.scaled(i, frames - 1);
}

double sheetFilterTime(const Timing &timing, std::int64_t i, int frames)
{
    return i == frames - 1 ? timing.duration : timing.duration * static_cast<double>(i) / (frames - 1);
}

RenderPlan planPart(const RenderPlan &plan, std::int64_t from, std::int64_t to)
{
    // The step function is copied, so the part may outlive `plan`. The start turns negative when
    // the transition began earlier: 100 seen from 120 is -20.
    return RenderPlan{to - from, plan.transitionStart - from,
                      [step = plan.step, from](std::int64_t i) { return step(from + i); }};
}
