/*
 * Puts a finished splice plan into words: one line that weighs the copied time against the
 * encoded, and a longer list for each stretch and each clip encoded with a reason. Both work from
 * the frame counts in the Splice and turn them into seconds only when they write the text.
 */
#include "smart/splice_summary.h"

#include <cstdio>

#include "timeline/render_plan.h"

namespace {

// "9.2 s", "10 s": a tenth of a second, as people read a length.
std::string seconds(std::int64_t frames, FrameRate fps)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.1f", fps.timeOf(frames));
    std::string s = text;
    // Rounding comes first, so 9.96 s becomes "10.0" and then "10", while 9.24 s stays "9.2".
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0)
        s.erase(s.size() - 2);
    return s + " s";
}

// Input k's frames in the output, from the transition into it to the end
// of the one out of it.
std::int64_t framesShown(const EditPlan &plan, size_t k)
{
    const std::vector<EditSegment> &segments = plan.segments;
    // A transition counts for the clips on both sides of it. In 300 frames with one transition of
    // 20 from frame 100, the first clip shows 120 frames and the second 200, which is 320
    // together.
    const std::int64_t from = k > 0 ? segments[k - 1].transitionStart() : 0;
    const std::int64_t to =
        k < segments.size() ? segments[k].transitionStart() + transitionFrames(segments[k].timing) : plan.frames;
    return to - from;
}

std::string counted(size_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string spliceSummary(const Splice &splice, const EditPlan &plan, const std::vector<std::string> &names,
                          const std::vector<bool> &clips, FrameRate fps)
{
    // Indexed by input, so `names` needs an entry for every input a stretch copies from, pictures
    // included.
    std::vector<std::int64_t> copied(names.size(), 0);
    std::int64_t encoded = 0;
    size_t encodedStretches = 0;
    for (const SpliceStretch &stretch : splice.stretches) {
        if (stretch.copied()) {
            copied[stretch.input] += stretch.to - stretch.from;
        } else {
            encoded += stretch.to - stretch.from;
            ++encodedStretches;
        }
    }
    size_t clipCount = 0, clipsCopied = 0;
    std::int64_t copiedAll = 0, shownAll = 0;
    for (size_t k = 0; k < names.size(); ++k) {
        if (!clips[k])
            continue;
        ++clipCount;
        // Adds one for a clip that has any frame copied.
        clipsCopied += copied[k] > 0;
        copiedAll += copied[k];
        shownAll += framesShown(plan, k);
    }
    std::string line = "copied ";
    if (clipCount <= 3) {
        // Counts the clips written so far to choose the separator: of three, the second follows ",
        // " and the third " and "; of two, the second follows " and ".
        size_t listed = 0;
        for (size_t k = 0; k < names.size(); ++k) {
            if (!clips[k])
                continue;
            if (listed > 0)
                line += ++listed == clipCount ? " and " : ", ";
            else
                ++listed;
            line += seconds(copied[k], fps) + " of " + names[k] + "'s " + seconds(framesShown(plan, k), fps);
        }
    } else {
        line += seconds(copiedAll, fps) + " of " + counted(clipsCopied, "clip", "clips") + " (the " +
                std::to_string(clipCount) + " clips' " + seconds(shownAll, fps) + ")";
    }
    line += "; encoded " + seconds(encoded, fps) + " in " + counted(encodedStretches, "stretch", "stretches");
    return line;
}

std::vector<std::string> spliceDetails(const Splice &splice, const std::vector<std::string> &names, FrameRate fps)
{
    std::vector<std::string> lines;
    for (const SpliceStretch &stretch : splice.stretches) {
        // `to` is one past the last frame, so a stretch [0, 25) at 25 fps reads "frames 0-24 (0 s
        // to 1 s, 25 frames)".
        std::string line = "frames " + std::to_string(stretch.from) + "-" + std::to_string(stretch.to - 1) + " (" +
                           seconds(stretch.from, fps) + " to " + seconds(stretch.to, fps) + ", " +
                           counted(static_cast<size_t>(stretch.to - stretch.from), "frame", "frames") + "): ";
        line += stretch.copied() ? "copied from " + names[stretch.input] : std::string("encoded");
        lines.push_back(line);
    }
    // An empty reason means a copied clip or a picture, which gets no line here.
    for (size_t k = 0; k < splice.encodedWhy.size() && k < names.size(); ++k)
        if (!splice.encodedWhy[k].empty())
            lines.push_back(names[k] + " is encoded: " + splice.encodedWhy[k]);
    return lines;
}
