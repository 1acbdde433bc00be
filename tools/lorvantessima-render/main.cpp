// lorvantessima-render: the curtain transition from one picture or clip to
// another, as PNG frames, a contact sheet or a video.

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "timeline/audio_mix.h"
#include "compose/contact_sheet.h"
#include "input/embedded_default.h"
#include "output/encoder_choice.h"
#include "compose/filter_library.h"
#include "output/frame_pattern.h"
#include "support/interruption.h"
#include "support/library_messages.h"
#include "input/media_input.h"
#include "job/memory_budget.h"
#include "cli/options.h"
#include "commit/output_set.h"
#include "output/png_sequence_writer.h"
#include "support/progress.h"
#include "support/render_error.h"
#include "timeline/render_plan.h"
#include "output/smart_splice.h"
#include "compose/transition_driver.h"
#include "output/video_writer.h"
#include "support/warning.h"

namespace {

constexpr const char *kProgram = "lorvantessima-render";

// An error is one line, whatever the names and texts it quotes.
void reportError(const std::string &message)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, printable(message).c_str());
}

void admitInput(const MediaInput &input, int threads)
{
    admitDecoding(input.name(), input.nativeSize().width, input.nativeSize().height, input.isClip(), threads);
}

std::optional<double> lengthOf(const MediaInput &input)
{
    return input.isClip() ? std::optional<double>(input.length()) : std::nullopt;
}

Size renderSize(const Options &options, const MediaInput &input0)
{
    if (options.size)
        return *options.size;
    const Size native = input0.nativeSize();
    if (native.width > kMaxSide || native.height > kMaxSide)
        throw RenderError(input0.name(), "is " + std::to_string(native.width) + "x" +
                                             std::to_string(native.height) + ", larger than " +
                                             std::to_string(kMaxSide) + " on a side: choose --size");
    return native;
}

// --fps, else clip 0's rate (clip 1's after a picture), else 25.
FrameRate outputRate(const Options &options, const MediaInput &input0, const MediaInput &input1)
{
    if (options.fps)
        return *options.fps;
    for (const MediaInput *input : {&input0, &input1})
        if (input->isClip())
            return input->frameRate().value_or(FrameRate{});
    return FrameRate{};
}

// The sound of a video output: none when it is left out, when the
// container carries none, or when neither input has any.
std::unique_ptr<AudioMix> soundFor(const Options &options, const MediaInput &input0, const MediaInput &input1,
                                   const Timing &timing, const RenderPlan &plan)
{
    const Container *container = containerOf(options.output);
    if (options.noAudio || isFramePattern(options.output) || !container || !container->audio)
        return nullptr;
    std::unique_ptr<AudioSource> sound[2];
    const MediaInput *inputs[2] = {&input0, &input1};
    for (int i = 0; i < 2; ++i)
        if (inputs[i]->isClip())
            sound[i] = AudioSource::open(*inputs[i]->file(), inputs[i]->startSeconds(), AudioMix::kRate);
    if (!sound[0] && !sound[1])
        return nullptr;
    const AudioTimeline timeline{timing.fps.timeOf(plan.transitionStart), timing.duration,
                                 timing.fps.timeOf(plan.frames)};
    return std::make_unique<AudioMix>(std::move(sound[0]), std::move(sound[1]), timeline);
}

// --smart's splice, or nothing after a line that says why.
std::unique_ptr<Splice> spliceFor(const Options &options, const MediaInput &input0, const MediaInput &input1,
                                  const Timing &timing, const RenderPlan &plan, Size size)
{
    std::string why;
    std::unique_ptr<Splice> splice;
    const Container *container = containerOf(options.output);
    if (!container || isFramePattern(options.output) || (std::strcmp(container->format, "mp4") != 0 &&
                                                         std::strcmp(container->format, "mov") != 0 &&
                                                         std::strcmp(container->format, "matroska") != 0))
        why = "the output is not an .mp4, .mov or .mkv video";
    else
        splice = planSplice(input0, input1, timing, plan, size, outputColour(input0.colour()),
                            chooseEncoder(*container, options.encoder, options.output)->name, why);
    if (!splice)
        warning(options.output, "--smart copies nothing (" + why + "): rendering in full");
    return splice;
}

// The main output, checked for its kind before any work is done.
void checkOutputKind(const std::string &output)
{
    if (output.empty() || isFramePattern(output) || isVideoName(output))
        return;
    throw RenderError(output, "is neither a frame pattern with %d (frames/%04d.png) nor a video "
                              "name (.mp4, .mov, .mkv, .webm, .gif)");
}

// The file system's identity of a folder ("" is the working one).
std::optional<std::pair<dev_t, ino_t>> folderIdentity(const std::string &folder)
{
    struct stat st;
    if (stat(folder.empty() ? "." : folder.c_str(), &st) != 0)
        return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

// Outputs that would clash, found before any input is opened.
void checkOutputNames(const Options &options, const OutputSet &outputs)
{
    if (!options.output.empty())
        outputs.check(isFramePattern(options.output) ? FramePattern(options.output).name(0) : options.output);
    if (options.sheet.empty())
        return;
    const OutputTarget sheet = outputs.check(options.sheet);
    if (isFramePattern(options.output)) {
        const FramePattern frames(options.output);
        const auto folder = folderIdentity(frames.folder());
        if (frames.matches(sheet.target.substr(sheet.folder.size())) && folder &&
            folder == folderIdentity(sheet.folder))
            throw RenderError(options.sheet, "is one of the frame names of " + options.output +
                                                 ": choose another name for the sheet");
    }
}

int render(const Options &options)
{
    checkOutputKind(options.output);
    OutputSet outputs(options.overwrite);  // outlives every sink: it owns their files
    for (const std::string &input : options.inputs)
        outputs.protectInput(input);
    checkOutputNames(options, outputs);
    const FilterLibrary library = loadFilterLibrary(options.library);
    const int cores = static_cast<int>(std::min(64u, std::max(1u, std::thread::hardware_concurrency())));

    const std::string firstOutput = options.output.empty() ? options.sheet : options.output;
    // The fewest frames a render holds; the driver takes more in flight
    // from what is left.
    auto admitRender = [&](Size size) {
        checkFFmpegSize(firstOutput, size);
        reserveMemory(firstOutput,
                      "rendering " + std::to_string(size.width) + "x" + std::to_string(size.height) + " frames",
                      kRenderFrames * pictureBytes(size));
    };
    if (options.size)
        admitRender(*options.size);

    std::unique_ptr<MediaInput> input0, input1;
    if (options.inputs.empty()) {
        const Size size = options.size.value_or(kEmbeddedDefaultSize);
        input0 = std::make_unique<MediaInput>(embeddedCurtain(size), "embedded curtain");
        input1 = std::make_unique<MediaInput>(embeddedStage(size), "embedded stage");
    } else {
        // Input 0's size is the render's unless --size says otherwise: a
        // picture too large to render is refused before it is decoded.
        // Each input's decoding is counted before the next one's decoder is
        // limited by what is left.
        setDecodedPicturesRendered(!options.size);
        input0 = std::make_unique<MediaInput>(options.inputs[0], options.deinterlace);
        setDecodedPicturesRendered(false);
        admitInput(*input0, cores);
        input1 = std::make_unique<MediaInput>(options.inputs[1], options.deinterlace);
        admitInput(*input1, cores);
    }
    const Size size = renderSize(options, *input0);
    input0->setRenderSize(size, options.fit);
    input1->setRenderSize(size, options.fit);
    if (!options.size)
        admitRender(size);

    const Timing timing{options.duration, outputRate(options, *input0, *input1)};
    const RenderPlan plan =
        planRender(timing, lengthOf(*input0), lengthOf(*input1), input0->name(), input1->name());

    const std::unique_ptr<AudioMix> sound = soundFor(options, *input0, *input1, timing, plan);
    const std::unique_ptr<Splice> splice = options.smart ? spliceFor(options, *input0, *input1, timing, plan, size) : nullptr;
    std::unique_ptr<FrameSink> output;
    if (isFramePattern(options.output))
        output = std::make_unique<PngSequenceWriter>(options.output, plan.frames, outputs);
    else if (!options.output.empty())
        output = std::make_unique<VideoWriter>(
            options.output, size,
            VideoSettings{timing.fps, outputColour(input0->colour()), options.encoder, sound.get(), std::min(cores, 16),
                          splice.get()},
            outputs);
    std::unique_ptr<FrameSink> sheet;
    if (!options.sheet.empty())
        sheet = std::make_unique<ContactSheet>(options.sheet, size, options.sheetFrames, outputs);

    DriverSetup setup{&library, size, options.duration, options.jobs ? options.jobs : cores};
    const bool showProgress = !options.quiet;

    if (output && splice) {
        // Only the stretch between the copied packets is rendered.
        auto &video = static_cast<VideoWriter &>(*output);
        Progress progress(output->name(), plan.frames, showProgress);
        auto copied = [&] {
            stopIfInterrupted();
            progress.frameDone();
        };
        video.copyClip0(copied);
        video.startEncoding();
        const std::int64_t from = splice->encodedFrom;
        const RenderPlan middle{splice->encodedTo - from, plan.transitionStart - from,
                                [&plan, from](std::int64_t i) { return plan.step(from + i); }};
        if (middle.frames > 0 && middle.step(0).kind == FrameStep::Kind::Input0)
            input0->skipTo(middle.step(0).time0);
        input1->readAheadNow();
        runPlan(middle, *input0, *input1, setup, *output, progress);
        video.copyClip1(copied);
    } else if (output) {
        Progress progress(output->name(), plan.frames, showProgress);
        input1->readAheadNow();
        runPlan(plan, *input0, *input1, setup, *output, progress);
    }
    if (sheet) {
        const RenderPlan sheetPlan = planSheet(timing, options.sheetFrames, lengthOf(*input0));
        DriverSetup sheetSetup = setup;
        sheetSetup.workers = std::min(setup.workers, options.sheetFrames);
        Progress progress(sheet->name(), sheetPlan.frames, showProgress);
        runPlan(sheetPlan, *input0, *input1, sheetSetup, *sheet, progress);
    }

    // Everything made; only now do the outputs take their names.
    for (FrameSink *sink : {output.get(), sheet.get()})
        if (sink)
            sink->finish();
    stopIfInterrupted();
    outputs.commit();
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const UsageError &e) {
        reportError(std::string(e.what()) + " (see --help)");
        return 2;
    }
    if (options.help) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    if (options.version) {
        std::puts("lorvantessima-render " LORVANTESSIMA_VERSION);
        return 0;
    }
    showLibraryMessages(options.verbose);
    setMemoryBudget(options.memory ? options.memory : kDefaultMemory);
    catchInterruptions();

    try {
        return render(options);
    } catch (const UsageError &e) {
        reportError(std::string(e.what()) + " (see --help)");
        return 2;
    } catch (const PartialCommit &e) {
        reportError(e.what());
        return 3;
    } catch (const std::exception &e) {
        // Whatever broke off after a signal came, it was the signal.
        if (interruptionSignal()) {
            reportError("interrupted, nothing written");
            return 128 + interruptionSignal();
        }
        reportError(e.what());
        return 1;
    }
}
