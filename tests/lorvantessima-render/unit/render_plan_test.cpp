// The plan: how many frames a render makes and what each one shows.

#include <gtest/gtest.h>

#include <optional>

#include "support/render_error.h"
#include "timeline/edit_plan.h"
#include "timeline/render_plan.h"

namespace {

using Kind = FrameStep::Kind;

// Two inputs joined: an edit of two, with no holds or in points.
RenderPlan planOfTwo(const Timing &timing, std::optional<double> length0, std::optional<double> length1,
                      const std::string &name0, const std::string &name1)
{
    return segmentPlan(planEdit({{name0, length0}, {name1, length1}}, {timing}).segments.at(0));
}

struct PlanCase {
    const char *what;
    Timing timing;
    std::optional<double> length0, length1;
    std::int64_t frames, transitionStart;
};

class PlanShape : public testing::TestWithParam<PlanCase> {};

// Frames before the transition, the transition's round(d x fps) + 1
// frames, then clip 1 on from its frame round(d x fps) + 1.
TEST_P(PlanShape, CountsEachStretchOnTheOutputsFrameGrid)
{
    const PlanCase &c = GetParam();
    const RenderPlan plan = planOfTwo(c.timing, c.length0, c.length1, "a", "b");
    EXPECT_EQ(plan.frames, c.frames);
    EXPECT_EQ(plan.transitionStart, c.transitionStart);
    const int last = transitionLastFrame(c.timing);
    for (std::int64_t i = 0; i < plan.frames; ++i) {
        const FrameStep step = plan.step(i);
        const Kind expected = i < plan.transitionStart                ? Kind::Input0
                              : i <= plan.transitionStart + last ? Kind::Transition
                                                                      : Kind::Input1;
        ASSERT_EQ(step.kind, expected) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanShape,
    testing::Values(
        // Two pictures: the transition alone.
        PlanCase{"pictures", {1.0, {25, 1}}, std::nullopt, std::nullopt, 26, 0},
        // Two 4 s clips, 1 s transition at 25: 75 of clip 0, 26 of the
        // transition, clip 1's frames 26 .. 99.
        PlanCase{"clips", {1.0, {25, 1}}, 4.0, 4.0, 175, 75},
        // A clip as input 0, a picture as input 1.
        PlanCase{"clip then picture", {1.0, {25, 1}}, 2.0, std::nullopt, 51, 25},
        // 0.5 s at 30000/1001 is 14.985 frames: 15 of the transition after 0.
        PlanCase{"ntsc", {0.5, {30000, 1001}}, std::nullopt, std::nullopt, 16, 0},
        // A clip exactly as long as the transition has no frame before it.
        PlanCase{"clip as long as the transition", {1.0, {25, 1}}, 1.0, 1.0, 26, 0},
        // Clips of other lengths: 75 of clip 0, then clip 1's frames 26 .. 74.
        PlanCase{"clips of 4 and 3 s", {1.0, {25, 1}}, 4.0, 3.0, 150, 75},
        // 54 of clip 0 (1.8 s), then clip 1's 2 s as 60 frames.
        PlanCase{"ntsc clips", {0.5, {30000, 1001}}, 2.3, 2.0, 114, 54},
        // 0.7 s at 24 is 16.8 frames: 18 of the transition, clip 1 on to its frame 47.
        PlanCase{"picture then clip", {0.7, {24, 1}}, std::nullopt, 2.0, 48, 0},
        PlanCase{"clip then picture at 30", {1.0, {30, 1}}, 2.5, std::nullopt, 76, 45}),
    [](const testing::TestParamInfo<PlanCase> &info) {
        std::string name = info.param.what;
        for (char &ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// At the clip's own rate input 0's times run on through the transition and
// input 1's start over from 0: no frame of either repeats or is skipped.
TEST(RenderPlan, TimesRunOnTheFrameGridThroughTheTransition)
{
    const Timing timing{1.0, {25, 1}};
    const RenderPlan plan = planOfTwo(timing, 4.0, 4.0, "a", "b");
    for (std::int64_t i = 0; i < plan.frames; ++i) {
        const FrameStep step = plan.step(i);
        const std::int64_t m = i - plan.transitionStart;
        if (step.kind != Kind::Input1) {
            EXPECT_DOUBLE_EQ(step.time0, timing.fps.timeOf(i)) << "frame " << i;
        }
        if (step.kind != Kind::Input0) {
            EXPECT_DOUBLE_EQ(step.time1, timing.fps.timeOf(m)) << "frame " << i;
        }
        if (step.kind == Kind::Transition) {
            EXPECT_EQ(step.filterTime, step.time1) << "frame " << i;
        }
    }
}

// Where duration x fps is no whole number, the last transition frame is
// composed at the duration itself, so that it shows input 1 whole.
TEST(RenderPlan, LastTransitionFrameIsComposedAtTheDuration)
{
    const Timing timing{0.48, {30, 1}};  // 14.4 frames: the last is frame 14, at 0.467 s
    const RenderPlan plan = planOfTwo(timing, std::nullopt, std::nullopt, "a", "b");
    ASSERT_EQ(plan.frames, 15);
    EXPECT_EQ(plan.step(14).filterTime, 0.48);
    EXPECT_DOUBLE_EQ(plan.step(13).filterTime, 13.0 / 30);
}

TEST(RenderPlan, RefusesAClipShorterThanTheTransitionNamingIt)
{
    const Timing timing{2.0, {25, 1}};
    try {
        planOfTwo(timing, 4.0, 1.5, "a.mp4", "b.mp4");
        FAIL() << "a 1.5 s clip took a 2 s transition";
    } catch (const RenderError &e) {
        EXPECT_NE(std::string(e.what()).find("b.mp4"), std::string::npos) << e.what();
    }
    EXPECT_THROW(transitionLastFrame(Timing{0.01, {25, 1}}), UsageError);
}

// The sheet: the first and the last transition frames, and evenly between.
TEST(RenderPlan, SheetSpansTheTransitionEvenly)
{
    const Timing timing{2.0, {25, 1}};
    const RenderPlan sheet = segmentSheetPlan(planEdit({{"a", 6.0}, {"b", std::nullopt}}, {timing}).segments.at(0), 5);
    ASSERT_EQ(sheet.frames, 5);
    for (std::int64_t i = 0; i < 5; ++i) {
        const FrameStep step = sheet.step(i);
        EXPECT_EQ(step.kind, Kind::Transition);
        EXPECT_DOUBLE_EQ(step.filterTime, 0.5 * static_cast<double>(i));
        EXPECT_DOUBLE_EQ(step.time0, 4.0 + step.filterTime);  // clip 0's last 2 s
    }
}

// --smart encodes only the stretch between the copied packets: the
// plan's frames there, counted from 0, with the transition where it falls.
TEST(RenderPlan, ASplicesEncodedStretchIsThePlansFramesBetweenItsCuts)
{
    const Timing timing{1.0, {25, 1}};
    const RenderPlan plan = planOfTwo(timing, 4.0, 4.0, "a", "b");
    const RenderPlan middle = planPart(plan, 60, 120);
    EXPECT_EQ(middle.frames, 60);
    EXPECT_EQ(middle.transitionStart, plan.transitionStart - 60);
    for (std::int64_t i = 0; i < middle.frames; ++i) {
        const FrameStep a = middle.step(i), b = plan.step(60 + i);
        ASSERT_EQ(a.kind, b.kind) << "frame " << i;
        EXPECT_EQ(a.time0, b.time0);
        EXPECT_EQ(a.time1, b.time1);
        EXPECT_EQ(a.filterTime, b.filterTime);
    }
}

// Each transition frame's filter time is its progress through the shape's
// curve: eased, for closing the time left; the pictures' swap and
// transposition ride along on the step. Without a shape the time is the
// frame's own, to the bit.
TEST(RenderPlan, ShapedTimesFollowTheCurveAndClosingRunsBack)
{
    const struct {
        lorvantessima_shape shape;
        double middle;  // the filter time at progress 1/2 of a 1 s transition
    } cases[] = {
        {{LORVANTESSIMA_LINEAR, 0, 0}, 0.5},   {{LORVANTESSIMA_EASE_IN, 0, 0}, 0.125},
        {{LORVANTESSIMA_EASE_OUT, 0, 1}, 0.875}, {{LORVANTESSIMA_EASE_IN_OUT, 0, 0}, 0.5},
        {{LORVANTESSIMA_LINEAR, 1, 1}, 0.5},   {{LORVANTESSIMA_EASE_IN, 1, 0}, 0.875},
        {{LORVANTESSIMA_EASE_OUT, 1, 0}, 0.125}, {{LORVANTESSIMA_EASE_IN_OUT, 1, 1}, 0.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(lorvantessima_easing_name(c.shape.easing)) + (c.shape.closing ? " closing" : "") +
                     (c.shape.down ? " down" : ""));
        for (const Timing timing : {Timing{1.0, {10, 1}, c.shape}, Timing{0.48, {30, 1}, c.shape}}) {
            const Timing plain{timing.duration, timing.fps};
            const RenderPlan shaped = planOfTwo(timing, 3.0, 3.0, "a", "b");
            const RenderPlan unshaped = planOfTwo(plain, 3.0, 3.0, "a", "b");
            const int last = transitionLastFrame(timing);
            double previous = c.shape.closing ? timing.duration : 0.0;
            for (int k = 0; k <= last; ++k) {
                const FrameStep step = shaped.step(shaped.transitionStart + k);
                const FrameStep own = unshaped.step(unshaped.transitionStart + k);
                ASSERT_EQ(step.kind, Kind::Transition);
                // The frames the inputs show are the transition's own, whatever its shape.
                EXPECT_EQ(step.time0, own.time0);
                EXPECT_EQ(step.time1, own.time1);
                EXPECT_EQ(step.closing, c.shape.closing != 0);
                EXPECT_EQ(step.down, c.shape.down != 0);
                const double progress = own.filterTime / timing.duration;
                const double eased = c.shape.easing == LORVANTESSIMA_LINEAR
                                         ? own.filterTime
                                         : timing.duration * lorvantessima_eased(c.shape.easing, progress);
                EXPECT_EQ(step.filterTime, c.shape.closing ? timing.duration - eased : eased) << "frame " << k;
                // Opening runs from 0 up to the duration, closing back down.
                if (c.shape.closing) {
                    EXPECT_LE(step.filterTime, previous) << "frame " << k;
                } else {
                    EXPECT_GE(step.filterTime, previous) << "frame " << k;
                }
                previous = step.filterTime;
            }
            EXPECT_EQ(shaped.step(shaped.transitionStart).filterTime, c.shape.closing ? timing.duration : 0.0);
            EXPECT_EQ(shaped.step(shaped.transitionStart + last).filterTime,
                      c.shape.closing ? 0.0 : timing.duration);
            // Frames outside the transition carry no shape.
            EXPECT_FALSE(shaped.step(0).closing || shaped.step(0).down);
        }
        // 1 s at 10 fps: frame 5 is progress 1/2.
        const RenderPlan tenths = planOfTwo(Timing{1.0, {10, 1}, c.shape}, 3.0, 3.0, "a", "b");
        EXPECT_EQ(tenths.step(tenths.transitionStart + 5).filterTime, c.middle);
        // The sheet's frames take the same shape.
        const RenderPlan sheet =
            segmentSheetPlan(planEdit({{"a", 3.0}, {"b", 3.0}}, {Timing{1.0, {10, 1}, c.shape}}).segments.at(0), 3);
        EXPECT_EQ(sheet.step(1).filterTime, c.middle);
        EXPECT_EQ(sheet.step(2).filterTime, c.shape.closing ? 0.0 : 1.0);
        EXPECT_EQ(sheet.step(1).down, c.shape.down != 0);
    }
}

}  // namespace
