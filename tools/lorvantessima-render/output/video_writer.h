// A video file in one of the containers of output/encoder_profiles: .mp4,
// .mov and .mkv carry H.264 (or MPEG-4 Visual where FFmpeg lacks libx264)
// unless --codec asks for H.265 or VP9, .webm VP9 (or VP8), .gif a
// 256-colour animation (output/palette_gif).
#ifndef LORVANTESSIMA_RENDER_VIDEO_WRITER_H
#define LORVANTESSIMA_RENDER_VIDEO_WRITER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output/audio_track.h"
#include "output/packet_interleaver.h"
#include "output/sound_stage.h"
#include "input/colour_tags.h"
#include "output/encoder_profiles.h"
#include "output/encoder_frames.h"
#include "support/ffmpeg_ptr.h"
#include "timeline/frame_rate.h"
#include "output/frame_sink.h"
#include "commit/output_set.h"
#include "support/memory_budget.h"
#include "output/palette_gif.h"

struct AVCodec;
struct AVCodecContext;
struct AVDictionary;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVRational;
struct AVStream;

// What a writer that joins encoded stretches with packets copied as they
// are (smart/splice_writer) asks of the encoder, the stream and the sound.
class EncoderHooks {
public:
    virtual ~EncoderHooks() = default;
    // Each encoder as it is opened: its options, after the encoder's own.
    virtual void tune(AVCodecContext &encoder, AVDictionary **options) = 0;
    // The video stream, once its parameters are the first encoder's
    // (`encoder`), or the output's own where no encoder is opened.
    virtual void describe(AVStream &stream, const AVCodecContext *encoder) = 0;
    // Each encoded packet, on the encoder's clock, before it is written.
    virtual void encoded(AVPacket &packet, const AVCodecContext &encoder) = 0;
    // The sound track, added before the header; null for the mix encoded.
    virtual std::unique_ptr<SoundTrack> soundTrack(AVFormatContext &format, const AVCodec &codec, AudioMix &mix,
                                                   const std::string &path) = 0;
};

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
    // The pictures are stored turned back by this many clockwise quarter
    // turns, for a stream tagged to turn them upright (copied clips' shape).
    int storedTurns = 0;
    // With a splice's writer: its part in opening the encoder and the
    // stream. It must outlive the writer.
    EncoderHooks *hooks = nullptr;
    // The most frames one encoder is given (a splice's encoded stretch), or
    // 0 for a whole render's: the encoder is sized for them.
    std::int64_t encoderFrames = 0;
    // Where the sound is made beside the pictures (the job's, which starts
    // it); null for a stage of the writer's own, never started. It must
    // outlive the writer.
    SoundStage *soundStage = nullptr;
    // Every packet comes as it is (writePacket), none encoded: a splice of
    // copied stretches alone opens no encoder.
    bool copiedOnly = false;
};

// True for x264 and x265 from their default preset to the slowest, and for
// VP9 and VP8: each encodes a frame slower than a clip's decoder on a
// thread or two decodes it, however many cores there are. Not for
// MPEG-4 Visual, a GIF's, nor x264's quicker presets, which outpace two
// decoding threads on many cores.
bool slowerThanDecoding(const EncoderProfile &profile, const EncoderSettings &settings);

// The encoder and the muxer of a video output.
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
    // and the encoder's own frames already take the memory of a render.
    size_t inFlightBudget() const override { return size_t(64) << 20; }
    bool takesDecodedFrames() const override { return !frames_.palette; }
    bool slowerThanDecoding() const override;
    // Frames in the encoder's pixels are made on the workers.
    std::unique_ptr<FramePreparer> preparer() const override;
    void write(RenderedFrame frame) override;
    // Flushes the encoder and completes the file; the encoder's memory is
    // given back.
    void finish() override;

    // The bytes the encoder of a writer with these arguments asks of the
    // memory budget before anything is lowered to fit: what a part fitted
    // before it must leave it (chooseEncoder's refusals are thrown).
    static std::uint64_t encoderAsk(const ContainerProfile &container, Size size, const VideoSettings &settings,
                                    const std::string &path);

    // For a splice's writer: the encoder's clock for the next frame, a
    // packet written as it is (in the encoder's time base), the encoder's
    // last packets, and a new encoder opened (the old one flushed).
    void setNextPts(std::int64_t pts) { nextPts_ = pts; }
    void writePacket(AVPacket &packet);
    void flushEncoder();
    void reopenEncoder();
    const AVCodecContext &encoder() const { return *encoder_; }  // not with copiedOnly
    const std::string &temporaryPath() const;
    int encoderThreads() const { return fit_.threads; }

private:
    // The stages of opening, in order: the container, the encoder (its
    // colour, tags and what the budget lets it hold), the video stream, the
    // sound, and the file with the container's header.
    void openContainer(const ContainerProfile &container, OutputSet &outputs);
    void fitEncoder(MemoryBudget &budget);
    void openEncoder();
    void addVideoStream();
    void describeWithoutEncoder();
    void addSound(AudioMix &mix);
    void writeHeader();
    AVRational timeBase() const;
    void drain(bool flushing);
    void encode(AVFrame &frame);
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
    EncoderChoice choice_{};
    VideoSettings settings_;
    EncoderFit fit_{};  // what the memory budget lets the encoder hold, fitted once
    bool encoderFlushed_ = false;
    FrameRate fps_;
    std::unique_ptr<SoundTrack> audio_;
    std::unique_ptr<SoundStage> ownStage_;  // where settings give none
    SoundStage *soundStage_ = nullptr;      // audio_'s
    std::unique_ptr<PacketInterleaver> muxer_;  // every packet, to format_
    std::unique_ptr<PaletteGif> gif_;  // a GIF's frames until its palette is made
    bool progress_ = false;
    bool headerWritten_ = false, finished_ = false;
};

#endif
