#include "render_plan.h"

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

// Output frames of input 0 before the transition: the transition starts at
// the output frame nearest to the clip's last `duration` seconds, and input
// 0's times run on along the output's frame grid through it, so that at
// the clip's own rate no frame of it repeats or is skipped.
long framesBefore(const Timing &timing, std::optional<double> length0)
{
    return length0 ? std::lround((*length0 - timing.duration) * timing.fps.perSecond()) : 0;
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

double transitionTime(const Timing &timing, int k)
{
    const double t = timing.fps.timeOf(k);
    if (k == transitionLastFrame(timing) && t < timing.duration)
        return timing.duration;
    return t;
}

std::vector<FrameStep> planRender(const Timing &timing, std::optional<double> length0,
                                  std::optional<double> length1, const std::string &name0,
                                  const std::string &name1)
{
    needLength(length0, timing, name0);
    needLength(length1, timing, name1);
    const int last = transitionLastFrame(timing);
    const double fps = timing.fps.perSecond();

    std::vector<FrameStep> plan;
    const long before = framesBefore(timing, length0);
    for (long i = 0; i < before; ++i)
        plan.push_back(FrameStep{FrameStep::Kind::Input0, timing.fps.timeOf(i), 0, 0});
    for (int k = 0; k <= last; ++k) {
        const double at = transitionTime(timing, k);
        plan.push_back(FrameStep{FrameStep::Kind::Transition, timing.fps.timeOf(before + k), at, at});
    }
    // Input 1 after the transition, at m / fps while that is inside the clip.
    if (length1) {
        const long end = static_cast<long>(std::ceil(*length1 * fps - kSlack));
        for (long m = last + 1; m < end; ++m)
            plan.push_back(FrameStep{FrameStep::Kind::Input1, 0, timing.fps.timeOf(m), 0});
    }
    return plan;
}

std::vector<FrameStep> planSheet(const Timing &timing, int frames, std::optional<double> length0)
{
    const double start0 = timing.fps.timeOf(framesBefore(timing, length0));
    std::vector<FrameStep> plan;
    for (int i = 0; i < frames; ++i) {
        const double at = i == frames - 1 ? timing.duration : timing.duration * i / (frames - 1);
        plan.push_back(FrameStep{FrameStep::Kind::Transition, start0 + at, at, at});
    }
    return plan;
}
