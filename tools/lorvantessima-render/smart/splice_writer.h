// A --smart video: its stretches in output order, each a clip's packets
// copied as they are or frames encoded by the video writer (the encoder and
// the muxer), which this writer tunes for each encoded stretch: parameter
// sets in the stream before each IDR picture, decode times that rise one
// frame a packet across the joins, a description that covers every
// stretch, and the clips' sound copied where the sound plan says so.
#ifndef LORVANTESSIMA_RENDER_SPLICE_WRITER_H
#define LORVANTESSIMA_RENDER_SPLICE_WRITER_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output/video_writer.h"
#include "smart/nal/parameter_sets.h"
#include "smart/out_of_band_sets.h"
#include "smart/sound_plan.h"
#include "smart/splice.h"

class SpliceWriter : public FrameSink, private EncoderHooks {
public:
    // `splice`, and `soundSplice` where some of the sound is copied, must
    // outlive the writer. Throws RenderError as the video writer does.
    SpliceWriter(std::string path, const ContainerProfile &container, Size size, VideoSettings settings,
                 const Splice &splice, const SoundSplice *soundSplice, MemoryBudget &budget, OutputSet &outputs);

    const std::string &name() const override { return video_->name(); }
    // A splice encodes little beyond the transition, whose frames it makes
    // from a cold start: twice a video's frames in flight keep its encoder fed.
    size_t inFlightBudget() const override { return 2 * video_->inFlightBudget(); }
    bool takesDecodedFrames() const override { return video_->takesDecodedFrames(); }
    std::unique_ptr<FramePreparer> preparer() const override { return video_->preparer(); }
    void write(RenderedFrame frame) override;
    void finish() override;

    // Each stretch in output order: a copied one's packets by copyStretch
    // (`copied` is told of each), an encoded one's frames by write after
    // startEncoding. Each encoded stretch starts at an IDR picture: one
    // encoder takes them all where their limits set it up alike (an IDR
    // picture forced at each, the packets copied between written as its
    // own come), else each has one of its own.
    void copyStretch(size_t stretch, const std::function<void()> &copied);
    void startEncoding(size_t stretch);
    // After finish(): empty when the file decodes whole around its joins,
    // else why not (smart/splice_check).
    std::string check() const;

private:
    void tune(AVCodecContext &encoder, AVDictionary **options) override;
    void describe(AVStream &stream, const AVCodecContext *encoder) override;
    void encoded(AVPacket &packet, const AVCodecContext &encoder) override;
    std::unique_ptr<SoundTrack> soundTrack(AVFormatContext &format, const AVCodec &codec, AudioMix &mix,
                                           const std::string &path) override;

    SpliceLimits limitsOf(size_t stretch) const;
    bool encodersAlike() const;
    void planDescription();
    void planOutOfBand();
    void describeOutOfBand(AVStream &stream, const AVCodecContext *encoder);
    void describeInBand(AVStream &stream);
    std::vector<uint8_t> setsOfEncoderFor(size_t stretch, const AVCodecContext &like) const;
    void tagRotation(AVStream &stream) const;
    void writeCopied(size_t stretch, const std::function<void()> &copied);
    void checkRising(const AVPacket &packet);
    void writePendingCopies(size_t before);

    std::string path_;
    const ContainerProfile &container_;
    const Splice &splice_;
    const SoundSplice *soundSplice_;
    EncoderChoice choice_;
    EncoderSettings settings_;
    FrameRate fps_;
    ParameterSets described_;  // the stream's description
    // Every parameter set in the description and none in the stream
    // ('avc1'), where they can be told apart: each encoded stretch's id
    // for its sets, and the sets of the encoders not yet open, described
    // before they are (by an encoder opened alike for them).
    std::optional<OutOfBandSets> outOfBand_;
    std::map<size_t, unsigned> setIds_;
    std::map<size_t, std::vector<uint8_t>> setsOfEncoders_;
    std::map<size_t, EncoderSets> encoderSets_;  // each encoder's, by its stretch (one when shared)
    std::map<size_t, EncoderSets> copiedApart_;  // copied stretches' sets given other ids
    int lowered_ = 0;          // how far every stretch's decode times are lowered
    size_t encoding_ = 0;      // the stretch the encoder is open for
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
    bool anyWritten_ = false;
    std::int64_t lastDts_ = 0;  // the last packet's, copied or encoded
    std::unique_ptr<VideoWriter> video_;  // last: opened once the above is set up
};

#endif
