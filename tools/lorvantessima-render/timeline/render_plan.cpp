#include "timeline/render_plan.h"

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
// A count of frames, rounded by `round`, capped where no render could go:
// a damaged timestamp can claim any length.
std::int64_t framesIn(double frames, double (*round)(double))
{
    return static_cast<std::int64_t>(std::max(0.0, std::min(round(frames), 0x1p62)));
}

std::int64_t framesBefore(const Timing &timing, std::optional<double> length0)
{
    return length0 ? framesIn((*length0 - timing.duration) * timing.fps.perSecond(), std::round) : 0;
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

ClipTime exactTransitionTime(const Timing &timing, int k)
{
    if (k == transitionLastFrame(timing) && timing.fps.timeOf(k) < timing.duration)
        return ClipTime::ofSeconds(timing.duration);
    return ClipTime::ofFrame(k, timing.fps);
}

RenderPlan planRender(const Timing &timing, std::optional<double> length0, std::optional<double> length1,
                      const std::string &name0, const std::string &name1)
{
    needLength(length0, timing, name0);
    needLength(length1, timing, name1);
    const int last = transitionLastFrame(timing);
    const double fps = timing.fps.perSecond();
    const FrameRate rate = timing.fps;

    const std::int64_t before = framesBefore(timing, length0);
    // Input 1 after the transition, at m / fps while that is inside the clip.
    const std::int64_t end = std::max<std::int64_t>(last + 1, length1 ? framesIn(*length1 * fps - kSlack, std::ceil) : 0);
    RenderPlan plan;
    plan.frames = before + end;
    plan.transitionStart = before;
    plan.step = [=](std::int64_t i) {
        if (i < before)
            return FrameStep{FrameStep::Kind::Input0, ClipTime::ofFrame(i, rate), {}, 0};
        const std::int64_t m = i - before;
        if (m <= last) {
            const int k = static_cast<int>(m);
            return FrameStep{FrameStep::Kind::Transition, ClipTime::ofFrame(i, rate), exactTransitionTime(timing, k),
                             transitionTime(timing, k)};
        }
        return FrameStep{FrameStep::Kind::Input1, {}, ClipTime::ofFrame(m, rate), 0};
    };
    return plan;
}

ClipTime sheetTime(const Timing &timing, std::int64_t i, int frames)
{
    const ClipTime duration = ClipTime::ofSeconds(timing.duration);
    return i == frames - 1 ? duration : duration.scaled(i, frames - 1);
}

double sheetFilterTime(const Timing &timing, std::int64_t i, int frames)
{
    return i == frames - 1 ? timing.duration : timing.duration * static_cast<double>(i) / (frames - 1);
}

RenderPlan planSheet(const Timing &timing, int frames, std::optional<double> length0)
{
    const ClipTime start0 = ClipTime::ofFrame(framesBefore(timing, length0), timing.fps);
    RenderPlan plan;
    plan.frames = frames;
    plan.step = [=](std::int64_t i) {
        const ClipTime at = sheetTime(timing, i, frames);
        return FrameStep{FrameStep::Kind::Transition, start0 + at, at, sheetFilterTime(timing, i, frames)};
    };
    return plan;
}
