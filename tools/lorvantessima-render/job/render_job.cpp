#include "job/render_job.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "input/audio_source.h"
#include "input/embedded_default.h"
#include "output/splice_check.h"
#include "support/interruption.h"
#include "support/progress.h"
#include "support/render_error.h"
#include "support/usable_cpus.h"
#include "support/warning.h"

namespace {

// -j N bounds every pool at N threads; without it each is sized from the
// CPUs the process may use. Set before any pool is made.
int poolSize(const Options &options)
{
    setPoolThreads(options.jobs ? options.jobs : usableCpus());
    return poolThreads();
}

std::optional<double> lengthOf(const MediaInput &input)
{
    return input.isClip() ? std::optional<double>(input.length()) : std::nullopt;
}

// "7.1 h", "90 s", for messages about lengths.
std::string lengthText(double seconds)
{
    char text[40];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%.3g h", seconds / 3600);
    else
        std::snprintf(text, sizeof text, "%.3g s", seconds);
    return text;
}

// The file system's identity of a folder ("" is the working one).
std::optional<std::pair<dev_t, ino_t>> folderIdentity(const std::string &folder)
{
    struct stat st;
    if (stat(folder.empty() ? "." : folder.c_str(), &st) != 0)
        return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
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

}  // namespace

RenderJob::RenderJob(const Options &options)
    : options_(options),
      output_(chooseOutput(options.output)),
      threads_(poolSize(options)),
      budget_(options.memory ? options.memory : kDefaultMemory),
      outputs_(options.overwrite)
{
    checkSheetName(options_.sheet);
    if (options_.quickGif && !(output_.container && output_.container->codecs.empty()))
        throw UsageError("--gif-fast: " + (output_.name.empty() ? std::string("no output") : output_.name) +
                         " is not a .gif");
    checkOutputNames();
    library_ = loadFilterLibrary(options_.library);
    if (options_.size)
        budget_.reserveRender(firstOutput(), *options_.size);
    openInputs();
    chooseSize();
    timing_ = Timing{options_.duration, outputRate(options_, *input0_, *input1_)};
    plan_ = planRender(timing_, lengthOf(*input0_), lengthOf(*input1_), input0_->name(), input1_->name());
    checkLength();
    sound_ = sound();
    if (options_.smart)
        splice_ = splice();
    openSinks();
}

// No file, however its times are damaged, makes a render endless: an
// output longer than --max-length is refused before anything is decoded.
void RenderJob::checkLength() const
{
    if (output_.kind == OutputChoice::Kind::None)
        return;
    const double seconds = timing_.fps.timeOf(plan_.frames);
    if (seconds <= options_.maxLength)
        return;
    throw RenderError(firstOutput(), "would last " + lengthText(seconds) + ", longer than --max-length " +
                                         lengthText(options_.maxLength) + ": a clip's frame times may be damaged");
}

// Outputs that would clash, found before any input is opened. A frame
// pattern's missing folder is made first, so that what lands in it is
// checked as in any other.
void RenderJob::checkOutputNames()
{
    for (const std::string &input : options_.inputs)
        outputs_.protectInput(input);
    if (output_.frames)
        outputs_.makeFolder(output_.frames->folder());
    if (output_.kind != OutputChoice::Kind::None)
        outputs_.check(output_.firstFile());
    if (options_.sheet.empty())
        return;
    const OutputTarget sheet = outputs_.check(options_.sheet);
    if (output_.frames) {
        const auto folder = folderIdentity(output_.frames->folder());
        if (output_.frames->matches(sheet.target.substr(sheet.folder.size())) && folder &&
            folder == folderIdentity(sheet.folder))
            throw RenderError(options_.sheet, "is one of the frame names of " + output_.name +
                                                  ": choose another name for the sheet");
    }
}

// What a render's frames are refused for: the first output.
const std::string &RenderJob::firstOutput() const
{
    return options_.output.empty() ? options_.sheet : options_.output;
}

// Input 0's size is the render's unless --size says otherwise: a picture
// too large to render is refused before it is decoded. Each input's
// decoding is counted before the next one's decoder is limited by what is
// left.
void RenderJob::openInputs()
{
    if (options_.inputs.empty()) {
        const Size size = options_.size.value_or(kEmbeddedDefaultSize);
        input0_ = std::make_unique<MediaInput>(embeddedCurtain(size), "embedded curtain");
        input1_ = std::make_unique<MediaInput>(embeddedStage(size), "embedded stage");
        return;
    }
    input0_ = std::make_unique<MediaInput>(options_.inputs[0], DecoderAllowance(budget_, !options_.size),
                                           options_.deinterlace);
    budget_.admitDecoding(input0_->name(), input0_->nativeSize().width, input0_->nativeSize().height,
                          input0_->isClip(), poolThreads());
    input1_ = std::make_unique<MediaInput>(options_.inputs[1], DecoderAllowance(budget_, false), options_.deinterlace);
    budget_.admitDecoding(input1_->name(), input1_->nativeSize().width, input1_->nativeSize().height,
                          input1_->isClip(), poolThreads());
}

void RenderJob::chooseSize()
{
    if (options_.size) {
        size_ = *options_.size;
    } else {
        size_ = input0_->nativeSize();
        if (size_.width > kMaxSide || size_.height > kMaxSide)
            throw RenderError(input0_->name(), "is " + std::to_string(size_.width) + "x" +
                                                   std::to_string(size_.height) + ", larger than " +
                                                   std::to_string(kMaxSide) + " on a side: choose --size");
    }
    input0_->setRenderSize(size_, options_.fit);
    input1_->setRenderSize(size_, options_.fit);
    // The fewest frames a render holds; the driver takes more in flight
    // from what is left.
    if (!options_.size)
        budget_.reserveRender(firstOutput(), size_);
}

// The sound of a video output: none when it is left out, when the
// container carries none, or when neither input has any.
std::unique_ptr<AudioMix> RenderJob::sound()
{
    if (options_.noAudio || !output_.container || !output_.container->audio)
        return nullptr;
    std::unique_ptr<AudioSource> sound[2];
    const MediaInput *inputs[2] = {input0_.get(), input1_.get()};
    for (int i = 0; i < 2; ++i)
        if (inputs[i]->isClip())
            sound[i] = AudioSource::open(*inputs[i]->file(), inputs[i]->startSeconds(), AudioMix::kRate,
                                         options_.maxLength, budget_);
    if (!sound[0] && !sound[1])
        return nullptr;
    const AudioTimeline timeline{timing_.fps.timeOf(plan_.transitionStart), timing_.duration,
                                 timing_.fps.timeOf(plan_.frames)};
    return std::make_unique<AudioMix>(std::move(sound[0]), std::move(sound[1]), timeline);
}

// --smart's splice, or nothing after a line that says why.
std::unique_ptr<Splice> RenderJob::splice() const
{
    std::string why;
    std::unique_ptr<Splice> splice;
    if (!output_.container) {
        why = "the output is not an " + splicingContainers() + " video";
    } else {
        const EncoderChoice encoder = chooseEncoder(*output_.container, options_.encoder, output_.name);
        splice = planSplice(*input0_, *input1_, timing_, plan_, size_, outputColour(input0_->colour()),
                            *output_.container, *encoder.profile, why);
    }
    if (!splice)
        warning(firstOutput(), "--smart copies nothing (" + why + "): rendering in full");
    return splice;
}

void RenderJob::openSinks()
{
    if (output_.frames)
        frames_ = std::make_unique<PngSequenceWriter>(*output_.frames, plan_.frames, budget_, outputs_);
    if (output_.container)
        video_ = std::make_unique<VideoWriter>(
            output_.name, *output_.container, size_,
            VideoSettings{timing_.fps, outputColour(input0_->colour()), options_.encoder, sound_.get(),
                          std::min(threads_, 16), options_.jobs == 0, options_.quickGif, !options_.quiet,
                          splice_.get()},
            budget_, outputs_);
    if (!options_.sheet.empty())
        sheet_ = std::make_unique<ContactSheet>(options_.sheet, size_, options_.sheetFrames, budget_, outputs_);
}

FrameSink *RenderJob::mainSink() const
{
    return frames_ ? static_cast<FrameSink *>(frames_.get()) : video_.get();
}

DriverSetup RenderJob::driverSetup(int workers) const
{
    return DriverSetup{&library_, size_, options_.duration, workers, budget_.left()};
}

// Clip 0's packets, the stretch between them rendered, clip 1's packets.
void RenderJob::runSplice()
{
    Progress progress(video_->name(), plan_.frames, !options_.quiet);
    auto copied = [&] {
        stopIfInterrupted();
        progress.frameDone();
    };
    video_->copyClip0(copied);
    video_->startEncoding();
    const RenderPlan middle = encodedStretch(plan_, *splice_);
    if (middle.frames > 0 && middle.step(0).kind == FrameStep::Kind::Input0)
        input0_->skipTo(middle.step(0).time0);
    input1_->readAheadNow();
    runPlan(middle, *input0_, *input1_, driverSetup(threads_), *video_, progress);
    video_->copyClip1(copied);
}

void RenderJob::run()
{
    if (video_ && splice_) {
        runSplice();
    } else if (FrameSink *sink = mainSink()) {
        Progress progress(sink->name(), plan_.frames, !options_.quiet);
        input1_->readAheadNow();
        runPlan(plan_, *input0_, *input1_, driverSetup(threads_), *sink, progress);
    }
    if (sheet_) {
        const RenderPlan sheetPlan = planSheet(timing_, options_.sheetFrames, lengthOf(*input0_));
        Progress progress(sheet_->name(), sheetPlan.frames, !options_.quiet);
        runPlan(sheetPlan, *input0_, *input1_, driverSetup(std::min(threads_, options_.sheetFrames)), *sheet_,
                progress);
    }

    // Everything made; only now do the outputs take their names.
    for (FrameSink *sink : {mainSink(), static_cast<FrameSink *>(sheet_.get())})
        if (sink)
            sink->finish();
    stopIfInterrupted();
    if (video_ && splice_) {
        const std::string why = video_->checkSplice();
        if (!why.empty())
            throw SpliceRejected(why);
    }
    outputs_.commit();
}
