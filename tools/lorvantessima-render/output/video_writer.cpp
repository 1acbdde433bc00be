#include "output/video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <algorithm>
#include <vector>

#include "output/encoder_frames.h"
#include "smart/clip_packets.h"
#include "smart/splice_check.h"
#include "smart/sound_writer.h"
#include "support/interruption.h"
#include "support/library_messages.h"
#include "support/progress.h"
#include "support/render_error.h"
#include "support/warning.h"

void VideoWriter::fail(const std::string &what, int error) const
{
    throw RenderError(path_, error < 0 ? what + ": " + ffmpegReason(error) : what);
}

VideoWriter::VideoWriter(std::string path, const ContainerProfile &container, Size size,
                         const VideoSettings &settings, MemoryBudget &budget, OutputSet &outputs)
    : path_(std::move(path)), size_(size), container_(&container),
      choice_(chooseEncoder(container, settings.encoder, path_)), settings_(settings), splice_(settings.splice),
      fps_(settings.fps), progress_(settings.progress)
{
    const bool palette = choice_.codec->id == AV_CODEC_ID_GIF;
    // A splice of turned clips is stored as they are: its pictures are
    // turned back (the rest of a full turn) for the encoder.
    const int turns = splice_ ? splice_->quarterTurns : 0;
    const Size stored = turns % 2 ? Size{size_.height, size_.width} : size_;
    encoded_ = palette ? stored : Size{stored.width & ~1, stored.height & ~1};
    if (encoded_.width < 2 || encoded_.height < 2)
        fail("needs frames of at least 2x2 pixels", 0);
    // A GIF's own palette takes the frames' RGB bytes as they are.
    const bool ownPalette = palette && !settings.quickGif;
    const int pixels = !palette ? AV_PIX_FMT_YUV420P : ownPalette ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_RGB8;
    frames_ = EncoderFormat{size_, encoded_, pixels, settings.colour, palette, (4 - turns) % 4};

    openContainer(container, outputs);
    if (splice_) {
        planDescription();
        // The encoder opened first is the first encoded stretch's.
        while (encoding_ + 1 < splice_->stretches.size() && splice_->stretches[encoding_].copied())
            ++encoding_;
    }
    fitEncoder(budget);
    if (splice_)
        shared_ = encodersAlike();
    openEncoder();
    addVideoStream();
    if (settings.audio)
        addSound(*settings.audio, settings.soundSplice);
    writeHeader();
    if (ownPalette) {
        const std::string &temporary = file_->temporaryPath();
        gif_ = std::make_unique<PaletteGif>(size_, temporary.substr(0, temporary.find_last_of('/') + 1), path_,
                                            budget);
    }
    EncoderFrames check(frames_, path_);  // a conversion that cannot be set up fails before any work
}

VideoWriter::~VideoWriter()
{
    // The GIF muxer holds the last packet until its trailer, and frees it
    // only there: written into the doomed temporary file on the way out.
    if (headerWritten_ && !finished_ && encoder_->codec_id == AV_CODEC_ID_GIF)
        av_write_trailer(format_.get());
}

void VideoWriter::openContainer(const ContainerProfile &container, OutputSet &outputs)
{
    file_ = &outputs.create(path_);  // an unwritable folder fails here
    file_->close();
    AVFormatContext *format = nullptr;
    const int r = avformat_alloc_output_context2(&format, nullptr, container.format, nullptr);
    format_.reset(format);
    if (r < 0 || !format_)
        fail("cannot set up the container", r);
    packet_.reset(av_packet_alloc());
    stream_ = avformat_new_stream(format_.get(), nullptr);
    if (!packet_ || !stream_)
        fail("out of memory", 0);
}

// Look-ahead holds frames: lowered with the threads where the memory budget
// asks, else left as the encoder's preset has it. Fitted once: each
// encoded stretch's encoder is opened after the one before is closed.
void VideoWriter::fitEncoder(MemoryBudget &budget)
{
    const EncoderProfile &profile = *choice_.profile;
    const int lookahead = defaultLookahead(profile, settings_.encoder);
    const int ownThreads = profile.ownThreads && settings_.ownThreads ? settings_.threads * 3 / 2 : 0;
    fit_ = budget.fitEncoder(path_, profile.encoder, profile.cost, encoded_, frames_.palette ? 1 : settings_.threads,
                             lookahead, ownThreads);
}

// The encoded stretch holds back and keeps for reference at least as many
// frames as the copied stretch before it and no more than the one after
// it: a decoder that takes a smaller frame buffer at an IDR picture drops
// the frames still waiting. Its profile and level are within the
// description's.
SpliceLimits VideoWriter::limitsOf(size_t stretch) const
{
    SpliceLimits limits{0, -1, 0, 0, described_.profile(), described_.level()};
    const std::vector<SpliceStretch> &stretches = splice_->stretches;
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

void VideoWriter::openEncoder()
{
    const VideoSettings &settings = settings_;
    const AVCodec *codec = choice_.codec;
    const EncoderProfile &profile = *choice_.profile;
    encoder_.reset(avcodec_alloc_context3(codec));
    if (!encoder_)
        fail("out of memory", 0);
    encoder_->width = encoded_.width;
    encoder_->height = encoded_.height;
    encoder_->pix_fmt = frames_.pixels == AV_PIX_FMT_RGB24 ? AV_PIX_FMT_PAL8 : static_cast<AVPixelFormat>(frames_.pixels);
    // One tick a frame, exactly: 30000/1001 stays that, with no drift.
    encoder_->time_base = AVRational{fps_.den, fps_.num};
    encoder_->framerate = AVRational{fps_.num, fps_.den};
    encoder_->sample_aspect_ratio = AVRational{1, 1};
    const Colour &colour = settings.colour;
    if (!frames_.palette) {
        encoder_->color_range = colour.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        encoder_->colorspace = colour.matrix;
        encoder_->color_primaries = colour.primaries;
        encoder_->color_trc = colour.transfer;
    }
    if (codec->id == AV_CODEC_ID_HEVC && container_->sampleEntryTags)
        encoder_->codec_tag = MKTAG('h', 'v', 'c', '1');
    // A splice carries every stretch's parameter sets in the stream.
    if ((format_->oformat->flags & AVFMT_GLOBALHEADER) && !splice_)
        encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary *options = encoderOptions(profile, *encoder_, settings.encoder);
    if (splice_)
        limitSplicedStretch(profile, *encoder_, &options, settings.encoder, limitsOf(encoding_));
    if (shared_)
        av_dict_set(&options, "forced-idr", "1", 0);  // each stretch's first frame an IDR picture
    encoder_->thread_count = fit_.threads;
    if (profile.lookaheadOption && fit_.lookahead < defaultLookahead(profile, settings.encoder))
        av_dict_set(&options, profile.lookaheadOption, std::to_string(fit_.lookahead).c_str(), 0);
    int r = 0;
    {
        const LibraryOutputMuted muted;
        r = avcodec_open2(encoder_.get(), codec, &options);
    }
    av_dict_free(&options);
    if (r < 0)
        fail(std::string("cannot open the ") + codec->name + " encoder", r);
}

void VideoWriter::addVideoStream()
{
    const int r = avcodec_parameters_from_context(stream_->codecpar, encoder_.get());
    if (r < 0)
        fail("cannot set up the video stream", r);
    stream_->time_base = encoder_->time_base;
    stream_->avg_frame_rate = encoder_->framerate;
    if (splice_)
        describeSplice();
    if (splice_ && splice_->quarterTurns != 0)
        tagRotation(splice_->quarterTurns);
}

void VideoWriter::tagRotation(int quarterTurns)
{
    // The clips' tag: players turn the stored frames `quarterTurns`
    // clockwise to show them (FFmpeg sets a matrix by its clockwise angle
    // and reads one back counter-clockwise).
    uint8_t *matrix = av_stream_new_side_data(stream_, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t));
    if (!matrix)
        fail("out of memory", 0);
    av_display_rotation_set(reinterpret_cast<int32_t *>(matrix), 90.0 * quarterTurns);
}

void VideoWriter::addSound(AudioMix &mix, const SoundSplice *splice)
{
    if (!container_->audio)
        return;
    if (const AVCodec *sound = avcodec_find_encoder_by_name(container_->audio); sound && splice)
        audio_ = std::make_unique<SoundSpliceWriter>(*format_, *sound, mix, *splice, path_);
    else if (sound)
        audio_ = std::make_unique<AudioTrack>(*format_, *sound, mix, path_);
    else
        warning(path_, std::string("has no sound: this build of FFmpeg lacks the ") + container_->audio + " encoder");
}

void VideoWriter::writeHeader()
{
    // The muxer reopens the file by its URL to move the index to the front.
    const std::string url = "file:" + file_->temporaryPath();
    av_freep(&format_->url);
    format_->url = av_strdup(url.c_str());
    format_->interrupt_callback = AVIOInterruptCB{interruptRequested, nullptr};
    int r = format_->url
                ? avio_open2(&format_->pb, url.c_str(), AVIO_FLAG_WRITE, &format_->interrupt_callback, nullptr)
                : AVERROR(ENOMEM);
    if (r < 0)
        fail("cannot write", r);
    AVDictionary *muxing = nullptr;
    if (container_->faststart)
        av_dict_set(&muxing, "movflags", "+faststart", 0);  // playable while it downloads
    r = avformat_write_header(format_.get(), &muxing);
    av_dict_free(&muxing);
    if (r < 0)
        fail("cannot write", r);
    headerWritten_ = true;
}

void VideoWriter::planDescription()
{
    // The copied stretches' parameter sets where each starts; the one of
    // the highest profile describes the stream, at the highest level of
    // any, and every encoded stretch is held within them.
    const SpliceStretch *chosen = nullptr;
    int level = 0;
    for (const SpliceStretch &s : splice_->stretches) {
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

void VideoWriter::describeSplice()
{
    // The stream is described by the parameter sets of the copied stretch
    // of the highest profile, at the highest level (in Annex B form, so
    // that the muxer takes every packet in that form); each stretch's own
    // come in the stream. MP4 and QuickTime call that 'avc3' ('hev1').
    const std::vector<uint8_t> sets = described_.annexB();
    AVCodecParameters *par = stream_->codecpar;
    av_freep(&par->extradata);
    par->extradata_size = 0;
    par->extradata = static_cast<uint8_t *>(av_mallocz(sets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata)
        fail("out of memory", 0);
    std::copy(sets.begin(), sets.end(), par->extradata);
    par->extradata_size = static_cast<int>(sets.size());
    par->profile = described_.profile();
    par->level = described_.level();
    if (container_->sampleEntryTags)
        par->codec_tag = described_.codec()->inBandSampleEntry();
    // Decode times rise one frame a packet across the joins: every
    // stretch's are lowered by the most any stretch holds back, so that each
    // packet is decoded before it is shown and none jumps at a join.
    // The encoders not yet open hold back what their limits let them.
    lowered_ = 0;
    for (size_t k = 0; k < splice_->stretches.size(); ++k) {
        const SpliceStretch &s = splice_->stretches[k];
        const int held = s.copied()     ? s.delay
                         : k == encoding_ ? encoder_->has_b_frames
                                          : splicedReordering(*choice_.profile, settings_.encoder, limitsOf(k));
        lowered_ = std::max(lowered_, held);  // a stretch's decode time is its position minus this
    }
}

// The encoder's last packets, before what follows its stretch.
void VideoWriter::flushEncoder()
{
    if (encoderFlushed_)
        return;
    const int r = avcodec_send_frame(encoder_.get(), nullptr);
    if (r < 0)
        fail("cannot encode", r);
    drain(true);
    encoderFlushed_ = true;
}

void VideoWriter::copyStretch(size_t stretch, const std::function<void()> &copied)
{
    if (shared_ && !runs_.empty()) {
        // The encoder still holds frames of the stretch before: the packets
        // are copied when its first packet after them comes (drain).
        pendingCopies_.push_back(stretch);
        const SpliceStretch &s = splice_->stretches.at(stretch);
        for (std::int64_t i = s.from; i < s.to; ++i)
            copied();
        return;
    }
    if (stretch > encoding_)
        flushEncoder();
    writeCopied(stretch, copied);
}

void VideoWriter::writeCopied(size_t stretch, const std::function<void()> &copied)
{
    const SpliceStretch &s = splice_->stretches.at(stretch);
    ClipPacketReader reader(s.file);
    std::int64_t n = s.from;
    reader.copy(s.first, s.last, *s.packets, [&](AVPacket &packet, std::int64_t frame) {
        packet.pts = s.offset + frame;
        packet.dts = n++ - lowered_;
        writePacket(packet);
        copied();
    });
}

void VideoWriter::writePendingCopies(size_t before)
{
    while (!pendingCopies_.empty() && pendingCopies_.front() < before) {
        writeCopied(pendingCopies_.front(), [] { stopIfInterrupted(); });
        pendingCopies_.erase(pendingCopies_.begin());
    }
}

// One encoder may take every encoded stretch, an IDR picture forced at
// the start of each, where each stretch's limits would set it up alike:
// it is not flushed and opened again at each, and its threads keep busy
// while the packets between are copied.
bool VideoWriter::encodersAlike() const
{
    std::string first;
    size_t encoded = 0;
    for (size_t k = 0; k < splice_->stretches.size(); ++k) {
        if (splice_->stretches[k].copied())
            continue;
        CodecContextPtr context(avcodec_alloc_context3(choice_.codec));
        if (!context)
            fail("out of memory", 0);
        AVDictionary *options = encoderOptions(*choice_.profile, *context, settings_.encoder);
        limitSplicedStretch(*choice_.profile, *context, &options, settings_.encoder, limitsOf(k));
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

void VideoWriter::startEncoding(size_t stretch)
{
    if (shared_) {
        forceIdr_ = !runs_.empty();
        runs_.push_back(EncodedRun{encoderPts_, stretch});
        encoding_ = stretch;
        return;
    }
    if (stretch != encoding_) {
        flushEncoder();
        encoder_.reset();
        encoding_ = stretch;
        openEncoder();
        encoderFlushed_ = false;
        if (encoder_->has_b_frames > lowered_)
            throw SpliceRejected("an encoded stretch holds back more frames than its decode times allow");
    }
    nextPts_ = splice_->stretches.at(stretch).from;
}

std::unique_ptr<FramePreparer> VideoWriter::preparer() const
{
    return std::make_unique<EncoderFrames>(frames_, path_);
}

void VideoWriter::write(RenderedFrame frame)
{
    if (gif_)
        gif_->add(*frame.video);
    else
        encode(*frame.video);
}

void VideoWriter::encode(AVFrame &frame)
{
    if (shared_) {
        // The encoder's own clock runs on without the copied stretches.
        frame.pts = encoderPts_++;
        frame.pict_type = forceIdr_ ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        forceIdr_ = false;
    } else {
        frame.pts = nextPts_++;
    }
    int r = 0;
    {
        const LibraryOutputMuted muted;
        r = avcodec_send_frame(encoder_.get(), &frame);
    }
    if (r < 0)
        fail("cannot encode", r);
    drain(false);
}

void VideoWriter::drain(bool flushing)
{
    for (;;) {
        int r = avcodec_receive_packet(encoder_.get(), packet_.get());
        if (r == AVERROR(EAGAIN) && !flushing)
            return;
        if (r == AVERROR_EOF)
            return;
        if (r < 0)
            fail("cannot encode", r);
        if (shared_) {
            // Back on the output's clock: the stretch the packet is of, and
            // the copied stretches before it first.
            auto run = std::upper_bound(runs_.begin(), runs_.end(), packet_->pts,
                                        [](std::int64_t pts, const EncodedRun &r) { return pts < r.encoderFrom; });
            if (run == runs_.begin())
                fail("cannot encode: a packet of no stretch", 0);
            --run;
            writePendingCopies(run->stretch);
            const std::int64_t shift = splice_->stretches[run->stretch].from - run->encoderFrom;
            packet_->pts += shift;
            packet_->dts += shift;
        }
        if (splice_)
            packet_->dts -= lowered_ - encoder_->has_b_frames;
        writePacket(*packet_);
    }
}

void VideoWriter::writePacket(AVPacket &packet)
{
    const int64_t end = packet.pts + 1;
    packet.duration = 1;  // one frame: else the last frame of an MP4 lasts no time and is lost
    av_packet_rescale_ts(&packet, encoder_->time_base, stream_->time_base);
    packet.stream_index = stream_->index;
    const int r = av_interleaved_write_frame(format_.get(), &packet);  // takes the packet's data
    if (r < 0)
        fail("cannot write", r);
    // The sound up to the end of the pictures written, copied or encoded.
    if (audio_)
        audio_->writeUntil(fps_.timeOf(end));
}

void VideoWriter::finish()
{
    if (gif_) {
        // Every frame again, after the render's own progress line.
        Progress progress(path_ + ", in its palette", gif_->frames(), progress_);
        gif_->replay([&](AVFrame &frame) {
            encode(frame);
            progress.frameDone();
        });
    }
    int r = 0;
    if (!encoderFlushed_) {
        r = avcodec_send_frame(encoder_.get(), nullptr);
        if (r < 0)
            fail("cannot encode", r);
        drain(true);
    }
    if (shared_)
        writePendingCopies(splice_->stretches.size());
    finished_ = true;  // the trailer frees what the muxer holds, whatever it returns
    if (audio_)
        audio_->finish();
    r = av_write_trailer(format_.get());
    if (r < 0)
        fail("cannot write", r);
    r = avio_closep(&format_->pb);
    if (r < 0)
        fail("cannot write", r);
    // The check after a splice decodes in the memory the encoder leaves:
    // one decoder on up to 8 threads holds at most 17 frames and one a
    // thread (38 bytes a pixel), less than x264 alone was counted for.
    if (splice_)
        encoder_.reset();
}

std::string VideoWriter::checkSplice() const
{
    // The containers that name the codec in sample entries keep decode times
    // in their sample tables.
    return ::checkSplice(file_->temporaryPath(), path_, *splice_, fps_, container_->sampleEntryTags,
                         std::min(fit_.threads, 8));
}
