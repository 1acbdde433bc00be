#include "output/video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdio>
#include <vector>

#include "output/encoder_frames.h"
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
      choice_(chooseEncoder(container, settings.encoder, path_)), settings_(settings), fps_(settings.fps),
      progress_(settings.progress)
{
    const bool palette = choice_.codec->id == AV_CODEC_ID_GIF;
    // Pictures stored turned are turned back (the rest of a full turn) for
    // the encoder.
    const int turns = settings.storedTurns;
    const Size stored = turns % 2 ? Size{size_.height, size_.width} : size_;
    encoded_ = palette ? stored : Size{stored.width & ~1, stored.height & ~1};
    if (encoded_.width < 2 || encoded_.height < 2)
        fail("needs frames of at least 2x2 pixels", 0);
    // A GIF's own palette takes the frames' RGB bytes as they are.
    const bool ownPalette = palette && !settings.quickGif;
    const int pixels = !palette ? AV_PIX_FMT_YUV420P : ownPalette ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_RGB8;
    frames_ = EncoderFormat{size_, encoded_, pixels, settings.colour, palette, (4 - turns) % 4};

    openContainer(container, outputs);
    fitEncoder(budget);
    openEncoder();
    addVideoStream();
    if (settings.audio)
        addSound(*settings.audio);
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
    if (headerWritten_ && !finished_ && encoder_ && encoder_->codec_id == AV_CODEC_ID_GIF)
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
    // The same command gives the same file: Matroska's writer would draw
    // its segment and track UIDs at random on every run.
    format_->flags |= AVFMT_FLAG_BITEXACT;
    packet_.reset(av_packet_alloc());
    stream_ = avformat_new_stream(format_.get(), nullptr);
    if (!packet_ || !stream_)
        fail("out of memory", 0);
}

// Threads and look-ahead hold frames: lowered where the memory budget
// asks (threads first), else left as the encoder's preset has it; with
// --verbose a line says what was lowered. Fitted once: each encoded
// stretch's encoder is opened after the one before is closed.
void VideoWriter::fitEncoder(MemoryBudget &budget)
{
    const EncoderProfile &profile = *choice_.profile;
    int lookahead = defaultLookahead(profile, settings_.encoder);
    int threads = frames_.palette ? 1 : settings_.threads;
    int ownThreads = profile.ownThreads && settings_.ownThreads ? settings_.threads * 3 / 2 : 0;
    if (settings_.encoderFrames > 0) {
        // x264's own choice of threads is the most a stretch runs.
        const StretchSizing sizing =
            stretchSizing(settings_.encoderFrames, std::max(threads, ownThreads), lookahead);
        threads = sizing.threads;
        lookahead = sizing.lookahead;
        ownThreads = 0;
    }
    fit_ = budget.fitEncoder(path_, profile.encoder, profile.cost, encoded_, threads, lookahead, ownThreads);
    const std::string lowered =
        loweredText(profile.encoder, EncoderFit{std::max(threads, ownThreads), lookahead}, fit_, budget.total());
    if (!lowered.empty() && libraryMessagesShown())
        std::fprintf(stderr, "lorvantessima-render: %s: %s\n", printable(path_).c_str(), lowered.c_str());
}

bool slowerThanDecoding(const EncoderProfile &profile, const EncoderSettings &settings)
{
    if (profile.qscale > 0 || !profile.maxCrf)
        return false;
    if (!profile.takesPreset)
        return true;
    const std::string preset = settings.preset.empty() ? kDefaultPreset : settings.preset;
    const std::vector<const char *> &names = presetNames();  // fastest first
    const auto at = [&](const std::string &name) {
        return std::find_if(names.begin(), names.end(), [&](const char *n) { return name == n; }) - names.begin();
    };
    return at(preset) >= at(kDefaultPreset);
}

bool VideoWriter::slowerThanDecoding() const
{
    return !frames_.palette && ::slowerThanDecoding(*choice_.profile, settings_.encoder);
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
    if (format_->oformat->flags & AVFMT_GLOBALHEADER)
        encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary *options = encoderOptions(profile, *encoder_, settings.encoder);
    if (settings.hooks)
        settings.hooks->tune(*encoder_, &options);
    encoder_->thread_count = fit_.threads;
    if (profile.lookaheadOption && fit_.lookahead != defaultLookahead(profile, settings.encoder))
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
    if (settings_.hooks)
        settings_.hooks->describe(*stream_, *encoder_);
}

void VideoWriter::addSound(AudioMix &mix)
{
    if (!container_->audio)
        return;
    const AVCodec *sound = avcodec_find_encoder_by_name(container_->audio);
    if (!sound) {
        warning(path_, std::string("has no sound: this build of FFmpeg lacks the ") + container_->audio + " encoder");
        return;
    }
    if (settings_.hooks)
        audio_ = settings_.hooks->soundTrack(*format_, *sound, mix, path_);
    if (!audio_)
        audio_ = std::make_unique<AudioTrack>(*format_, *sound, mix, path_);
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

// The encoder's last packets, before what follows its stretch or the end.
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

void VideoWriter::reopenEncoder()
{
    flushEncoder();
    encoder_.reset();
    openEncoder();
    encoderFlushed_ = false;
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
        if (settings_.hooks)
            settings_.hooks->encoded(*packet_, *encoder_);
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
    flushEncoder();
    finished_ = true;  // the trailer frees what the muxer holds, whatever it returns
    if (audio_)
        audio_->finish();
    int r = av_write_trailer(format_.get());
    if (r < 0)
        fail("cannot write", r);
    r = avio_closep(&format_->pb);
    if (r < 0)
        fail("cannot write", r);
    // What comes after (a splice's check, decoding on up to 8 threads)
    // takes the memory the encoder leaves.
    encoder_.reset();
}

const std::string &VideoWriter::temporaryPath() const
{
    return file_->temporaryPath();
}
