#include "smart/stretches.h"

#include <algorithm>
#include <cmath>

namespace {

// Frames [lo, hi) of input k's own grid stand alone in the edit, and its
// frame m is output frame first + m.
struct Untouched {
    std::int64_t lo = 0, hi = 0, first = 0;
};

Untouched untouched(const EditPlan &plan, size_t k)
{
    const std::vector<EditSegment> &segments = plan.segments;
    Untouched u;
    if (k > 0) {
        const EditSegment &into = segments[k - 1];
        u.first = into.transitionStart();
        u.lo = transitionFrames(into.timing);  // 0 after a cut
    }
    u.hi = k < segments.size() ? segments[k].outStart : segments.back().tailEnd;
    // Counted on the clip's own frames: its in point, a whole number of
    // frames (inFrame), moves the window on by as many.
    const std::int64_t in = *inFrame(plan, k);  // copiableStretches takes only clips with one
    u.lo += in;
    u.hi += in;
    u.first -= in;
    return u;
}

// Frames a stretch's decoder holds back: its frames in decode order
// against the same frames sorted, which must be `first` .. on, each once.
bool closedRun(const std::vector<std::int64_t> &frames, size_t from, size_t to, int &delay)
{
    std::vector<std::int64_t> sorted(frames.begin() + static_cast<std::ptrdiff_t>(from),
                                     frames.begin() + static_cast<std::ptrdiff_t>(to));
    std::sort(sorted.begin(), sorted.end());
    std::int64_t most = 0;
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (sorted[i] != frames[from] + static_cast<std::int64_t>(i))
            return false;
        most = std::max(most, sorted[i] - frames[from + i]);
    }
    if (most > 16)
        return false;
    delay = static_cast<int>(most);
    return true;
}

}  // namespace

std::optional<std::int64_t> inFrame(const EditPlan &plan, size_t k)
{
    const std::vector<EditSegment> &segments = plan.segments;
    if (segments.empty() || k > segments.size())
        return std::nullopt;
    const double in = k < segments.size() ? segments[k].in0 : segments.back().in1;
    const double frames = in * segments.front().timing.fps.perSecond();
    const double whole = std::round(frames);
    if (std::fabs(frames - whole) > 1e-6 || whole > 0x1p52)
        return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

std::vector<SpliceStretch> copiableStretches(const EditPlan &plan, const std::vector<const ClipPackets *> &clips)
{
    std::vector<SpliceStretch> stretches;
    if (plan.segments.empty() || clips.size() != plan.segments.size() + 1)
        return stretches;
    for (size_t k = 0; k < clips.size(); ++k) {
        const ClipPackets *packets = clips[k];
        if (!packets || !inFrame(plan, k))
            continue;  // a clip from between frames: none of its frames is on the output's grid
        const std::vector<std::int64_t> &frames = packets->frames;
        const Untouched u = untouched(plan, k);
        // From its first IDR picture at or after lo to its last at or
        // before hi, or to its end where that is hi.
        size_t from = frames.size(), to = frames.size();
        for (size_t i = 0; i < frames.size(); ++i) {
            if (!packets->idr[i])
                continue;
            if (from == frames.size() && frames[i] >= u.lo)
                from = i;
            if (from != frames.size() && frames[i] <= u.hi)
                to = i;
        }
        if (from == frames.size())
            continue;
        if (static_cast<std::int64_t>(frames.size()) == u.hi)
            to = frames.size();  // every frame after its last IDR picture is untouched too
        int delay = 0;
        if (to <= from || !closedRun(frames, from, to, delay) ||
            frames[from] + static_cast<std::int64_t>(to - from) > u.hi)
            continue;
        SpliceStretch s;
        s.input = k;
        s.packets = packets;
        s.first = from;
        s.last = to;
        s.offset = u.first;
        s.from = u.first + frames[from];
        s.to = s.from + static_cast<std::int64_t>(to - from);
        s.delay = delay;
        stretches.push_back(s);
    }
    return stretches;
}

std::vector<SpliceStretch> fitStretches(const std::vector<SpliceStretch> &copied, std::int64_t frames,
                                        int mostReordering, bool keepLonger)
{
    std::vector<SpliceStretch> kept;
    const auto length = [](const SpliceStretch &s) { return s.to - s.from; };
    for (const SpliceStretch &s : copied) {
        const bool encodedAfter = s.to < frames;
        if (s.references == 0 || (encodedAfter && s.delay > mostReordering))
            continue;
        if (!kept.empty()) {
            const SpliceStretch &before = kept.back();
            if (s.delay < before.delay || s.references < before.references) {
                if (!keepLonger || length(before) > length(s))
                    continue;
                kept.pop_back();
                if (!kept.empty() && (s.delay < kept.back().delay || s.references < kept.back().references))
                    continue;
            }
        }
        kept.push_back(s);
    }
    // The gaps between them encoded, in output order.
    std::vector<SpliceStretch> stretches;
    std::int64_t at = 0;
    for (const SpliceStretch &s : kept) {
        if (s.from > at) {
            SpliceStretch encoded;
            encoded.from = at;
            encoded.to = s.from;
            stretches.push_back(std::move(encoded));
        }
        stretches.push_back(s);
        at = s.to;
    }
    if (at < frames) {
        SpliceStretch encoded;
        encoded.from = at;
        encoded.to = frames;
        stretches.push_back(std::move(encoded));
    }
    return stretches;
}
