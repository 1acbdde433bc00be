#include "smart/splice_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <algorithm>
#include <tuple>

#include "smart/clip_packets.h"
#include "smart/splice_check.h"
#include "smart/sound_writer.h"
#include "support/interruption.h"
#include "support/library_messages.h"
#include "support/render_error.h"
#include "support/warning.h"

SpliceWriter::SpliceWriter(std::string path, const ContainerProfile &container, Size size, VideoSettings settings,
                           const Splice &splice, const SoundSplice *soundSplice, MemoryBudget &budget,
                           OutputSet &outputs)
    : path_(path), container_(container), splice_(splice), soundSplice_(soundSplice),
      choice_(chooseEncoder(container, settings.encoder, path)), settings_(settings.encoder), fps_(settings.fps)
{
    planDescription();
    // The encoder opened first is the first encoded stretch's.
    while (encoding_ + 1 < splice_.stretches.size() && splice_.stretches[encoding_].copied())
        ++encoding_;
    shared_ = encodersAlike();
    planOutOfBand();
    // Turned clips are stored as they are: the encoded pictures are turned
    // back to their shape.
    settings.storedTurns = splice_.quarterTurns;
    settings.hooks = this;
    // The encoder is sized for the frames it is given, not for a whole
    // render's: one encoder takes every encoded stretch, or each its own;
    // none is opened where every stretch is copied (cuts at key frames).
    for (const SpliceStretch &s : splice_.stretches)
        if (!s.copied())
            settings.encoderFrames =
                shared_ ? settings.encoderFrames + (s.to - s.from) : std::max(settings.encoderFrames, s.to - s.from);
    settings.copiedOnly = settings.encoderFrames == 0;
    video_ = std::make_unique<VideoWriter>(std::move(path), container, size, settings, budget, outputs);
}

// The encoded stretch holds back and keeps for reference at least as many
// frames as the copied stretch before it and no more than the one after
// it: a decoder that takes a smaller frame buffer at an IDR picture drops
// the frames still waiting. Its profile and level are within the
// description's.
SpliceLimits SpliceWriter::limitsOf(size_t stretch) const
{
    SpliceLimits limits{0, -1, 0, 0, described_.profile(), described_.level()};
    const std::vector<SpliceStretch> &stretches = splice_.stretches;
    if (stretch > 0 && stretches[stretch - 1].copied()) {
        limits.leastReorder = stretches[stretch - 1].delay;
        limits.leastReferences = stretches[stretch - 1].references;
    }
    if (stretch + 1 < stretches.size() && stretches[stretch + 1].copied()) {
        limits.mostReorder = stretches[stretch + 1].delay;
        limits.mostReferences = stretches[stretch + 1].references;
    }
    return limits;
}

void SpliceWriter::tune(AVCodecContext &encoder, AVDictionary **options)
{
    limitSplicedStretch(*choice_.profile, encoder, options, settings_, limitsOf(encoding_));
    if (outOfBand_) {
        // Its sets go into the description, numbered apart from the clips'
        // (x265's afterwards).
        encoder.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (std::string(choice_.profile->encoder) == "libx264")
            numberX264Sets(options, setIds_.count(encoding_) ? setIds_.at(encoding_) : 0);
    } else {
        // Every stretch's parameter sets travel in the stream.
        encoder.flags &= ~AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (shared_ && described_.codec() && described_.codec()->setKinds() > 0)
        av_dict_set(options, "forced-idr", "1", 0);  // each stretch's first frame an IDR picture
}

void SpliceWriter::planDescription()
{
    // The copied stretches' parameter sets where each starts; the one of
    // the highest profile describes the stream, at the highest level of
    // any, and every encoded stretch is held within them.
    const SpliceStretch *chosen = nullptr;
    int level = 0;
    for (const SpliceStretch &s : splice_.stretches) {
        if (!s.copied())
            continue;
        level = std::max(level, s.sets.level());
        if (!chosen || s.sets.profileRank() > chosen->sets.profileRank())
            chosen = &s;
    }
    if (!chosen)
        return;
    described_ = chosen->sets;
    described_.raiseLevel(level);
}

// Every set in the description, where the copied stretches never give
// two sets one id and the encoder can number its own apart (each encoder
// its own, where the encoded stretches have one each): MP4 and QuickTime
// call that 'avc1', which every player takes. Else the sets travel in the
// stream, as 'avc3', which some refuse.
void SpliceWriter::planOutOfBand()
{
    const NalCodec *codec = described_.codec();
    if (!codec || !codec->outOfBandSampleEntry())
        return;
    std::string why;
    const unsigned idLimit = numberableSetIds(*codec, choice_.profile->encoder);
    if (idLimit == 0) {
        why = "its encoder cannot number its parameter sets";
    } else if ((outOfBand_ = copiedSetsOf(splice_, *codec, why, &copiedApart_))) {
        const std::vector<unsigned> ids = outOfBand_->freeIds(idLimit);
        size_t next = 0;
        for (size_t k = 0; k < splice_.stretches.size(); ++k)
            if (!splice_.stretches[k].copied() && !ids.empty())
                setIds_[k] = ids[shared_ ? 0 : std::min(next++, ids.size() - 1)];
        if (ids.empty() || next > ids.size()) {
            why = "the clips leave too few parameter set ids";
            outOfBand_.reset();
        }
    }
    if (!outOfBand_ && container_.sampleEntryTags) {
        const uint32_t tag = codec->inBandSampleEntry();
        const std::string name{char(tag), char(tag >> 8), char(tag >> 16), char(tag >> 24)};
        warning(path_, "--smart tags the video " + name + ", which some players refuse (" + why + ")");
    }
}

void SpliceWriter::describeOutOfBand(AVStream &stream, const AVCodecContext *encoder)
{
    OutOfBandSets sets = *outOfBand_;
    // A splice of copied stretches alone (cuts at key frames) has no
    // encoder: the clips' sets are all the file has.
    const NalCodec &codec = outOfBand_->codec();
    const std::string encoderName = choice_.profile->encoder;
    if (encoder) {
        const EncoderSets &own =
            encoderSets_
                .try_emplace(encoding_, codec, encoderName, encoder->extradata, encoder->extradata_size,
                             setIds_.count(encoding_) ? setIds_.at(encoding_) : 0)
                .first->second;
        if (!sets.takeExtradata(own.extradata().data(), static_cast<int>(own.extradata().size())))
            throw SpliceRejected("the encoder's parameter sets have the clips' ids");
    }
    // The encoders still to open, one for each later encoded stretch.
    for (const auto &[stretch, id] : setIds_) {
        if (shared_ || stretch == encoding_ || !encoder)
            continue;
        setsOfEncoders_[stretch] = setsOfEncoderFor(stretch, *encoder);
        const std::vector<uint8_t> &raw = setsOfEncoders_[stretch];
        const EncoderSets &own =
            encoderSets_.try_emplace(stretch, codec, encoderName, raw.data(), static_cast<int>(raw.size()), id)
                .first->second;
        if (!sets.takeExtradata(own.extradata().data(), static_cast<int>(own.extradata().size())))
            throw SpliceRejected("the encoders' parameter sets have one id");
    }
    const std::vector<uint8_t> description = sets.description();
    if (description.size() < 4)
        throw SpliceRejected("its parameter sets do not fit a description");
    AVCodecParameters *par = stream.codecpar;
    av_freep(&par->extradata);
    par->extradata_size = 0;
    par->extradata = static_cast<uint8_t *>(av_mallocz(description.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata)
        throw RenderError(path_, "out of memory");
    std::copy(description.begin(), description.end(), par->extradata);
    par->extradata_size = static_cast<int>(description.size());
    std::tie(par->profile, par->level) = codec.describedProfileAndLevel(description);
    if (container_.sampleEntryTags)
        par->codec_tag = described_.codec()->outOfBandSampleEntry();
}

// The parameter sets the encoder of `stretch` will make: one opened as
// `like` (the first encoded stretch's) is, within that stretch's limits.
std::vector<uint8_t> SpliceWriter::setsOfEncoderFor(size_t stretch, const AVCodecContext &like) const
{
    CodecContextPtr context(avcodec_alloc_context3(choice_.codec));
    if (!context)
        throw RenderError(path_, "out of memory");
    AVCodecContext &c = *context;
    c.width = like.width;
    c.height = like.height;
    c.pix_fmt = like.pix_fmt;
    c.time_base = like.time_base;
    c.framerate = like.framerate;
    c.sample_aspect_ratio = like.sample_aspect_ratio;
    c.color_range = like.color_range;
    c.colorspace = like.colorspace;
    c.color_primaries = like.color_primaries;
    c.color_trc = like.color_trc;
    c.thread_count = like.thread_count;
    AVDictionary *options = encoderOptions(*choice_.profile, c, settings_);
    limitSplicedStretch(*choice_.profile, c, &options, settings_, limitsOf(stretch));
    c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (std::string(choice_.profile->encoder) == "libx264")
        numberX264Sets(&options, setIds_.at(stretch));
    int r = 0;
    {
        const LibraryOutputMuted muted;
        r = avcodec_open2(&c, choice_.codec, &options);
    }
    av_dict_free(&options);
    if (r < 0 || !c.extradata)
        throw SpliceRejected("an encoded stretch's encoder cannot be opened");
    return std::vector<uint8_t>(c.extradata, c.extradata + c.extradata_size);
}

void SpliceWriter::describe(AVStream &stream, const AVCodecContext *encoder)
{
    if (outOfBand_)
        describeOutOfBand(stream, encoder);
    else
        describeInBand(stream);
    // Decode times rise one frame a packet across the joins: every
    // stretch's are lowered by the most any stretch holds back, so that each
    // packet is decoded before it is shown and none jumps at a join.
    // The encoders not yet open hold back what their limits let them.
    lowered_ = 0;
    for (size_t k = 0; k < splice_.stretches.size(); ++k) {
        const SpliceStretch &s = splice_.stretches[k];
        const int held = s.copied()       ? s.delay
                         : k == encoding_ && encoder ? encoder->has_b_frames
                                          : splicedReordering(*choice_.profile, settings_, limitsOf(k));
        lowered_ = std::max(lowered_, held);  // a stretch's decode time is its position minus this
    }
    if (splice_.quarterTurns != 0)
        tagRotation(stream);
}

void SpliceWriter::describeInBand(AVStream &stream)
{
    if (described_.codec() && described_.codec()->setKinds() == 0)
        return;  // VP9: no sets to describe, the encoder's own description stands
    // The stream is described by the parameter sets of the copied stretch
    // of the highest profile, at the highest level (in Annex B form, so
    // that the muxer takes every packet in that form); each stretch's own
    // come in the stream. MP4 and QuickTime call that 'avc3' ('hev1').
    const std::vector<uint8_t> sets = described_.annexB();
    AVCodecParameters *par = stream.codecpar;
    av_freep(&par->extradata);
    par->extradata_size = 0;
    par->extradata = static_cast<uint8_t *>(av_mallocz(sets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata)
        throw RenderError(path_, "out of memory");
    std::copy(sets.begin(), sets.end(), par->extradata);
    par->extradata_size = static_cast<int>(sets.size());
    par->profile = described_.profile();
    par->level = described_.level();
    if (container_.sampleEntryTags)
        par->codec_tag = described_.codec()->inBandSampleEntry();
}

void SpliceWriter::tagRotation(AVStream &stream) const
{
    // The clips' tag: players turn the stored frames `quarterTurns`
    // clockwise to show them (FFmpeg sets a matrix by its clockwise angle
    // and reads one back counter-clockwise).
    uint8_t *matrix = av_stream_new_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t));
    if (!matrix)
        throw RenderError(path_, "out of memory");
    av_display_rotation_set(reinterpret_cast<int32_t *>(matrix), 90.0 * splice_.quarterTurns);
}

std::unique_ptr<SoundTrack> SpliceWriter::soundTrack(AVFormatContext &format, const AVCodec &codec, AudioMix &mix,
                                                     const std::string &path)
{
    if (!soundSplice_)
        return nullptr;
    return std::make_unique<SoundSpliceWriter>(format, codec, mix, *soundSplice_, path);
}

void SpliceWriter::encoded(AVPacket &packet, const AVCodecContext &encoder)
{
    if (shared_) {
        // Back on the output's clock: the stretch the packet is of, and
        // the copied stretches before it first.
        auto run = std::upper_bound(runs_.begin(), runs_.end(), packet.pts,
                                    [](std::int64_t pts, const EncodedRun &r) { return pts < r.encoderFrom; });
        if (run == runs_.begin())
            throw RenderError(path_, "cannot encode: a packet of no stretch");
        --run;
        writePendingCopies(run->stretch);
        const std::int64_t shift = splice_.stretches[run->stretch].from - run->encoderFrom;
        packet.pts += shift;
        packet.dts += shift;
    }
    packet.dts -= lowered_ - encoder.has_b_frames;
    checkRising(packet);
    if (outOfBand_) {
        if (!encoderSets_.empty())
            (shared_ ? encoderSets_.begin()->second : encoderSets_.at(encoding_)).renumber(packet);
        withoutSetsInBand(packet, outOfBand_->codec());
    }
}

// Where an encoder holds back otherwise than its limits let the decode
// times be lowered (x264 lossless, --crf 0, is one), a join's decode times
// would fall, which no container takes: the splice is given up for a
// render in full.
void SpliceWriter::checkRising(const AVPacket &packet)
{
    if (anyWritten_ && packet.dts <= lastDts_)
        throw SpliceRejected("its decode times fall at a join");
    anyWritten_ = true;
    lastDts_ = packet.dts;
}

void SpliceWriter::copyStretch(size_t stretch, const std::function<void()> &copied)
{
    if (shared_ && !runs_.empty()) {
        // The encoder still holds frames of the stretch before: the packets
        // are copied when its first packet after them comes (encoded).
        pendingCopies_.push_back(stretch);
        const SpliceStretch &s = splice_.stretches.at(stretch);
        for (std::int64_t i = s.from; i < s.to; ++i)
            copied();
        return;
    }
    if (stretch > encoding_)
        video_->flushEncoder();
    writeCopied(stretch, copied);
}

void SpliceWriter::writeCopied(size_t stretch, const std::function<void()> &copied)
{
    const SpliceStretch &s = splice_.stretches.at(stretch);
    ClipPacketReader reader(s.file);
    std::int64_t n = s.from;
    reader.copy(s.first, s.last, *s.packets, [&](AVPacket &packet, std::int64_t frame) {
        packet.pts = s.offset + frame;
        packet.dts = n++ - lowered_;
        checkRising(packet);
        if (outOfBand_) {
            if (const auto apart = copiedApart_.find(stretch); apart != copiedApart_.end())
                apart->second.renumber(packet);
            withoutSetsInBand(packet, outOfBand_->codec());
        }
        video_->writePacket(packet);
        copied();
    });
}

void SpliceWriter::writePendingCopies(size_t before)
{
    while (!pendingCopies_.empty() && pendingCopies_.front() < before) {
        const size_t stretch = pendingCopies_.front();
        pendingCopies_.erase(pendingCopies_.begin());
        writeCopied(stretch, [] { stopIfInterrupted(); });
    }
}

// One encoder may take every encoded stretch, an IDR picture forced at
// the start of each, where each stretch's limits would set it up alike:
// it is not flushed and opened again at each, and its threads keep busy
// while the packets between are copied.
bool SpliceWriter::encodersAlike() const
{
    std::string first;
    size_t encoded = 0;
    for (size_t k = 0; k < splice_.stretches.size(); ++k) {
        if (splice_.stretches[k].copied())
            continue;
        CodecContextPtr context(avcodec_alloc_context3(choice_.codec));
        if (!context)
            throw RenderError(path_, "out of memory");
        AVDictionary *options = encoderOptions(*choice_.profile, *context, settings_);
        limitSplicedStretch(*choice_.profile, *context, &options, settings_, limitsOf(k));
        char *text = nullptr;
        const int r = av_dict_get_string(options, &text, '=', ':');
        av_dict_free(&options);
        if (r < 0) {
            av_free(text);
            return false;
        }
        const std::string setup = std::string(text) + " " + std::to_string(context->max_b_frames) + " " +
                                  std::to_string(context->refs) + " " + std::to_string(context->has_b_frames);
        av_free(text);
        if (encoded++ == 0)
            first = setup;
        else if (setup != first)
            return false;
    }
    return encoded > 1;
}

void SpliceWriter::startEncoding(size_t stretch)
{
    if (shared_) {
        forceIdr_ = !runs_.empty();
        runs_.push_back(EncodedRun{encoderPts_, stretch});
        encoding_ = stretch;
        return;
    }
    if (stretch != encoding_) {
        encoding_ = stretch;
        video_->reopenEncoder();
        if (video_->encoder().has_b_frames > lowered_)
            throw SpliceRejected("an encoded stretch holds back more frames than its decode times allow");
        const AVCodecContext &encoder = video_->encoder();
        if (outOfBand_ && (!encoder.extradata || setsOfEncoders_[stretch] !=
                                                     std::vector<uint8_t>(encoder.extradata,
                                                                          encoder.extradata + encoder.extradata_size)))
            throw SpliceRejected("an encoded stretch's parameter sets are not those described");
    }
    video_->setNextPts(splice_.stretches.at(stretch).from);
}

void SpliceWriter::write(RenderedFrame frame)
{
    if (shared_) {
        // The encoder's own clock runs on without the copied stretches.
        video_->setNextPts(encoderPts_++);
        frame.video->pict_type = forceIdr_ ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        forceIdr_ = false;
    }
    video_->write(std::move(frame));
}

void SpliceWriter::finish()
{
    video_->flushEncoder();
    if (shared_)
        writePendingCopies(splice_.stretches.size());
    video_->finish();
}

std::string SpliceWriter::check() const
{
    // The containers that name the codec in sample entries keep decode times
    // in their sample tables. The joins are decoded on the threads the
    // encoder had, whose memory it has given back: a decoder a join where
    // there are many.
    // A copied stretch whose sets were given other ids starts, in the file,
    // with its sets as renumbered.
    Splice written = splice_;
    for (const auto &[k, apart] : copiedApart_) {
        const NalCodec *codec = written.stretches[k].sets.codec();
        if (!codec)
            continue;
        ParameterSets renumbered(*codec);
        renumbered.takeExtradata(apart.extradata().data(), static_cast<int>(apart.extradata().size()));
        written.stretches[k].sets = renumbered;
    }
    return checkSplice(video_->temporaryPath(), video_->name(), written, fps_, container_.sampleEntryTags,
                       std::min(video_->encoderThreads(), 16));
}
