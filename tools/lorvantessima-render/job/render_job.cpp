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
      outputs_(options.overwrite),
      isEdit_(isEdit(options))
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
    if (isEdit_) {
        planTheEdit();
    } else {
        timing_ = Timing{options_.duration, outputRate(options_, *input0_, *input1_)};
        plan_ = planRender(timing_, lengthOf(*input0_), lengthOf(*input1_), input0_->name(), input1_->name());
    }
    checkLength();
    sound_ = isEdit_ ? editSoundMix() : sound();
    encoder_ = options_.encoder;
    if (options_.smart && encoder_.codec.empty() && output_.container)
        encoder_.codec = isEdit_ ? splicedEditCodec(editInputs_, *output_.container)
                                 : splicedCodec(*input0_, *input1_, *output_.container);
    if (options_.smart && isEdit_) {
        splicedEdit_ = splicedEdit();
        if (splicedEdit_)
            layout_ = std::make_unique<SpliceLayout>(splicedEdit_->layout);
    } else if (options_.smart) {
        splice_ = splice();
        if (splice_)
            layout_ = std::make_unique<SpliceLayout>(spliceLayout(*splice_, *input0_, *input1_));
    }
    if (splice_ && sound_)
        soundSplice_ = soundSplice();
    else if (splicedEdit_ && editSound_)
        soundSplice_ = editSoundSplice();
    openSinks();
}

// --fps, else the first clip's rate, else 25; every transition of the
// same length. The plan's frame count stands for the whole edit.
void RenderJob::planTheEdit()
{
    FrameRate rate;
    if (options_.fps) {
        rate = *options_.fps;
    } else {
        for (const EditInput &input : editInputs_)
            if (input.length) {
                rate = input.rate.value_or(FrameRate{});
                break;
            }
    }
    timing_ = Timing{options_.duration, rate};
    editItems_ = editItems(editInputs_, options_.hold.value_or(0.0), options_.edit);
    edit_ = planEdit(editItems_, editTransitions(timing_, editInputs_.size(), options_.edit));
    plan_.frames = edit_.frames;
    plan_.transitionStart = edit_.segments.front().transitionStart();
}

// The edit's sound, or the music cut to it, through the mix of two inputs
// with nothing to cross into: passed through as it is.
std::unique_ptr<AudioMix> RenderJob::editSoundMix()
{
    if (options_.noAudio || !output_.container || !output_.container->audio)
        return nullptr;
    std::unique_ptr<SoundSource> sound;
    const double total = timing_.fps.timeOf(edit_.frames);
    if (!options_.music.empty()) {
        // Checked before any work like every input: a missing file or one
        // without sound is refused, naming it.
        const InputFilePtr music = InputFile::open(options_.music, DecoderAllowance(budget_, false));
        std::unique_ptr<AudioSource> source = AudioSource::open(*music, 0.0, AudioMix::kRate, options_.maxLength, budget_);
        if (!source)
            throw RenderError(options_.music, "holds no sound this build can play");
        sound = std::make_unique<FadedMusic>(std::move(source), total, 1.0, AudioMix::kRate);
    } else {
        std::unique_ptr<EditSound> voices =
            editSound(editInputs_, edit_, editItems_, AudioMix::kRate, options_.maxLength, budget_);
        editSound_ = voices.get();
        sound = std::move(voices);
    }
    if (!sound)
        return nullptr;
    return std::make_unique<AudioMix>(std::move(sound), nullptr, AudioTimeline{total, 0, total});
}

const Colour &RenderJob::colour0() const
{
    return isEdit_ ? editInputs_.front().colour : input0_->colour();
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
    if (!options_.music.empty())
        outputs_.protectInput(options_.music);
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
    if (isEdit_) {
        editInputs_ = openEditInputs(options_.inputs, budget_, !options_.size, options_.deinterlace, poolThreads());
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
        size_ = isEdit_ ? editInputs_.front().nativeSize : input0_->nativeSize();
        const std::string &name0 = isEdit_ ? editInputs_.front().name : input0_->name();
        if (size_.width > kMaxSide || size_.height > kMaxSide)
            throw RenderError(name0, "is " + std::to_string(size_.width) + "x" + std::to_string(size_.height) +
                                         ", larger than " + std::to_string(kMaxSide) + " on a side: choose --size");
    }
    if (!isEdit_) {
        input0_->setRenderSize(size_, options_.fit);
        input1_->setRenderSize(size_, options_.fit);
    }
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

// The encoder of --smart's video, or null with `why` set where the output
// is not a video.
const EncoderProfile *RenderJob::splicingEncoder(std::string &why) const
{
    if (!output_.container) {
        why = "the output is not an " + splicingContainers() + " video";
        return nullptr;
    }
    return chooseEncoder(*output_.container, encoder_, output_.name).profile;
}

// --smart's splice of an edit, or nothing after a line that says why. A
// line also names the first clip whose part is encoded though it is a
// clip: its frames are made again, not copied.
std::unique_ptr<SplicedEdit> RenderJob::splicedEdit() const
{
    std::string why;
    std::unique_ptr<SplicedEdit> edit;
    if (const EncoderProfile *encoder = splicingEncoder(why))
        edit = planSplicedEdit(editInputs_, editItems_, edit_, timing_, size_, options_.deinterlace,
                               outputColour(colour0()), *output_.container, *encoder, why);
    if (!edit) {
        warning(firstOutput(), "--smart copies nothing (" + why + "): rendering in full");
    } else if (edit->uncopiedClips > 0) {
        const size_t others = edit->uncopiedClips - 1;
        warning(firstOutput(), "--smart encodes the part of " + edit->uncopiedName + " (" + edit->uncopiedWhy + ")" +
                                   (others == 0   ? std::string()
                                    : others == 1 ? " and of 1 other clip"
                                                  : " and of " + std::to_string(others) + " other clips"));
    }
    return edit;
}

// --smart's splice, or nothing after a line that says why.
std::unique_ptr<Splice> RenderJob::splice() const
{
    std::string why;
    std::unique_ptr<Splice> splice;
    if (const EncoderProfile *encoder = splicingEncoder(why))
        splice = planSplice(*input0_, *input1_, timing_, plan_, size_, outputColour(input0_->colour()),
                            *output_.container, *encoder, why);
    if (!splice)
        warning(firstOutput(), "--smart copies nothing (" + why + "): rendering in full");
    return splice;
}

// --smart's sound: the clips' packets copied around the crossfade where
// both carry sound that can be (output/sound_splice), clip 1's delayed by
// less than a frame onto clip 0's frames; else the whole mix is encoded.
std::unique_ptr<SoundSplice> RenderJob::soundSplice() const
{
    if (!sound_->hasSound(0) || !sound_->hasSound(1))
        return nullptr;
    const std::vector<SoundClip> clips = {
        {input0_->file(), input0_->startSeconds(), 0, 0, sound_->fadeStart()},
        {input1_->file(), input1_->startSeconds(), sound_->fadeStart(), sound_->fadeEnd(), sound_->totalSamples()}};
    std::unique_ptr<SoundSplice> splice =
        planSoundSplice(clips, sound_->totalSamples(), *output_.container, CopiedClips::EveryOne);
    if (splice)
        sound_->delaySound1(splice->delays[1]);
    return splice;
}

// An edit's: each clip's packets between its transitions where its sound
// can be copied, each later one delayed by less than a frame onto the
// output's frames; the rest (a picture's silence, sound that cannot be
// copied) encoded.
std::unique_ptr<SoundSplice> RenderJob::editSoundSplice() const
{
    std::unique_ptr<SoundSplice> splice =
        planSoundSplice(editSoundClips(editInputs_, edit_, editItems_, AudioMix::kRate), sound_->totalSamples(),
                        *output_.container, CopiedClips::AnyOf);
    if (splice)
        for (size_t k = 0; k < splice->delays.size(); ++k)
            editSound_->delayVoice(k, splice->delays[k]);
    return splice;
}

void RenderJob::openSinks()
{
    if (output_.frames)
        frames_ = std::make_unique<PngSequenceWriter>(*output_.frames, plan_.frames, budget_, outputs_);
    if (output_.container)
        video_ = std::make_unique<VideoWriter>(
            output_.name, *output_.container, size_,
            VideoSettings{timing_.fps, outputColour(colour0()), encoder_, sound_.get(),
                          std::min(threads_, 16), options_.jobs == 0, options_.quickGif, !options_.quiet,
                          layout_.get(), soundSplice_.get()},
            budget_, outputs_);
    if (!options_.sheet.empty())
        sheet_ = std::make_unique<ContactSheet>(options_.sheet, size_, options_.sheetFrames, budget_, outputs_,
                                                isEdit_ ? static_cast<int>(edit_.segments.size()) : 1);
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
    const std::vector<SplicedStretch> &stretches = layout_->stretches;
    for (size_t k = 0; k < stretches.size(); ++k) {
        if (stretches[k].copied()) {
            video_->copyStretch(k, copied);
            continue;
        }
        video_->startEncoding(k);
        const RenderPlan middle = encodedStretch(plan_, *splice_);
        if (middle.frames > 0 && middle.step(0).kind == FrameStep::Kind::Input0)
            input0_->skipTo(middle.step(0).time0);
        input1_->readAheadNow();
        runPlan(middle, *input0_, *input1_, driverSetup(threads_), *video_, progress);
    }
}

// The edit's stretches in output order, one pair of neighbouring inputs at
// a time as runEdit takes them: a copied stretch lies within one pair's
// frames (a clip's own between its transitions), an encoded one may run
// on across several. The inputs seek past what was copied.
void RenderJob::runEditSplice()
{
    Progress progress(video_->name(), edit_.frames, !options_.quiet);
    auto copied = [&] {
        stopIfInterrupted();
        progress.frameDone();
    };
    const std::vector<SplicedStretch> &stretches = layout_->stretches;
    size_t s = 0;
    std::unique_ptr<MediaInput> current = reopen(editInputs_.front(), size_, options_.fit, options_.deinterlace);
    if (editItems_.front().in > 0)
        current->skipTo(editItems_.front().in);
    for (size_t k = 0; k < edit_.segments.size(); ++k) {
        std::unique_ptr<MediaInput> next = reopen(editInputs_[k + 1], size_, options_.fit, options_.deinterlace);
        if (editItems_[k + 1].in > 0)
            next->skipTo(editItems_[k + 1].in);
        const RenderPlan plan = segmentPlan(edit_.segments[k]);
        const std::int64_t begin = edit_.segments[k].first, end = begin + plan.frames;
        bool readingAhead = false;
        for (; s < stretches.size() && stretches[s].from < end; ++s) {
            const SplicedStretch &stretch = stretches[s];
            if (stretch.copied()) {
                video_->copyStretch(s, copied);
                continue;
            }
            if (stretch.from >= begin)
                video_->startEncoding(s);
            const std::int64_t from = std::max(stretch.from, begin) - begin;
            const RenderPlan part{std::min(stretch.to, end) - begin - from, plan.transitionStart - from,
                                  [step = plan.step, from](std::int64_t i) { return step(from + i); }};
            if (from > 0) {
                const FrameStep first = part.step(0);
                if (first.kind != FrameStep::Kind::Input1)
                    current->skipTo(first.time0);
                if (first.kind != FrameStep::Kind::Input0)
                    next->skipTo(first.time1);
            }
            if (!readingAhead)
                next->readAheadNow();
            readingAhead = true;
            DriverSetup setup = driverSetup(threads_);
            setup.duration = edit_.segments[k].timing.duration;
            runPlan(part, *current, *next, setup, *video_, progress);
            if (stretch.to > end)
                break;  // on into the next pair's frames
        }
        current = std::move(next);
    }
}

// One pair of neighbouring inputs at a time into the same sink: the later
// input of a pair goes on as the earlier of the next, and the earlier is
// closed, so that no more than two are ever decoded.
void RenderJob::runEdit(FrameSink &sink)
{
    Progress progress(sink.name(), edit_.frames, !options_.quiet);
    std::unique_ptr<MediaInput> current = reopen(editInputs_.front(), size_, options_.fit, options_.deinterlace);
    if (editItems_.front().in > 0)
        current->skipTo(editItems_.front().in);
    for (size_t k = 0; k < edit_.segments.size(); ++k) {
        std::unique_ptr<MediaInput> next = reopen(editInputs_[k + 1], size_, options_.fit, options_.deinterlace);
        if (editItems_[k + 1].in > 0)
            next->skipTo(editItems_[k + 1].in);
        next->readAheadNow();
        DriverSetup setup = driverSetup(threads_);
        setup.duration = edit_.segments[k].timing.duration;  // the filter's, for this transition
        runPlan(segmentPlan(edit_.segments[k]), *current, *next, setup, sink, progress);
        current = std::move(next);
    }
}

// A row of the sheet for each transition, one pair of inputs at a time.
void RenderJob::runEditSheet()
{
    const std::int64_t frames = static_cast<std::int64_t>(edit_.segments.size()) * options_.sheetFrames;
    Progress progress(sheet_->name(), frames, !options_.quiet);
    for (size_t k = 0; k < edit_.segments.size(); ++k) {
        std::unique_ptr<MediaInput> input0 = reopen(editInputs_[k], size_, options_.fit, options_.deinterlace);
        std::unique_ptr<MediaInput> input1 = reopen(editInputs_[k + 1], size_, options_.fit, options_.deinterlace);
        const RenderPlan row = segmentSheetPlan(edit_.segments[k], options_.sheetFrames);
        input0->skipTo(row.step(0).time0);
        input1->skipTo(row.step(0).time1);
        DriverSetup setup = driverSetup(std::min(threads_, options_.sheetFrames));
        setup.duration = edit_.segments[k].timing.duration;
        runPlan(row, *input0, *input1, setup, *sheet_, progress);
    }
}

void RenderJob::run()
{
    if (isEdit_ && video_ && layout_) {
        runEditSplice();
    } else if (isEdit_) {
        if (FrameSink *sink = mainSink())
            runEdit(*sink);
    } else if (video_ && splice_) {
        runSplice();
    } else if (FrameSink *sink = mainSink()) {
        Progress progress(sink->name(), plan_.frames, !options_.quiet);
        input1_->readAheadNow();
        runPlan(plan_, *input0_, *input1_, driverSetup(threads_), *sink, progress);
    }
    if (sheet_ && isEdit_) {
        runEditSheet();
    } else if (sheet_) {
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
    if (video_ && layout_) {
        const std::string why = video_->checkSplice();
        if (!why.empty())
            throw SpliceRejected(why, encoder_.codec);
    }
    outputs_.commit();
}
