// --smart's plan for an edit of many inputs: every copied output frame is
// the frame of its clip the edit's plan shows there, alone (never one of
// a transition), each stretch a closed run of packets from an IDR picture;
// the encoded stretches fill exactly the rest; and along the output the
// frames a decoder holds back and keeps never fall.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "smart/stretches.h"
#include "timeline/edit_plan.h"

namespace {

const Timing kTiming{1.0, FrameRate{10, 1}};  // transitions of 11 frames

// `frames` frames at 10 fps, an IDR picture every `gop`, in decode order
// with each pair after a group's first swapped when `reordered` (a B
// frame after the P frame it precedes: one frame held back).
ClipPackets clip(int frames, int gop, bool reordered = false)
{
    ClipPackets p;
    for (int g = 0; g < frames; g += gop) {
        const int end = std::min(frames, g + gop);
        p.frames.push_back(g);
        p.idr.push_back(true);
        for (int f = g + 1; f < end; f += 2) {
            if (reordered && f + 1 < end) {
                p.frames.push_back(f + 1);
                p.frames.push_back(f);
                p.idr.push_back(false);
                p.idr.push_back(false);
            } else {
                for (int h = f; h < std::min(end, f + 2); ++h) {
                    p.frames.push_back(h);
                    p.idr.push_back(false);
                }
            }
        }
    }
    return p;
}

std::vector<EditItem> clips(int count, double seconds)
{
    std::vector<EditItem> items;
    for (int i = 0; i < count; ++i)
        items.push_back(EditItem{"clip" + std::to_string(i), seconds});
    return items;
}

EditPlan plan(const std::vector<EditItem> &items)
{
    return planEdit(items, std::vector<Timing>(items.size() - 1, kTiming));
}

// The input and its frame the edit's plan shows at each output frame when
// that frame is one input's alone; input -1 during a transition.
struct Shown {
    int input;
    std::int64_t frame;
};

std::vector<Shown> shownAlone(const EditPlan &edit)
{
    std::vector<Shown> shown;
    for (size_t k = 0; k < edit.segments.size(); ++k) {
        const RenderPlan part = segmentPlan(edit.segments[k]);
        for (std::int64_t i = 0; i < part.frames; ++i) {
            const FrameStep step = part.step(i);
            if (step.kind == FrameStep::Kind::Transition)
                shown.push_back({-1, 0});
            else if (step.kind == FrameStep::Kind::Input0)
                shown.push_back({static_cast<int>(k), std::llround(step.time0 * 10)});
            else
                shown.push_back({static_cast<int>(k + 1), std::llround(step.time1 * 10)});
        }
    }
    return shown;
}

// Every copied packet shows, at its output frame, what the plan shows
// there; the copied stretches and the encoded ones between them (one a
// gap, never two in a row) cover the edit once, in order.
void expectFaithful(const EditPlan &edit, const std::vector<const ClipPackets *> &packets,
                    const std::vector<SpliceStretch> &stretches)
{
    const std::vector<Shown> shown = shownAlone(edit);
    ASSERT_EQ(static_cast<std::int64_t>(shown.size()), edit.frames);
    std::int64_t at = 0;
    bool encodedBefore = false;
    for (const SpliceStretch &s : stretches) {
        EXPECT_EQ(s.from, at);
        EXPECT_LT(s.from, s.to);
        at = s.to;
        if (!s.copied()) {
            EXPECT_FALSE(encodedBefore) << "two encoded stretches in a row at " << s.from;
            encodedBefore = true;
            continue;
        }
        encodedBefore = false;
        const ClipPackets &p = *packets[s.input];
        EXPECT_EQ(s.packets, &p);
        EXPECT_TRUE(p.idr[s.first]);
        EXPECT_TRUE(s.last == p.frames.size() || p.idr[s.last]);
        EXPECT_EQ(s.to - s.from, static_cast<std::int64_t>(s.last - s.first));
        for (size_t i = s.first; i < s.last; ++i) {
            const std::int64_t out = s.offset + p.frames[i];
            ASSERT_GE(out, s.from);
            ASSERT_LT(out, s.to);
            EXPECT_EQ(shown[static_cast<size_t>(out)].input, static_cast<int>(s.input)) << "output frame " << out;
            EXPECT_EQ(shown[static_cast<size_t>(out)].frame, p.frames[i]) << "output frame " << out;
        }
    }
    EXPECT_EQ(at, edit.frames);
}

std::vector<SpliceStretch> fitted(std::vector<SpliceStretch> copied, std::int64_t frames)
{
    for (SpliceStretch &s : copied)
        s.references = 4;
    return fitStretches(copied, frames, 2);
}

// The copied stretches among `stretches`, in order.
std::vector<SpliceStretch> copiedOf(const std::vector<SpliceStretch> &stretches)
{
    std::vector<SpliceStretch> copied;
    for (const SpliceStretch &s : stretches)
        if (s.copied())
            copied.push_back(s);
    return copied;
}

// Input `input`'s stretch of `length` packets shown from output frame `from`.
SpliceStretch copiedStretch(size_t input, std::int64_t from, size_t length, int delay, int references)
{
    static const ClipPackets packets;
    SpliceStretch s;
    s.input = input;
    s.packets = &packets;
    s.last = length;
    s.from = s.offset = from;
    s.to = from + static_cast<std::int64_t>(length);
    s.delay = delay;
    s.references = references;
    return s;
}

struct Stretch {
    size_t input;
    std::int64_t from, to;  // output frames
};

struct EditCase {
    const char *what;
    std::vector<bool> isClip;
    bool reordered;
    int gop;
    std::vector<Stretch> copied;
};

class EditSpliceOf : public testing::TestWithParam<EditCase> {};

TEST_P(EditSpliceOf, CopiesTheUntouchedFramesBetweenKeyFrames)
{
    const EditCase &c = GetParam();
    const EditPlan edit = plan(clips(static_cast<int>(c.isClip.size()), 4.0));
    const ClipPackets packets = clip(40, c.gop, c.reordered);
    std::vector<const ClipPackets *> inputs;
    for (bool isClip : c.isClip)
        inputs.push_back(isClip ? &packets : nullptr);
    const std::vector<SpliceStretch> splice = fitted(copiableStretches(edit, inputs), edit.frames);
    const std::vector<SpliceStretch> copied = copiedOf(splice);
    ASSERT_EQ(copied.size(), c.copied.size());
    for (size_t i = 0; i < c.copied.size(); ++i) {
        EXPECT_EQ(copied[i].input, c.copied[i].input) << i;
        EXPECT_EQ(copied[i].from, c.copied[i].from) << i;
        EXPECT_EQ(copied[i].to, c.copied[i].to) << i;
        EXPECT_EQ(copied[i].delay, c.reordered ? 1 : 0) << i;
    }
    expectFaithful(edit, inputs, splice);
}

// Three clips of 4 s at 10 fps: the edit is 100 frames, the transitions
// at output frames 30..40 and 60..70; clip 1 shows its frame m at 30 + m,
// clip 2 at 60 + m.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditSpliceOf,
    testing::Values(
        EditCase{"three clips", {true, true, true}, false, 10, {{0, 0, 30}, {1, 50, 60}, {2, 80, 100}}},
        EditCase{"with B frames", {true, true, true}, true, 10, {{0, 0, 30}, {1, 50, 60}, {2, 80, 100}}},
        EditCase{"a picture between", {true, false, true}, false, 10, {{0, 0, 30}, {2, 80, 100}}},
        EditCase{"a picture first", {false, true, true}, false, 10, {{1, 50, 60}, {2, 80, 100}}},
        EditCase{"key frames too far apart", {true, true, true}, false, 20, {{0, 0, 20}, {2, 80, 100}}},
        EditCase{"four clips", {true, true, true, true}, false, 10,
                 {{0, 0, 30}, {1, 50, 60}, {2, 80, 90}, {3, 110, 130}}}),
    [](const testing::TestParamInfo<EditCase> &info) {
        std::string name = info.param.what;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// A frame missing from a group (dropped when the clip was cut) leaves the
// stretch not a run of the clip's frames, each once: encoded instead.
TEST(EditSplice, CopiesNoStretchMissingAFrame)
{
    const ClipPackets whole = clip(40, 10);
    ClipPackets gap = whole;
    gap.frames.erase(gap.frames.begin() + 25);
    gap.idr.erase(gap.idr.begin() + 25);
    const EditPlan edit = plan(clips(3, 4.0));
    const std::vector<const ClipPackets *> inputs{&whole, &gap, &whole};
    const std::vector<SpliceStretch> splice = fitted(copiableStretches(edit, inputs), edit.frames);
    const std::vector<SpliceStretch> copied = copiedOf(splice);
    ASSERT_EQ(copied.size(), 2u);
    EXPECT_EQ(copied[0].input, 0u);
    EXPECT_EQ(copied[1].input, 2u);
    expectFaithful(edit, inputs, splice);
}

// Cuts, and clips from in points: a clip is copied from its first key
// frame after an in point on a frame, its frame there shown where the plan
// shows it; one whose in point falls between frames gives nothing.
TEST(EditSplice, CopiesAcrossCutsFromInPointsOnAFrame)
{
    const ClipPackets packets = clip(40, 10);
    const Timing cut{0.0, FrameRate{10, 1}};
    // a whole; b from 1.5 s (its frame 15) for 2.5 s; c from 0.25 s, between frames.
    const std::vector<EditItem> items = {{"a", 4.0}, {"b", 2.5, 0, 1.5}, {"c", 2.0, 0, 0.25}};
    const EditPlan edit = planEdit(items, {cut, cut});
    EXPECT_EQ(inFrame(edit, 1), 15);
    EXPECT_FALSE(inFrame(edit, 2));
    const std::vector<const ClipPackets *> inputs{&packets, &packets, &packets};
    const std::vector<SpliceStretch> splice = fitted(copiableStretches(edit, inputs), edit.frames);
    const std::vector<SpliceStretch> copied = copiedOf(splice);
    ASSERT_EQ(copied.size(), 2u);
    EXPECT_EQ(copied[0].input, 0u);
    EXPECT_EQ(copied[0].to, 40);  // a whole, to the cut
    EXPECT_EQ(copied[1].input, 1u);
    EXPECT_EQ(copied[1].from, 40 + 5);  // b's frames 15 .. 19 encoded, then its key frame 20
    EXPECT_EQ(copied[1].to, 40 + 25);   // to b's out point at its frame 40
    expectFaithful(edit, inputs, splice);
}

// Along the output the frames held back and kept never fall; a stretch
// that would make them fall, or holds back more than an encoded stretch
// after it may, or whose references are unknown, is encoded instead.
TEST(EditSplice, KeepsFrameBuffersFromFalling)
{
    struct Case {
        const char *what;
        std::vector<std::pair<int, int>> delayAndReferences;
        std::vector<size_t> kept;
    } cases[] = {
        {"alike", {{1, 4}, {1, 4}, {1, 4}}, {0, 1, 2}},
        {"rising", {{0, 1}, {1, 2}, {2, 4}}, {0, 1, 2}},
        {"references fall", {{1, 4}, {1, 2}, {1, 4}}, {0, 2}},
        {"hold-back falls", {{2, 4}, {1, 4}, {2, 4}}, {0, 2}},
        {"unknown references", {{0, 0}, {0, 4}, {0, 4}}, {1, 2}},
        {"more than the encoder may hold back", {{3, 4}, {1, 4}, {1, 4}}, {1, 2}},
        {"the last to the end holds back more", {{1, 4}, {1, 4}, {5, 4}}, {0, 1, 2}},
    };
    for (const Case &c : cases) {
        std::vector<SpliceStretch> copied;
        for (size_t i = 0; i < c.delayAndReferences.size(); ++i)
            copied.push_back(copiedStretch(i, static_cast<std::int64_t>(i) * 20, 10, c.delayAndReferences[i].first,
                                           c.delayAndReferences[i].second));
        std::vector<size_t> kept;
        for (const SpliceStretch &s : copiedOf(fitStretches(copied, 50, 2)))
            kept.push_back(s.input);
        EXPECT_EQ(kept, c.kept) << c.what;
    }
}

// A join of two clips keeps the longer of two stretches whose frame
// buffers cannot be ordered (its earlier one where they are as long); an
// edit keeps the earlier whatever their lengths.
TEST(EditSplice, AJoinKeepsTheLongerOfTwoStretchesThatCannotBeOrdered)
{
    struct Case {
        const char *what;
        size_t length0, length1;
        bool keepLonger;
        size_t kept;
    } cases[] = {
        {"the later longer", 10, 30, true, 1},
        {"the earlier longer", 30, 10, true, 0},
        {"as long", 20, 20, true, 1},
        {"an edit, the later longer", 10, 30, false, 0},
    };
    for (const Case &c : cases) {
        // Clip 0 with B-frames (holds back two, keeps two) up to the
        // transition at 40, clip 1 (neither) from 45 to the end.
        const std::vector<SpliceStretch> copied = {copiedStretch(0, 40 - static_cast<std::int64_t>(c.length0),
                                                                 c.length0, 2, 2),
                                                   copiedStretch(1, 45, c.length1, 0, 1)};
        const std::int64_t frames = 45 + static_cast<std::int64_t>(c.length1);
        const std::vector<SpliceStretch> splice = fitStretches(copied, frames, 2, c.keepLonger);
        const std::vector<SpliceStretch> kept = copiedOf(splice);
        ASSERT_EQ(kept.size(), 1u) << c.what;
        EXPECT_EQ(kept[0].input, c.kept) << c.what;
        // The other's frames are encoded: the rest covers all but the kept stretch.
        std::int64_t encoded = 0;
        for (const SpliceStretch &e : splice)
            encoded += e.copied() ? 0 : e.to - e.from;
        EXPECT_EQ(encoded + static_cast<std::int64_t>(c.kept ? c.length1 : c.length0), frames) << c.what;
    }
}

}  // namespace
