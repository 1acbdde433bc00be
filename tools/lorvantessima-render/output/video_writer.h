// A video file in one of the containers of output/encoder_profiles: .mp4,
// .mov and .mkv carry H.264 (or MPEG-4 Visual where FFmpeg lacks libx264)
// unless --codec asks for H.265 or VP9, .webm VP9 (or VP8), .gif a
// 256-colour animation (output/palette_gif).
#ifndef LORVANTESSIMA_RENDER_VIDEO_WRITER_H
#define LORVANTESSIMA_RENDER_VIDEO_WRITER_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "output/audio_track.h"
#include "smart/sound_plan.h"
#include "input/colour_tags.h"
#include "smart/nal/parameter_sets.h"
#include "output/encoder_profiles.h"
#include "output/encoder_frames.h"
#include "support/ffmpeg_ptr.h"
#include "timeline/frame_rate.h"
#include "output/frame_sink.h"
#include "commit/output_set.h"
#include "job/memory_budget.h"
#include "output/palette_gif.h"
#include "smart/splice.h"

struct AVFrame;
struct AVPacket;
struct AVStream;

struct VideoSettings {
    FrameRate fps;
    Colour colour;  // the tags written, and the matrix and range the frames are encoded with
    EncoderSettings encoder;
    AudioMix *audio = nullptr;  // the sound, if any; it must outlive the writer
    int threads = 1;            // the encoder's, at most
    // The CPUs were counted, not given by -j: an encoder that sizes its own
    // threads from the CPUs (x264's one and a half a CPU) may do so.
    bool ownThreads = true;
    // A GIF's fixed 3-3-2 palette with an ordered dither, made as the frames
    // come: quicker than a palette of the frames' own colours, and poorer.
    bool quickGif = false;
    bool progress = false;  // a progress line (on a terminal) while a GIF's palette is applied
    // With a splice: clips' packets and encoded stretches in turn, parameter
    // sets in the stream before each IDR picture. It must outlive the writer.
    const Splice *splice = nullptr;
    // With a splice of the sound too: the clips' sound packets around its
    // encoded stretch. It must outlive the writer.
    const SoundSplice *soundSplice = nullptr;
};

class VideoWriter : public FrameSink {
public:
    // Opens the encoder and the (temporary) file; throws RenderError.
    // Runs the encoder on up to settings.threads threads, fewer (and with
    // less look-ahead) where `budget` asks for it; its file is one of
    // `outputs`.
    VideoWriter(std::string path, const ContainerProfile &container, Size size, const VideoSettings &settings,
                MemoryBudget &budget, OutputSet &outputs);
    ~VideoWriter() override;

    const std::string &name() const override { return path_; }
    // One encoder takes one frame at a time: a few workers keep up with it,
    // and the encoder's own frames already take the memory of a render. A
    // splice encodes little beyond the transition, whose frames it makes
    // from a cold start: twice as many in flight keep its encoder fed.
    size_t inFlightBudget() const override { return size_t(splice_ ? 128 : 64) << 20; }
    bool takesDecodedFrames() const override { return !frames_.palette; }
    // Frames in the encoder's pixels are made on the workers.
    std::unique_ptr<FramePreparer> preparer() const override;
    void write(RenderedFrame frame) override;
    // Flushes the encoder and completes the file.
    void finish() override;

    // With a splice, each stretch in output order: a copied one's packets
    // by copyStretch (`copied` is told of each), an encoded one's frames
    // by write after startEncoding. Each encoded stretch starts at an IDR
    // picture: one encoder takes them all where their limits set it up
    // alike (an IDR picture forced at each, the packets copied between
    // written as its own come), else each has one of its own.
    void copyStretch(size_t stretch, const std::function<void()> &copied);
    void startEncoding(size_t stretch);
    // After finish(): empty when the spliced file decodes whole around
    // its joins, else why not (smart/splice_check).
    std::string checkSplice() const;

private:
    // The stages of opening, in order: the container, the encoder (its
    // colour, tags and what the budget lets it hold), the video stream, the
    // sound, and the file with the container's header.
    void openContainer(const ContainerProfile &container, OutputSet &outputs);
    void fitEncoder(MemoryBudget &budget);
    void openEncoder();
    SpliceLimits limitsOf(size_t stretch) const;
    bool encodersAlike() const;
    void flushEncoder();
    void writeCopied(size_t stretch, const std::function<void()> &copied);
    void writePendingCopies(size_t before);
    void addVideoStream();
    void addSound(AudioMix &mix, const SoundSplice *splice);
    void writeHeader();
    void drain(bool flushing);
    void encode(AVFrame &frame);
    void writePacket(AVPacket &packet);  // in the encoder's time base
    void planDescription();
    void describeSplice();
    void tagRotation(int quarterTurns);
    [[noreturn]] void fail(const std::string &what, int error) const;

    std::string path_;
    Size size_;
    const ContainerProfile *container_;
    // 4:2:0 video needs even sides: an odd last column or row is left out.
    Size encoded_;
    PendingFile *file_ = nullptr;
    OutputFormatPtr format_;
    CodecContextPtr encoder_;
    AVStream *stream_ = nullptr;  // owned by format_
    PacketPtr packet_;
    EncoderFormat frames_;  // what the workers make for the encoder
    int64_t nextPts_ = 0;
    // Kept to open each encoded stretch's encoder alike.
    EncoderChoice choice_{};
    VideoSettings settings_;
    EncoderFit fit_{};  // what the memory budget lets the encoder hold, fitted once
    const Splice *splice_ = nullptr;
    ParameterSets described_;  // a splice's stream description
    int lowered_ = 0;       // how far every stretch's decode times are lowered
    size_t encoding_ = 0;   // the stretch the encoder is open for
    // One encoder for every encoded stretch: where each starts on the
    // encoder's own clock, the copied stretches still to write after its
    // packets, and an IDR picture to force on the next frame.
    struct EncodedRun {
        std::int64_t encoderFrom;
        size_t stretch;
    };
    bool shared_ = false;
    std::vector<EncodedRun> runs_;
    std::vector<size_t> pendingCopies_;
    std::int64_t encoderPts_ = 0;
    bool forceIdr_ = false;
    bool encoderFlushed_ = false;
    FrameRate fps_;
    std::unique_ptr<SoundTrack> audio_;
    std::unique_ptr<PaletteGif> gif_;  // a GIF's frames until its palette is made
    bool progress_ = false;
    bool headerWritten_ = false, finished_ = false;
};

#endif
