#include "render_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "render_error.h"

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

void needLength(const std::optional<double> &length, const Timing &timing, const std::string &name)
{
    if (length && *length < timing.duration - kSlack)
        throw RenderError(name, "clip is " + seconds(*length) + " long, shorter than the " +
                                    seconds(timing.duration) + " transition");
}

FrameStep transitionStep(double start0, double at)
{
    return FrameStep{FrameStep::Kind::Transition, start0 + at, at, at};
}

}  // namespace

int transitionLastFrame(const Timing &timing)
{
    const double frames = std::round(timing.duration * timing.fps);
    if (frames < 1)
        throw UsageError("--duration " + seconds(timing.duration) + " at --fps " +
                         std::to_string(timing.fps) + " leaves no frame for the transition");
    return static_cast<int>(frames);  // duration <= 3600 and fps <= 1000: fits
}

double transitionTime(const Timing &timing, int k)
{
    const double t = static_cast<double>(k) / timing.fps;
    if (k == transitionLastFrame(timing) && t < timing.duration)
        return timing.duration;
    return t;
}

RenderPlan planRender(const Timing &timing, std::optional<double> length0, std::optional<double> length1,
                      const std::string &name0, const std::string &name1)
{
    needLength(length0, timing, name0);
    needLength(length1, timing, name1);
    const int last = transitionLastFrame(timing);
    const double fps = timing.fps;
    // Frame counts from lengths, capped where no render could go (a damaged
    // timestamp can claim any length).
    auto framesIn = [&](double seconds) {
        return static_cast<long>(std::min(std::ceil(seconds * fps - kSlack), 0x1p62));
    };

    // Input 0 up to the transition, at i / fps while that is before it.
    const double start0 = length0 ? *length0 - timing.duration : 0.0;
    const long before = length0 ? std::max(0L, framesIn(start0)) : 0;
    // Input 1 after the transition, at m / fps while that is inside the clip.
    const long end = std::max<long>(last + 1, length1 ? framesIn(*length1) : 0);
    RenderPlan plan;
    plan.frames = before + end;
    plan.step = [=](long i) {
        if (i < before)
            return FrameStep{FrameStep::Kind::Input0, i / fps, 0, 0};
        const long m = i - before;
        if (m <= last)
            return transitionStep(start0, transitionTime(timing, static_cast<int>(m)));
        return FrameStep{FrameStep::Kind::Input1, 0, m / fps, 0};
    };
    return plan;
}

RenderPlan planSheet(const Timing &timing, int frames, std::optional<double> length0)
{
    const double start0 = length0 ? *length0 - timing.duration : 0.0;
    RenderPlan plan;
    plan.frames = frames;
    plan.step = [=](long i) {
        const double at = i == frames - 1 ? timing.duration : timing.duration * static_cast<double>(i) / (frames - 1);
        return transitionStep(start0, at);
    };
    return plan;
}
