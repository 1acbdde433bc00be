#include "input/edit_inputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "input/audio_source.h"
#include "input/embedded_default.h"
#include "support/render_error.h"

std::vector<EditInput> openEditInputs(const std::vector<std::string> &names, MemoryBudget &budget,
                                      bool sizesRender, bool deinterlace, int cores)
{
    std::vector<EditInput> inputs;
    inputs.reserve(names.size());
    auto admit = [&](const EditInput &input) {
        budget.admitDecoding(input.name, input.nativeSize.width, input.nativeSize.height, input.length.has_value(),
                             cores);
    };
    for (size_t i = 0; i < names.size(); ++i) {
        // Examined, then closed: only the file stays open.
        const MediaInput probe(names[i], DecoderAllowance(budget, sizesRender && i == 0), deinterlace);
        EditInput input;
        input.file = probe.file();
        input.name = probe.name();
        if (probe.isClip())
            input.length = probe.length();
        input.rate = probe.frameRate();
        input.start = probe.startSeconds();
        input.nativeSize = probe.nativeSize();
        input.colour = probe.colour();
        inputs.push_back(std::move(input));
        if (names.size() == 2)
            admit(inputs.back());
    }
    if (names.size() == 2)
        return inputs;

    // The pair whose decoders hold most, counted as a clip's would be.
    auto cost = [&](size_t i) {
        const EditInput &input = inputs[i];
        return static_cast<uint64_t>(input.nativeSize.width) * static_cast<uint64_t>(input.nativeSize.height) *
               (input.length ? 4u : 1u);
    };
    size_t worst = 0;
    for (size_t k = 1; k + 1 < inputs.size(); ++k)
        if (cost(k) + cost(k + 1) > cost(worst) + cost(worst + 1))
            worst = k;
    for (size_t i : {worst, worst + 1})
        admit(inputs[i]);
    return inputs;
}

std::vector<EditInput> embeddedInputs(Size size)
{
    std::vector<EditInput> inputs(2);
    inputs[0].name = "embedded curtain";
    inputs[0].picture = std::make_shared<const Picture>(embeddedCurtain(size));
    inputs[1].name = "embedded stage";
    inputs[1].picture = std::make_shared<const Picture>(embeddedStage(size));
    for (EditInput &input : inputs)
        input.nativeSize = size;
    return inputs;
}

std::unique_ptr<MediaInput> reopen(const EditInput &input, Size size, Fit fit, bool deinterlace)
{
    auto media = input.picture ? std::make_unique<MediaInput>(Picture(*input.picture), input.name)
                               : std::make_unique<MediaInput>(input.file, deinterlace);
    media->setRenderSize(size, fit);
    return media;
}

namespace {

std::string seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", s);
    return text;
}

}  // namespace

std::vector<EditItem> editItems(const std::vector<EditInput> &inputs, double hold,
                                const std::optional<EditList> &list)
{
    std::vector<EditItem> items;
    items.reserve(inputs.size());
    for (size_t k = 0; k < inputs.size(); ++k) {
        const EditInput &input = inputs[k];
        EditItem item{input.name, input.length, input.length ? 0.0 : hold, 0.0};
        if (list) {
            const EditEntry &entry = list->inputs[k];
            if (!input.length && (entry.in || entry.out))
                throw UsageError(entry.where + ": " + input.name + " is a picture: in and out are for a clip");
            if (input.length && entry.hold)
                throw UsageError(entry.where + ": " + input.name + " is a clip: hold is for a picture");
            if (entry.hold)
                item.hold = *entry.hold;
            if (input.length) {
                const double length = *input.length;
                if (entry.in && *entry.in >= length)
                    throw UsageError(entry.where + ": in " + seconds(*entry.in) + " is not before the end of " +
                                     input.name + " at " + seconds(length));
                if (entry.out && *entry.out > length + 1e-6)
                    throw UsageError(entry.where + ": out " + seconds(*entry.out) + " is past the end of " +
                                     input.name + " at " + seconds(length));
                item.in = entry.in.value_or(0.0);
                item.length = std::min(entry.out.value_or(length), length) - item.in;
            }
        }
        items.push_back(item);
    }
    return items;
}

std::vector<Timing> editTransitions(const Timing &timing, size_t inputs, const std::optional<EditList> &list)
{
    std::vector<Timing> transitions(inputs - 1, timing);
    if (list)
        for (size_t k = 0; k < transitions.size(); ++k)
            if (list->transitions[k])
                transitions[k].duration = *list->transitions[k];
    return transitions;
}

namespace {

// Input `k` of `count`'s part of the sound, in seconds on the output's
// timeline: from the start of the transition into it to the end of the one
// out of it.
void placeVoice(const EditPlan &plan, size_t k, size_t count, EditVoice &voice)
{
    const FrameRate fps = plan.segments.front().timing.fps;
    if (k == 0) {
        voice.start = voice.fadeInEnd = 0;
    } else {
        const EditSegment &into = plan.segments[k - 1];
        voice.start = fps.timeOf(into.transitionStart());
        voice.fadeInEnd = voice.start + into.timing.duration;
    }
    if (k + 1 < count) {
        const EditSegment &out = plan.segments[k];
        voice.fadeOutStart = fps.timeOf(out.transitionStart());
        voice.end = voice.fadeOutStart + out.timing.duration;
    } else {
        voice.fadeOutStart = voice.end = fps.timeOf(plan.frames);
    }
}

}  // namespace

std::unique_ptr<EditSound> editSound(const std::vector<EditInput> &inputs, const EditPlan &plan,
                                     const std::vector<EditItem> &items, int rate, double reach,
                                     MemoryBudget &budget)
{
    if (std::none_of(inputs.begin(), inputs.end(), [](const EditInput &input) { return input.length; }))
        return nullptr;
    budget.reserve(inputs.front().name, "decoding the sound of two clips at once", 2 * kSoundBytes);
    std::vector<EditVoice> voices;
    voices.reserve(inputs.size());
    for (size_t k = 0; k < inputs.size(); ++k) {
        EditVoice voice;
        const EditInput &input = inputs[k];
        if (input.length) {
            const InputFilePtr file = input.file;
            const double from = input.start + items[k].in;
            voice.open = [file, from, rate, reach]() -> std::unique_ptr<SoundSource> {
                MemoryBudget share(kSoundBytes);  // its part of the two reserved above
                return AudioSource::open(*file, from, rate, reach, share);
            };
        } else {
            voice.open = [] { return std::unique_ptr<SoundSource>(); };
        }
        placeVoice(plan, k, inputs.size(), voice);
        voices.push_back(std::move(voice));
    }
    auto sound = std::make_unique<EditSound>(std::move(voices), rate);
    // Two inputs' sound is decoded at once from the start: opened now, so
    // that a sound that cannot be played is named before any work, and a
    // join of two clips without sound has no sound track.
    if (inputs.size() == 2 && !sound->openFirst(2))
        return nullptr;
    return sound;
}

std::vector<SoundClip> editSoundClips(const std::vector<EditInput> &inputs, const EditPlan &plan,
                                      const std::vector<EditItem> &items, int rate)
{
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
