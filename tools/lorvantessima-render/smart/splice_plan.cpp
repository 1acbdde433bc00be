/*
 * Decides which clips can give packets to a --smart output and lays those stretches out along the
 * edit. Each clip passes through stretchOf in input order, which scans its packets into the Splice
 * and returns one candidate pointing at them. fitStretches then turns the candidates into the
 * final stretches, and a plan with nothing copied is dropped with a reason. Two further functions
 * choose the codec to encode with and place each input's sound in samples.
 */
#include "smart/splice_plan.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cmath>
#include <utility>

#include "smart/stretches.h"
#include "smart/copyable.h"
#include "support/render_error.h"

namespace {

// Input k's stretch, if it can give one: its packets scanned and stored
// in `splice`, the stretch's reference frames and parameter sets read from
// its first packet. Empty `why` where it can be copied but gives none.
std::optional<SpliceStretch> stretchOf(const EditInput &input, size_t k,
                                       const EditPlan &plan, const NalCodec &codec, const Timing &timing, Size size,
                                       bool deinterlace, const Colour &colour, int quarterTurns, Splice &splice,
                                       std::string &why)
{
    // This test needs only the plan, so a clip refused here is never reopened or read.
    if (!inFrame(plan, k)) {
        why = "it starts at an in point between frames";
        return std::nullopt;
    }
    const std::unique_ptr<MediaInput> media = reopen(input, size, Fit::Pad, deinterlace);
    ClipPacketReader reader(input.file);
    // An empty answer lets the clip go on; a reason travels back through `why`, which planSplice
    // records for this input.
    why = unfit(*media, reader, codec, timing, size, colour, quarterTurns);
    if (!why.empty())
        return std::nullopt;
    // Scanned when the clip was opened, where the render asked for it then.
    const auto *seen = dynamic_cast<const PacketScan *>(input.watcher.get());
    // The cast gives null for a missing watcher or one of another type, and only then is the file
    // scanned here.
    std::optional<ClipPackets> scanned = seen ? seen->result(timing.fps, input.name, why) : reader.scan(timing.fps, why);
    if (!scanned)
        return std::nullopt;
    // Moved to its lasting place first, because the stretches made below keep a pointer to these
    // packets, not a copy.
    splice.packets[k] = std::move(*scanned);
    // One entry an input, all null but k's, so that the stretches found can only be this clip's.
    std::vector<const ClipPackets *> clips(plan.segments.size() + 1, nullptr);
    clips[k] = &splice.packets[k];
    std::vector<SpliceStretch> stretches = copiableStretches(plan, clips);
    if (stretches.empty()) {
        // The scan is of no more use, so its packets are released. `why` stays empty here, which
        // is how planSplice tells a clip without a usable stretch from one that was refused.
        splice.packets[k] = ClipPackets{};
        return std::nullopt;
    }
    // A clip gives at most one candidate, the first stretch found.
    SpliceStretch stretch = stretches.front();
    stretch.file = input.file;
    // Read from the stored packets, since `scanned` has been moved from, and only once the
    // stretch's first packet is known. The reference count below comes from these sets.
    stretch.sets = reader.setsAt(stretch.first, splice.packets[k]);
    stretch.references = stretch.sets.referenceFrames();
    return stretch;
}

}  // namespace

std::unique_ptr<Splice> planSplice(const std::vector<EditInput> &inputs,
                                             const std::vector<EditItem> &items, const EditPlan &plan,
                                             const Timing &timing, Size size, bool deinterlace,
                                             const Colour &colour, const ContainerProfile &container,
                                             const EncoderProfile &encoder, CopiedClips copies, std::string &why)
{
    const NalCodec *codec = splicingCodec(container, encoder, why);
    if (!codec)
        return nullptr;
    // Inputs outnumber the joins between them by one: three inputs need two segments and three
    // items. The code below indexes all of these by the same k.
    if (plan.segments.size() + 1 != inputs.size() || items.size() != inputs.size()) {
        why = "the edit's plan does not cover its inputs";
        return nullptr;
    }
    const bool everyOne = copies == CopiedClips::EveryOne;
    if (everyOne && std::any_of(inputs.begin(), inputs.end(), [](const EditInput &input) { return !input.length; })) {
        why = "it copies clips, not pictures";
        return nullptr;
    }
    auto splice = std::make_unique<Splice>();
    splice->packets.resize(inputs.size());  // never resized again: the stretches point into it
    splice->encodedWhy.resize(inputs.size());

    // The copied clips are turned as input 0 is: the output is stored as
    // they are and carries the same tag.
    int quarterTurns = 0;
    // With a picture as the first input the turn stays 0, and the clips are then judged against
    // that.
    if (inputs.front().length) {
        const std::unique_ptr<MediaInput> first = reopen(inputs.front(), size, Fit::Pad, deinterlace);
        quarterTurns = first->shape().quarterTurns;
    }
    std::vector<SpliceStretch> candidates;
    for (size_t k = 0; k < inputs.size(); ++k) {
        if (!inputs[k].length)
            continue;  // a picture is encoded, as a matter of course
        std::string reason;
        std::optional<SpliceStretch> stretch = stretchOf(inputs[k], k, plan, *codec, timing, size,
                                                         deinterlace, colour, quarterTurns, *splice, reason);
        if (stretch) {
            // The candidate is copied, but its packet pointer leads into the heap object `splice`
            // owns, so it stays valid when the unique_ptr is returned.
            candidates.push_back(*stretch);
        } else if (reason.empty()) {
            // This is no refusal: it is not counted in uncopiedClips, and it does not end a plan
            // that wants every clip.
            splice->encodedWhy[k] = "it has no key frame outside the transitions";
        } else {
            splice->encodedWhy[k] = reason;
            if (everyOne) {
                why = inputs[k].name + ": " + reason;
                return nullptr;
            }
            // The count is zero only at the first refusal, so later ones raise it but leave the
            // first name and reason in place.
            if (splice->uncopiedClips++ == 0) {
                splice->uncopiedName = inputs[k].name;
                splice->uncopiedWhy = reason;
            }
        }
    }

    // Only MP4 and QuickTime keep a turn tag (FFmpeg's Matroska writer
    // leaves it out): elsewhere the copied frames would show on their side.
    if (quarterTurns != 0 && !container.sampleEntryTags) {
        why = "the clips are turned by a tag, which only an .mp4 or .mov output carries";
        return nullptr;
    }

    // Fitting may leave a candidate out, so the loop after it looks for each one's input among the
    // copied stretches and notes why a missing one is encoded.
    splice->stretches = fitStretches(candidates, plan.frames, mostSplicedReordering(encoder), everyOne);
    for (const SpliceStretch &candidate : candidates)
        if (std::none_of(splice->stretches.begin(), splice->stretches.end(),
                         [&](const SpliceStretch &kept) { return kept.copied() && kept.input == candidate.input; }))
            splice->encodedWhy[candidate.input] =
                "the frames it holds back or keeps for reference do not fit the stretches around it";
    if (std::none_of(splice->stretches.begin(), splice->stretches.end(),
                     [](const SpliceStretch &stretch) { return stretch.copied(); })) {
        // A refused clip explains more than the general reason, so the first one is named if there
        // is any.
        why = splice->uncopiedClips > 0 ? splice->uncopiedName + ": " + splice->uncopiedWhy
                                        : "no clip has a key frame outside the transitions";
        return nullptr;
    }
    splice->quarterTurns = quarterTurns;
    return splice;
}

std::string splicedCodec(const std::vector<EditInput> &inputs, const ContainerProfile &container,
                             CopiedClips copies)
{
    if (!splicesIntoHevc(container))
        return "";
    bool anyClip = false;
    for (const EditInput &input : inputs) {
        if (!input.length) {
            // A join of two copies only when both are clips, so one picture settles the answer; an
            // edit merely passes over it.
            if (copies == CopiedClips::EveryOne)
                return "";
            continue;
        }
        anyClip = true;
        try {
            // The first clip in another codec settles the answer, and the clips after it are not
            // opened.
            if (ClipPacketReader(input.file).parameters().codec_id != AV_CODEC_ID_HEVC)
                return "";
        } catch (const RenderError &) {
            return "";  // its video cannot be read again: the splice will say why
        }
    }
    // An edit of pictures alone reaches this line with nothing to copy, and so leaves the codec to
    // the container.
    return anyClip ? "hevc" : "";
}

std::vector<SoundClip> editSoundClips(const std::vector<EditInput> &inputs, const EditPlan &plan,
                                      const std::vector<EditItem> &items, int rate)
{
    // One entry an input in the same order, so a picture keeps its place with a null file. Times
    // become sample positions: a part starting at 2.5 s with a rate of 48000 starts at sample
    // 120000.
    std::vector<SoundClip> clips;
    clips.reserve(inputs.size());
    for (size_t k = 0; k < inputs.size(); ++k) {
        EditVoice part;
        placeVoice(plan, k, inputs.size(), part);
        // Rounded as EditSound rounds them.
        clips.push_back(SoundClip{inputs[k].length ? inputs[k].file : nullptr, inputs[k].start + items[k].in,
                                  std::llround(part.start * rate), std::llround(part.fadeInEnd * rate),
                                  std::llround(part.fadeOutStart * rate)});
    }
    return clips;
}
