// lorvantessima-render: the curtain transition from one picture or clip to
// another, as PNG frames, a contact sheet or a video.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "audio_mix.h"
#include "contact_sheet.h"
#include "embedded_default.h"
#include "encoder_choice.h"
#include "filter_library.h"
#include "interruption.h"
#include "media_input.h"
#include "options.h"
#include "png_sequence_writer.h"
#include "progress.h"
#include "render_error.h"
#include "render_plan.h"
#include "smart_splice.h"
#include "transition_driver.h"
#include "video_writer.h"
#include "warning.h"

namespace {

constexpr const char *kProgram = "lorvantessima-render";

// An error is one line, whatever the text it quotes.
void reportError(const std::string &message)
{
    std::string line = message;
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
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
                                   const Timing &timing, const std::vector<FrameStep> &plan)
{
    const Container *container = containerOf(options.output);
    if (options.noAudio || isFramePattern(options.output) || !container || !container->audio)
        return nullptr;
    std::unique_ptr<AudioSource> sound[2];
    const MediaInput *inputs[2] = {&input0, &input1};
    for (int i = 0; i < 2; ++i)
        if (inputs[i]->isClip())
            sound[i] = AudioSource::open(inputs[i]->name(), inputs[i]->startSeconds(), AudioMix::kRate);
    if (!sound[0] && !sound[1])
        return nullptr;
    const auto transition = std::find_if(plan.begin(), plan.end(), [](const FrameStep &step) {
        return step.kind == FrameStep::Kind::Transition;
    });
    const AudioTimeline timeline{timing.fps.timeOf(transition - plan.begin()), timing.duration,
                                 timing.fps.timeOf(static_cast<long>(plan.size()))};
    return std::make_unique<AudioMix>(std::move(sound[0]), std::move(sound[1]), timeline);
}

// --smart's splice, or nothing after a line that says why.
std::unique_ptr<Splice> spliceFor(const Options &options, const MediaInput &input0, const MediaInput &input1,
                                  const Timing &timing, const std::vector<FrameStep> &plan, Size size)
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

int render(const Options &options)
{
    checkOutputKind(options.output);
    const FilterLibrary library = loadFilterLibrary(options.library);

    std::unique_ptr<MediaInput> input0, input1;
    if (options.inputs.empty()) {
        const Size size = options.size.value_or(kEmbeddedDefaultSize);
        input0 = std::make_unique<MediaInput>(embeddedCurtain(size), "embedded curtain");
        input1 = std::make_unique<MediaInput>(embeddedStage(size), "embedded stage");
    } else {
        input0 = std::make_unique<MediaInput>(options.inputs[0]);
        input1 = std::make_unique<MediaInput>(options.inputs[1]);
    }
    const Size size = renderSize(options, *input0);
    input0->setRenderSize(size, options.fit);
    input1->setRenderSize(size, options.fit);

    const Timing timing{options.duration, outputRate(options, *input0, *input1)};
    const std::vector<FrameStep> plan =
        planRender(timing, lengthOf(*input0), lengthOf(*input1), input0->name(), input1->name());

    const std::unique_ptr<AudioMix> sound = soundFor(options, *input0, *input1, timing, plan);
    const std::unique_ptr<Splice> splice = options.smart ? spliceFor(options, *input0, *input1, timing, plan, size) : nullptr;
    std::unique_ptr<FrameSink> output;
    if (isFramePattern(options.output))
        output = std::make_unique<PngSequenceWriter>(options.output);
    else if (!options.output.empty())
        output = std::make_unique<VideoWriter>(
            options.output, size,
            VideoSettings{timing.fps, outputColour(input0->colour()), options.encoder, sound.get(), splice.get()});
    std::unique_ptr<FrameSink> sheet;
    if (!options.sheet.empty())
        sheet = std::make_unique<ContactSheet>(options.sheet, size, options.sheetFrames);

    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    DriverSetup setup{&library, size, options.duration, options.jobs ? options.jobs : std::min(cores, 64)};
    const bool showProgress = !options.quiet;

    if (output && splice) {
        // Only the stretch between the copied packets is rendered.
        auto &video = static_cast<VideoWriter &>(*output);
        Progress progress(output->name(), static_cast<long>(plan.size()), showProgress);
        auto copied = [&] {
            stopIfInterrupted();
            progress.frameDone();
        };
        video.copyClip0(copied);
        video.startEncoding();
        const std::vector<FrameStep> middle(plan.begin() + splice->encodedFrom, plan.begin() + splice->encodedTo);
        if (!middle.empty() && middle.front().kind == FrameStep::Kind::Input0)
            input0->skipTo(middle.front().time0);
        input1->readAheadNow();
        runPlan(middle, *input0, *input1, setup, *output, progress);
        video.copyClip1(copied);
    } else if (output) {
        Progress progress(output->name(), static_cast<long>(plan.size()), showProgress);
        input1->readAheadNow();
        runPlan(plan, *input0, *input1, setup, *output, progress);
    }
    if (sheet) {
        const std::vector<FrameStep> sheetPlan = planSheet(timing, options.sheetFrames, lengthOf(*input0));
        DriverSetup sheetSetup = setup;
        sheetSetup.workers = std::min(setup.workers, options.sheetFrames);
        Progress progress(sheet->name(), static_cast<long>(sheetPlan.size()), showProgress);
        runPlan(sheetPlan, *input0, *input1, sheetSetup, *sheet, progress);
    }

    // Everything made; only now do the outputs take their names.
    const std::vector<FrameSink *> sinks = {output.get(), sheet.get()};
    for (FrameSink *sink : sinks)
        if (sink)
            sink->finish();
    stopIfInterrupted();
    for (FrameSink *sink : sinks)
        if (sink)
            sink->commit();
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
    av_log_set_level(options.verbose ? AV_LOG_INFO : AV_LOG_QUIET);
    catchInterruptions();

    try {
        return render(options);
    } catch (const UsageError &e) {
        reportError(std::string(e.what()) + " (see --help)");
        return 2;
    } catch (const std::exception &e) {
        reportError(e.what());
        return interruptionSignal() ? 128 + interruptionSignal() : 1;
    }
}
