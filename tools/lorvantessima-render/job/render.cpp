#include "job/render.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "input/audio_source.h"
#include "input/embedded_default.h"
#include "input/stream_decoder.h"
#include "smart/clip_packets.h"
#include "timeline/loudness.h"
#include "job/film_curtains.h"
#include "smart/splice_check.h"
#include "smart/splice_summary.h"
#include "support/descriptor_limit.h"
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

}  // namespace

Render::Render(const Options &options)
    : options_(options),
      output_(chooseOutput(options.output)),
      threads_(poolSize(options)),
      copies_(isEdit(options) ? CopiedClips::AnyOf : CopiedClips::EveryOne),
      budget_(options.memory ? options.memory : defaultMemory()),
      outputs_(options.overwrite)
{
    checkSheetName(options_.sheet);
    if (options_.quickGif && !(output_.container && output_.container->codecs.empty()))
        throw UsageError("--gif-fast: " + (output_.name.empty() ? std::string("no output") : output_.name) +
                         " is not a .gif");
    checkOutputNames(output_, options_.sheet, namesToOpen(), options_.music, outputs_);
    library_ = loadFilterLibrary(options_.library);
    if (options_.size)
        budget_.reserveRender(firstOutput(), *options_.size);
    openInputs();
    chooseSize();
    planFrames();
    checkLength();
    sound_ = soundMix();
    encoder_ = options_.encoder;
    if (options_.smart && encoder_.codec.empty() && output_.container)
        encoder_.codec = splicedCodec(inputs_, *output_.container, copies_);
    if (options_.smart)
        splice_ = splice();
    if (splice_ && voices_)
        soundSplice_ = soundSplice();
    openSinks();
}

// --fps, else the first clip's rate, else 25; every transition of the
// same length and shape unless the edit file gives its own.
void Render::planFrames()
{
    FrameRate rate;
    if (options_.fps) {
        rate = *options_.fps;
    } else {
        for (const EditInput &input : inputs_)
            if (input.length) {
                rate = input.rate.value_or(FrameRate{});
                break;
            }
    }
    timing_ = Timing{options_.duration, rate, options_.shape};
    outputColour_ = options_.colour ? *options_.colour : outputColour(filmColour());
    items_ = editItems(inputs_, options_.hold.value_or(0.0), options_.edit);
    std::vector<Timing> transitions = editTransitions(timing_, inputs_.size(), options_.edit);
    if (options_.film.any())
        addFilmCurtains(options_.film, curtainInput(options_.film, size_, std::move(curtainPicture_)), timing_,
                        inputs_, items_, transitions);
    plan_ = planEdit(items_, transitions);
}

// The clips' sound crossing over each transition, the music cut to the
// render instead of it, or the music under it: none when it is left out
// or the container carries none.
std::unique_ptr<AudioMix> Render::soundMix()
{
    if (options_.noAudio || !output_.container || !output_.container->audio)
        return nullptr;
    const double total = timing_.fps.timeOf(plan_.frames);
    // The encoder is fitted after the sound, to what the budget leaves: the
    // decoded sound --loudness keeps (to spare a second decode) must leave
    // the encoder what it asks for, or it would cost the encoder threads.
    std::optional<MemoryBudget::HeldBack> forEncoder;
    if (options_.loudness)
        forEncoder.emplace(budget_, VideoWriter::encoderAsk(*output_.container, size_,
                                                            videoSettings(options_.encoder), output_.name));
    std::unique_ptr<SoundSource> music;
    if (!options_.music.empty()) {
        // Checked before any work like every input: a missing file or one
        // without sound is refused, naming it.
        const InputFilePtr file = InputFile::open(options_.music, DecoderAllowance(budget_, false));
        std::unique_ptr<SoundSource> source = AudioSource::open(*file, 0.0, AudioMix::kRate, options_.maxLength, budget_);
        if (!source)
            throw RenderError(options_.music, "holds no sound this build can play");
        MusicPlacement placement = options_.musicPlacement;
        if (options_.loudness)
            placement.levelDb += musicLoudnessGainDb(*file, source, total - placement.start);
        music = std::make_unique<PlacedMusic>(std::move(source), total, placement, AudioMix::kRate);
        if (!options_.musicUnder)
            return std::make_unique<AudioMix>(std::move(music), total);
    }
    std::unique_ptr<EditSound> voices =
        editSound(inputs_, plan_, items_, AudioMix::kRate, options_.maxLength, budget_);
    const bool levelled = voices && setVoiceLevels(*voices);
    // --smart copies a clip's sound only where it plays as it is.
    voices_ = music || levelled ? nullptr : voices.get();
    std::unique_ptr<SoundSource> sound = std::move(voices);
    if (music)
        sound = std::make_unique<MusicUnderClips>(std::move(sound), std::move(music), options_.ducking,
                                                  AudioMix::kRate);
    if (!sound)
        return nullptr;
    return std::make_unique<AudioMix>(std::move(sound), total);
}

// What every video writer of the render is given but its sound.
VideoSettings Render::videoSettings(const EncoderSettings &encoder) const
{
    return VideoSettings{timing_.fps, outputColour_, encoder, nullptr, std::min(threads_, 16), options_.jobs == 0,
                         options_.quickGif, !options_.quiet};
}

// The edit file's level and mute for each input's sound, on top of what
// brings it to --loudness: whether any is other than as it is.
bool Render::setVoiceLevels(EditSound &voices)
{
    bool any = false;
    for (size_t k = 0; k < voices.voiceCount(); ++k) {
        const EditEntry *entry = options_.edit ? &options_.edit->inputs[k] : nullptr;
        if (entry && entry->mute) {
            voices.setVoiceGain(k, 0);
            any = true;
            continue;
        }
        double db = entry && entry->levelDb ? *entry->levelDb : 0.0;
        if (options_.loudness)
            db += voiceLoudnessGainDb(voices, k, *options_.loudness, budget_, inputs_[k].name);
        if (db != 0) {
            voices.setVoiceGain(k, gainOfDecibels(db));
            any = true;
        }
    }
    return any;
}

// The gain that brings the `seconds` of the music that play to --loudness,
// from a first pass over them through `file`'s one opening.
double Render::musicLoudnessGainDb(const InputFile &file, std::unique_ptr<SoundSource> &music, double seconds)
{
    const int64_t samples = seconds > 0 ? std::llround(seconds * AudioMix::kRate) : 0;
    const auto again = [&]() -> std::unique_ptr<SoundSource> {
        // Closed before the render starts: its own share, not the render's.
        MemoryBudget share(kSoundBytes);
        return AudioSource::open(file, 0.0, AudioMix::kRate, options_.maxLength, share);
    };
    return soundLoudnessGainDb(music, samples, *options_.loudness, again, budget_, options_.music);
}

// The colour the output follows: the first clip's, as the rate is, so
// that a title picture first leaves an edit of SD or full-range clips in
// their own colour (and --smart free to copy them); of pictures alone,
// the first's.
const Colour &Render::filmColour() const
{
    for (const EditInput &input : inputs_)
        if (input.length)
            return input.colour;
    return inputs_.front().colour;
}

// No file, however its times are damaged, makes a render endless: an
// output longer than --max-length is refused before anything is decoded.
void Render::checkLength() const
{
    if (output_.kind == OutputChoice::Kind::None)
        return;
    const double seconds = timing_.fps.timeOf(plan_.frames);
    if (seconds <= options_.maxLength)
        return;
    // Pictures alone last as long as they are told to: their holds and
    // transitions, not a damaged time, are what is too long.
    const bool clips = std::any_of(inputs_.begin(), inputs_.end(), [](const EditInput &input) { return input.length; });
    throw RenderError(firstOutput(), "would last " + lengthText(seconds) + ", longer than --max-length " +
                                         lengthText(options_.maxLength) +
                                         (clips ? ": a clip's frame times may be damaged"
                                                : ": its pictures' holds and transitions add up to that"));
}

// What a render's frames are refused for: the first output.
const std::string &Render::firstOutput() const
{
    return options_.output.empty() ? options_.sheet : options_.output;
}

// Input 0's size is the render's unless --size says otherwise: a picture
// too large to render is refused before it is decoded. Each input's
// decoding is counted before the next one's decoder is limited by what is
// left.
void Render::openInputs()
{
    if (options_.inputs.empty()) {
        inputs_ = embeddedInputs(options_.size.value_or(kEmbeddedDefaultSize));
        if (!curtainFile(options_.film).empty())
            // The film's curtains, a picture, opened alone: the render's
            // size is the built-in pictures'.
            curtainPicture_ = std::move(
                openEditInputs({curtainFile(options_.film)}, budget_, false, options_.deinterlace, poolThreads())
                    .front());
        return;
    }
    // Refused for the limit before any file is opened, not for the file
    // that happens to pass it.
    checkDescriptorLimit(namesToOpen().size());
    // --smart's scan of each clip's packets rides on the scan of its frame
    // times: the clip is read for it once.
    inputs_ = openEditInputs(namesToOpen(), budget_, !options_.size, options_.deinterlace, poolThreads(),
                             options_.smart ? PacketScan::forEveryClip() : PacketWatchers{});
    // A picture the film's curtains are is opened last, with the inputs.
    if (!curtainFile(options_.film).empty()) {
        curtainPicture_ = std::move(inputs_.back());
        inputs_.pop_back();
    }
}

// The inputs and, after them, a picture the film's curtains are.
std::vector<std::string> Render::namesToOpen() const
{
    std::vector<std::string> names = options_.inputs;
    const std::string curtains = curtainFile(options_.film);
    if (!curtains.empty())
        names.push_back(curtains);
    return names;
}

void Render::chooseSize()
{
    if (options_.size) {
        size_ = *options_.size;
    } else {
        size_ = inputs_.front().nativeSize;
        if (size_.width > kMaxSide || size_.height > kMaxSide)
            throw RenderError(inputs_.front().name, "is " + std::to_string(size_.width) + "x" +
                                                        std::to_string(size_.height) + ", larger than " +
                                                        std::to_string(kMaxSide) + " on a side: choose --size");
    }
    // The fewest frames a render holds; the driver takes more in flight
    // from what is left.
    if (!options_.size)
        budget_.reserveRender(firstOutput(), size_);
}

// --smart's splice, or nothing after a line that says why. A line also
// names the first clip whose part is encoded though it is a clip: its
// frames are made again, not copied.
std::unique_ptr<Splice> Render::splice() const
{
    std::string why;
    std::unique_ptr<Splice> splice;
    if (!output_.container) {
        why = "the output is not an " + splicingContainers() + " video";
    } else if (const EncoderProfile *encoder = chooseEncoder(*output_.container, encoder_, output_.name).profile) {
        splice = planSplice(inputs_, items_, plan_, timing_, size_, options_.deinterlace,
                                 outputColour_, *output_.container, *encoder, copies_, why);
    }
    if (!splice) {
        warning(firstOutput(), "--smart copies nothing (" + why + "): rendering in full");
    } else if (splice->uncopiedClips > 0) {
        const size_t others = splice->uncopiedClips - 1;
        warning(firstOutput(), "--smart encodes the part of " + splice->uncopiedName + " (" + splice->uncopiedWhy +
                                   ")" +
                                   (others == 0   ? std::string()
                                    : others == 1 ? " and of 1 other clip"
                                                  : " and of " + std::to_string(others) + " other clips"));
    }
    return splice;
}

// --smart's sound: each clip's packets between its transitions where its
// sound can be copied (smart/sound_plan), each later one delayed by
// less than a frame onto the output's frames; the rest (a picture's
// silence, sound that cannot be copied) encoded, or all of it where a
// join's clips cannot both be copied.
std::unique_ptr<SoundSplice> Render::soundSplice() const
{
    std::unique_ptr<SoundSplice> splice = planSoundSplice(editSoundClips(inputs_, plan_, items_, AudioMix::kRate),
                                                          sound_->totalSamples(), *output_.container, copies_);
    if (splice)
        for (size_t k = 0; k < splice->delays.size(); ++k)
            voices_->delayVoice(k, splice->delays[k]);
    return splice;
}

void Render::openSinks()
{
    if (output_.frames)
        frames_ = std::make_unique<PngSequenceWriter>(*output_.frames, plan_.frames, budget_, outputs_);
    if (output_.container) {
        VideoSettings settings = videoSettings(encoder_);
        settings.audio = sound_.get();
        if (sound_) {
            soundStage_ = std::make_unique<SoundStage>();
            settings.soundStage = soundStage_.get();
        }
        if (splice_) {
            // A splice its writer refuses before a frame is made (its
            // parameter sets cannot be told apart) is rendered in full as
            // one refused after its check is: run() hands the refusal on.
            try {
                splicer_ = std::make_unique<SpliceWriter>(output_.name, *output_.container, size_, settings,
                                                          *splice_, soundSplice_.get(), budget_, outputs_);
            } catch (const SpliceRejected &refused) {
                refused_.emplace(refused);
            }
        }
        else
            video_ = std::make_unique<VideoWriter>(output_.name, *output_.container, size_, settings, budget_,
                                                   outputs_);
    }
    if (!options_.sheet.empty()) {
        const int rows = sheetRows();
        if (rows == 0)
            throw UsageError("--sheet: the edit's inputs are joined by cuts alone, with no transition to show");
        sheet_ = std::make_unique<ContactSheet>(options_.sheet, size_, options_.sheetFrames, budget_, outputs_, rows);
    }
}

FrameSink *Render::mainSink() const
{
    if (frames_)
        return frames_.get();
    if (splicer_)
        return splicer_.get();
    return video_.get();
}

DriverSetup Render::driverSetup(int workers) const
{
    return DriverSetup{&library_, size_, options_.duration, workers, budget_.left()};
}

// Input `input`'s decoder again, at the render's size, past its in point.
std::unique_ptr<MediaInput> Render::reopened(size_t input) const
{
    std::unique_ptr<MediaInput> media = reopen(inputs_[input], size_, options_.fit, options_.deinterlace);
    if (items_[input].in > 0)
        media->skipTo(items_[input].in);
    return media;
}

// One pair of neighbouring inputs at a time into the same sink: the later
// input of a pair goes on as the earlier of the next, and the earlier is
// closed, so that no more than two are ever decoded.
void Render::runFrames(FrameSink &sink)
{
    Progress progress(sink.name(), plan_.frames, !options_.quiet);
    setDecodingPace(sink.slowerThanDecoding() ? DecodingPace::BehindTheEncoder : DecodingPace::AsFastAsTaken);
    std::unique_ptr<MediaInput> current = reopened(0);
    for (size_t k = 0; k < plan_.segments.size(); ++k) {
        std::unique_ptr<MediaInput> next = reopened(k + 1);
        next->readAheadNow();
        DriverSetup setup = driverSetup(threads_);
        setup.duration = plan_.segments[k].timing.duration;  // the filter's, for this transition
        runPlan(segmentPlan(plan_.segments[k]), *current, *next, setup, sink, progress);
        current = std::move(next);
    }
}

// The splice's stretches in output order, one pair of neighbouring inputs
// at a time as runFrames takes them: a copied stretch lies within one
// pair's frames (a clip's own between its transitions), an encoded one may
// run on across several. The inputs seek past what was copied. A pair's
// decoders are opened when a stretch of its frames is encoded, not
// before: where a pair's frames are all copied (cuts at key frames) its
// clips are never decoded.
void Render::runSplice()
{
    Progress progress(splicer_->name(), plan_.frames, !options_.quiet);
    auto copied = [&] {
        stopIfInterrupted();
        progress.frameDone();
    };
    const std::vector<SpliceStretch> &stretches = splice_->stretches;
    size_t s = 0;
    std::unique_ptr<MediaInput> current, next;
    for (size_t k = 0; k < plan_.segments.size(); ++k) {
        const RenderPlan plan = segmentPlan(plan_.segments[k]);
        const std::int64_t begin = plan_.segments[k].first, end = begin + plan.frames;
        bool readingAhead = false;
        for (; s < stretches.size() && stretches[s].from < end; ++s) {
            const SpliceStretch &stretch = stretches[s];
            if (stretch.copied()) {
                splicer_->copyStretch(s, copied);
                continue;
            }
            if (!current)
                current = reopened(k);
            if (!next)
                next = reopened(k + 1);
            if (stretch.from >= begin)
                splicer_->startEncoding(s);
            const std::int64_t from = std::max(stretch.from, begin) - begin;
            const RenderPlan part = planPart(plan, from, std::min(stretch.to, end) - begin);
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
            setup.duration = plan_.segments[k].timing.duration;
            runPlan(part, *current, *next, setup, *splicer_, progress);
            if (stretch.to > end)
                break;  // on into the next pair's frames
        }
        current = std::move(next);
    }
}

// The sheet's rows: one for each transition, none for a cut.
int Render::sheetRows() const
{
    return static_cast<int>(std::count_if(plan_.segments.begin(), plan_.segments.end(),
                                          [](const EditSegment &segment) { return !isCut(segment.timing); }));
}

// A row of the sheet for each transition, one pair of inputs at a time.
void Render::runSheet()
{
    const std::int64_t frames = static_cast<std::int64_t>(sheetRows()) * options_.sheetFrames;
    Progress progress(sheet_->name(), frames, !options_.quiet);
    for (size_t k = 0; k < plan_.segments.size(); ++k) {
        if (isCut(plan_.segments[k].timing))
            continue;
        std::unique_ptr<MediaInput> input0 = reopen(inputs_[k], size_, options_.fit, options_.deinterlace);
        std::unique_ptr<MediaInput> input1 = reopen(inputs_[k + 1], size_, options_.fit, options_.deinterlace);
        const RenderPlan row = segmentSheetPlan(plan_.segments[k], options_.sheetFrames);
        input0->skipTo(row.step(0).time0);
        input1->skipTo(row.step(0).time1);
        DriverSetup setup = driverSetup(std::min(threads_, options_.sheetFrames));
        setup.duration = plan_.segments[k].timing.duration;
        runPlan(row, *input0, *input1, setup, *sheet_, progress);
    }
}

void Render::run()
{
    if (refused_)
        throw *refused_;
    // The sound is decoded, mixed and encoded beside the frames, on a
    // thread of its own: the frames' thread only writes its packets.
    if (soundStage_ && threads_ > 1)
        soundStage_->start();
    if (splicer_)
        runSplice();
    else if (FrameSink *sink = mainSink())
        runFrames(*sink);
    if (sheet_)
        runSheet();

    // Everything made; only now do the outputs take their names.
    for (FrameSink *sink : {mainSink(), static_cast<FrameSink *>(sheet_.get())})
        if (sink)
            sink->finish();
    stopIfInterrupted();
    if (splicer_) {
        const std::string why = splicer_->check();
        if (!why.empty())
            throw SpliceRejected(why);
    }
    outputs_.commit();
    if (splicer_)
        reportSplice();
}

// What --smart copied and encoded, once the file has its name: one line
// where the progress line would show (a terminal, without --quiet), and
// with --verbose always, with a line for each stretch and each clip
// encoded. A script reading standard error sees no line it did not ask for.
void Render::reportSplice() const
{
    if (options_.quiet || !(options_.verbose || Progress::terminalAttached()))
        return;
    std::vector<std::string> names;
    std::vector<bool> clips;
    for (const EditInput &input : inputs_) {
        names.push_back(input.name);
        clips.push_back(input.length.has_value());
    }
    const std::string name = printable(splicer_->name());
    std::fprintf(stderr, "lorvantessima-render: %s: --smart %s\n", name.c_str(),
                 printable(spliceSummary(*splice_, plan_, names, clips, timing_.fps)).c_str());
    if (options_.verbose)
        for (const std::string &line : spliceDetails(*splice_, names, timing_.fps))
            std::fprintf(stderr, "lorvantessima-render: %s: --smart: %s\n", name.c_str(), printable(line).c_str());
}
