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

namespace {

// Pictures stored turned are turned back (the rest of a full turn) for the
// encoder; 4:2:0 needs even sides.
Size encodedSize(Size size, int storedTurns, bool palette)
{
    const Size stored = storedTurns % 2 ? Size{size.height, size.width} : size;
    return palette ? stored : Size{stored.width & ~1, stored.height & ~1};
}

// What the encoder asks of the memory budget before anything is lowered.
struct EncoderAsk {
    int threads, lookahead, ownThreads;
};

EncoderAsk askOf(const EncoderProfile &profile, const VideoSettings &settings, bool palette)
{
    EncoderAsk ask{palette ? 1 : settings.threads, defaultLookahead(profile, settings.encoder),
                   profile.ownThreads && settings.ownThreads ? settings.threads * 3 / 2 : 0};
    if (settings.encoderFrames > 0) {
        // x264's own choice of threads is the most a stretch runs.
        const StretchSizing sizing =
            stretchSizing(settings.encoderFrames, std::max(ask.threads, ask.ownThreads), ask.lookahead);
        ask = {sizing.threads, sizing.lookahead, 0};
    }
    return ask;
}

}  // namespace

uint64_t VideoWriter::encoderAsk(const ContainerProfile &container, Size size, const VideoSettings &settings,
                                 const std::string &path)
{
    const EncoderChoice choice = chooseEncoder(container, settings.encoder, path);
    const bool palette = choice.codec->id == AV_CODEC_ID_GIF;
    const EncoderAsk ask = askOf(*choice.profile, settings, palette);
    return encoderBytes(choice.profile->cost, encodedSize(size, settings.storedTurns, palette),
                        std::max(ask.threads, ask.ownThreads), ask.lookahead);
}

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
    const int turns = settings.storedTurns;
    encoded_ = encodedSize(size_, turns, palette);
    if (encoded_.width < 2 || encoded_.height < 2)
        fail("needs frames of at least 2x2 pixels", 0);
    // A GIF's own palette takes the frames' RGB bytes as they are.
    const bool ownPalette = palette && !settings.quickGif;
    const int pixels = !palette ? AV_PIX_FMT_YUV420P : ownPalette ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_RGB8;
    frames_ = EncoderFormat{size_, encoded_, pixels, settings.colour, palette, (4 - turns) % 4};

    openContainer(container, outputs);
    fitEncoder(budget);
    if (!settings.copiedOnly)
        openEncoder();
    addVideoStream();
    try {
        if (settings.audio)
            addSound(*settings.audio);
        writeHeader();
        if (ownPalette) {
            const std::string &temporary = file_->temporaryPath();
            gif_ = std::make_unique<PaletteGif>(size_, temporary.substr(0, temporary.find_last_of('/') + 1),
                                                path_, budget);
        }
        EncoderFrames check(frames_, path_);  // a conversion that cannot be set up fails before any work
    } catch (...) {
        // No destructor runs for a writer that was never made: the job's
        // stage lets its track go here.
        if (soundStage_)
            soundStage_->detach();
        throw;
    }
}

VideoWriter::~VideoWriter()
{
    // The stage's thread stops before the track it takes steps of goes.
    if (soundStage_)
        soundStage_->detach();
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
    muxer_ = std::make_unique<PacketInterleaver>(*format_, path_);
}

// Threads and look-ahead hold frames: lowered where the memory budget
// asks (threads first), else left as the encoder's preset has it; with
// --verbose a line says what was lowered. Fitted once: each encoded
// stretch's encoder is opened after the one before is closed.
void VideoWriter::fitEncoder(MemoryBudget &budget)
{
    const EncoderProfile &profile = *choice_.profile;
    const EncoderAsk ask = askOf(profile, settings_, frames_.palette);
    const int threads = ask.threads, lookahead = ask.lookahead, ownThreads = ask.ownThreads;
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
    encoder_->time_base = timeBase();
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
    if (encoder_) {
        const int r = avcodec_parameters_from_context(stream_->codecpar, encoder_.get());
        if (r < 0)
            fail("cannot set up the video stream", r);
    } else {
        describeWithoutEncoder();
    }
    stream_->time_base = timeBase();
    stream_->avg_frame_rate = AVRational{fps_.num, fps_.den};
    if (settings_.hooks)
        settings_.hooks->describe(*stream_, encoder_.get());
}

// What the encoder would have put in the stream's parameters that the
// muxer writes, for packets that all come as they are.
void VideoWriter::describeWithoutEncoder()
{
    AVCodecParameters &par = *stream_->codecpar;
    par.codec_type = AVMEDIA_TYPE_VIDEO;
    par.codec_id = choice_.codec->id;
    par.width = encoded_.width;
    par.height = encoded_.height;
    par.format = frames_.pixels;
    par.sample_aspect_ratio = AVRational{1, 1};
    const Colour &colour = settings_.colour;
    par.color_range = colour.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    par.color_space = colour.matrix;
    par.color_primaries = colour.primaries;
    par.color_trc = colour.transfer;
    if (par.codec_id == AV_CODEC_ID_HEVC && container_->sampleEntryTags)
        par.codec_tag = MKTAG('h', 'v', 'c', '1');
}

// One tick a frame, exactly: 30000/1001 stays that, with no drift.
AVRational VideoWriter::timeBase() const
{
    return AVRational{fps_.den, fps_.num};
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
    if (!settings_.soundStage)
        ownStage_ = std::make_unique<SoundStage>();
    soundStage_ = settings_.soundStage ? settings_.soundStage : ownStage_.get();
    soundStage_->attach(*audio_, mix.totalSamples());
    muxer_->soundFrom(soundStage_);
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
    if (encoderFlushed_ || !encoder_)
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
    if (!encoder_)
        fail("cannot encode: it was opened for copied packets alone", 0);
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
    av_packet_rescale_ts(&packet, timeBase(), stream_->time_base);
    packet.stream_index = stream_->index;
    muxer_->writePicture(packet, fps_.timeOf(end));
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
    muxer_->finishSound();
    int r = av_write_trailer(format_.get());
    if (r < 0)
        fail("cannot write", r);
    r = avio_closep(&format_->pb);
    if (r < 0)
        fail("cannot write", r);
    // What comes after (a splice's check, decoding on up to 16 threads)
    // takes the memory the encoder leaves.
    encoder_.reset();
}

const std::string &VideoWriter::temporaryPath() const
{
    return file_->temporaryPath();
}
