#include "output/video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <algorithm>
#include <vector>

#include "output/encoder_frames.h"
#include "output/smart_splice.h"
#include "output/splice_check.h"
#include "output/spliced_sound.h"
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
    : path_(std::move(path)), size_(size), container_(&container), splice_(settings.splice), fps_(settings.fps),
      progress_(settings.progress)
{
    const EncoderChoice choice = chooseEncoder(container, settings.encoder, path_);
    const bool palette = choice.codec->id == AV_CODEC_ID_GIF;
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
    if (splice_)
        planDescription();
    openEncoder(choice, settings, budget);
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

void VideoWriter::openEncoder(const EncoderChoice &choice, const VideoSettings &settings, MemoryBudget &budget)
{
    const AVCodec *codec = choice.codec;
    const EncoderProfile &profile = *choice.profile;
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
    // The encoded stretch holds back and keeps for reference at least as
    // many frames as clip 0's packets before it and no more than clip 1's
    // after it: a decoder that takes a smaller frame buffer at an IDR
    // picture drops the frames still waiting. Its profile and level are
    // within the description's.
    if (splice_) {
        const SpliceLimits limits{splice_->delay0, splice_->clip1Copied() ? splice_->delay1 : -1,
                                  splice_->references0, splice_->references1, described_.profile(),
                                  described_.level()};
        limitSplicedStretch(profile, *encoder_, &options, settings.encoder, limits);
    }
    // Look-ahead holds frames: lowered with the threads where the memory
    // budget asks, else left as the encoder's preset has it.
    const int lookahead = defaultLookahead(profile, settings.encoder);
    const int ownThreads = profile.ownThreads && settings.ownThreads ? settings.threads * 3 / 2 : 0;
    const EncoderFit fit = budget.fitEncoder(path_, profile.encoder, profile.cost, encoded_,
                                             frames_.palette ? 1 : settings.threads, lookahead, ownThreads);
    encoder_->thread_count = fit.threads;
    if (profile.lookaheadOption && fit.lookahead < lookahead)
        av_dict_set(&options, profile.lookaheadOption, std::to_string(fit.lookahead).c_str(), 0);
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
        audio_ = std::make_unique<SplicedSound>(*format_, *sound, mix, *splice, path_);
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
    // any, and the encoded stretch is held within both.
    ParameterSets stretches[2];
    int count = 0;
    if (splice_->copied0 > 0)
        stretches[count++] = splice_->reader0->setsAt(0, splice_->packets0);
    if (splice_->from1 < splice_->packets1.frames.size())
        stretches[count++] = splice_->reader1->setsAt(splice_->from1, splice_->packets1);
    int chosen = 0, level = 0;
    for (int i = 0; i < count; ++i) {
        level = std::max(level, stretches[i].level());
        if (stretches[i].profileRank() > stretches[chosen].profileRank())
            chosen = i;
    }
    stretches[chosen].raiseLevel(level);
    described_ = stretches[chosen];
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
    const int held = std::max({splice_->delay0, encoder_->has_b_frames, splice_->delay1});
    for (int &lowered : lowered_)
        lowered = held;  // the stretch's decode time is its position minus this
}

void VideoWriter::copyClip0(const std::function<void()> &copied)
{
    std::int64_t n = 0;
    splice_->reader0->copy(0, splice_->copied0, splice_->packets0, [&](AVPacket &packet, std::int64_t frame) {
        packet.pts = frame;
        packet.dts = n++ - lowered_[0];
        writePacket(packet);
        copied();
    });
}

void VideoWriter::startEncoding()
{
    nextPts_ = splice_->encodedFrom;
}

void VideoWriter::copyClip1(const std::function<void()> &copied)
{
    int r = avcodec_send_frame(encoder_.get(), nullptr);
    if (r < 0)
        fail("cannot encode", r);
    drain(true);
    encoderFlushed_ = true;
    std::int64_t n = splice_->encodedTo;
    splice_->reader1->copy(splice_->from1, splice_->packets1.frames.size(), splice_->packets1,
                           [&](AVPacket &packet, std::int64_t frame) {
                               packet.pts = splice_->offset1 + frame;
                               packet.dts = n++ - lowered_[2];
                               writePacket(packet);
                               copied();
                           });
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
    frame.pts = nextPts_++;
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
        if (splice_)
            packet_->dts -= lowered_[1] - encoder_->has_b_frames;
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
    // one decoder on one thread holds at most 17 frames (26 bytes a
    // pixel), less than x264 alone was counted for.
    if (splice_)
        encoder_.reset();
}

std::string VideoWriter::checkSplice() const
{
    // The containers that name the codec in sample entries keep decode times
    // in their sample tables.
    return ::checkSplice(file_->temporaryPath(), path_, *splice_, fps_, container_->sampleEntryTags);
}
