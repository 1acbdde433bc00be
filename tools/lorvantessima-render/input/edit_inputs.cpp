#include "input/edit_inputs.h"

#include <algorithm>

#include "input/audio_source.h"
#include "input/embedded_default.h"
#include "input/read_window.h"
#include "support/render_error.h"

std::vector<EditInput> openEditInputs(const std::vector<std::string> &names, MemoryBudget &budget,
                                      bool sizesRender, bool deinterlace, int cores,
                                      const PacketWatchers &watchers)
{
    std::vector<EditInput> inputs;
    inputs.reserve(names.size());
    if (!names.empty())
        budget.reserve(names.front(), "keeping the inputs' bytes read lately", ReadWindow::kBytes);
    auto admit = [&](const EditInput &input) {
        budget.admitDecoding(input.name, input.nativeSize.width, input.nativeSize.height, input.length.has_value(),
                             cores);
    };
    for (size_t i = 0; i < names.size(); ++i) {
        // Examined, then closed: only the file stays open.
        const MediaInput probe(names[i], DecoderAllowance(budget, sizesRender && i == 0), deinterlace, watchers);
        EditInput input;
        input.file = probe.file();
        input.name = probe.name();
        if (probe.isClip())
            input.length = probe.length();
        input.rate = probe.frameRate();
        input.start = probe.startSeconds();
        input.nativeSize = probe.nativeSize();
        input.colour = probe.colour();
        input.extent = probe.extent();
        input.watcher = probe.watcher();
        inputs.push_back(std::move(input));
        if (names.size() == 2)
            admit(inputs.back());
    }
    // Each input is decoded again when its turn comes, after the encoder has
    // taken what the budget left: within what was admitted for it, or for
    // the pair that holds most.
    const auto admitted = [&] {
        for (const EditInput &input : inputs)
            input.file->allowance().admitted(input.nativeSize.width, input.nativeSize.height);
        return std::move(inputs);
    };
    if (names.size() == 2)
        return admitted();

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
    return admitted();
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
                               : std::make_unique<MediaInput>(input.file, deinterlace, input.extent);
    media->setRenderSize(size, fit);
    return media;
}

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
