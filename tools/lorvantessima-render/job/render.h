// One render, built once from the options: the outputs it writes
// (interpreted once), the memory budget every part reserves from, the
// inputs, the timing and the plan (two inputs are an edit of two), the
// sound and --smart's splice, and the sinks the frames go to. Everything that can be refused is refused while
// it is built, before a frame is made.
#ifndef LORVANTESSIMA_RENDER_RENDER_H
#define LORVANTESSIMA_RENDER_RENDER_H

#include <memory>
#include <optional>

#include "cli/options.h"
#include "commit/output_set.h"
#include "compose/contact_sheet.h"
#include "compose/filter_library.h"
#include "compose/transition_driver.h"
#include "input/media_input.h"
#include "input/edit_inputs.h"
#include "job/edit_items.h"
#include "support/memory_budget.h"
#include "output/output_choice.h"
#include "smart/splice_check.h"
#include "smart/splice_plan.h"
#include "output/png_sequence_writer.h"
#include "output/sound_stage.h"
#include "smart/sound_plan.h"
#include "output/video_writer.h"
#include "smart/splice_writer.h"
#include "timeline/audio_mix.h"
#include "timeline/edit_plan.h"
#include "timeline/music_mix.h"

class Render {
public:
    // Throws UsageError for what the command line cannot ask, RenderError
    // for what cannot be done.
    explicit Render(const Options &options);
    Render(const Render &) = delete;
    Render &operator=(const Render &) = delete;

    // Makes every frame, then gives every output its name together.
    // Throws SpliceRejected when a --smart file fails its check (its
    // files go with the render).
    void run();
    // The codec its video is encoded with: --codec's, or --smart's choice.
    const std::string &codec() const { return encoder_.codec; }

private:
    const std::string &firstOutput() const;
    void openInputs();
    std::vector<std::string> namesToOpen() const;
    void chooseSize();
    void planFrames();
    const Colour &filmColour() const;
    std::unique_ptr<AudioMix> soundMix();
    bool setVoiceLevels(EditSound &voices);
    VideoSettings videoSettings(const EncoderSettings &encoder) const;
    double musicLoudnessGainDb(const InputFile &file, std::unique_ptr<SoundSource> &music, double seconds);
    void checkLength() const;
    std::unique_ptr<Splice> splice() const;
    std::unique_ptr<SoundSplice> soundSplice() const;
    void openSinks();
    FrameSink *mainSink() const;
    DriverSetup driverSetup(int workers) const;
    std::unique_ptr<MediaInput> reopened(size_t input) const;
    void runFrames(FrameSink &sink);
    void runSplice();
    void reportSplice() const;
    int sheetRows() const;
    void runSheet();

    const Options options_;
    const OutputChoice output_;
    // -j, else the CPUs the process may use (support/usable_cpus), counted
    // once: the frames composed in parallel, and the most threads the
    // decoders, the conversions and the encoder each start.
    const int threads_;
    // What --smart copies: a join of two every clip or nothing, as it
    // always has; an edit any clip that can be.
    const CopiedClips copies_;
    MemoryBudget budget_;
    OutputSet outputs_;  // outlives every sink: it owns their files
    FilterLibrary library_;
    std::vector<EditInput> inputs_;  // each closed but for its file; the film's curtains among them
    std::optional<EditInput> curtainPicture_;  // a picture the curtains are, until they are placed
    Colour outputColour_;  // --colour, else after the film's own inputs (not its curtains)
    std::vector<EditItem> items_;
    EditPlan plan_;  // a transition between each neighbouring pair
    Size size_;
    Timing timing_;
    // --codec, or with --smart the clips' H.265 (smart/splice_plan).
    EncoderSettings encoder_;
    std::unique_ptr<AudioMix> sound_;   // outlives the video writer
    EditSound *voices_ = nullptr;       // the clips' sound as it is, if that is the sound
    std::unique_ptr<Splice> splice_;       // likewise
    std::unique_ptr<SoundSplice> soundSplice_;  // likewise
    // The output's sound, made beside its frames; outlives the writers.
    std::unique_ptr<SoundStage> soundStage_;
    std::unique_ptr<PngSequenceWriter> frames_;
    std::unique_ptr<VideoWriter> video_;       // a video's, but for a splice
    std::optional<SpliceRejected> refused_;  // a splice refused while its writer was made
    std::unique_ptr<SpliceWriter> splicer_;    // a splice's
    std::unique_ptr<ContactSheet> sheet_;
};

#endif
