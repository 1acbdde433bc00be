#include "output/video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <strings.h>

#include <algorithm>
#include <cstring>

#include <vector>

#include "output/encoder_choice.h"
#include "output/encoder_frames.h"
#include "support/interruption.h"
#include "support/library_messages.h"
#include "job/memory_budget.h"
#include "output/smart_splice.h"
#include "support/render_error.h"
#include "support/warning.h"

namespace {

// The frames x264 looks ahead at each preset (its rc-lookahead).
int x264Lookahead(const std::string &preset)
{
    static const std::pair<const char *, int> lookaheads[] = {
        {"ultrafast", 0}, {"superfast", 0}, {"veryfast", 10}, {"faster", 20}, {"fast", 30},
        {"medium", 40},   {"slow", 50},     {"slower", 60},   {"veryslow", 60}, {"placebo", 60},
    };
    for (const auto &[name, frames] : lookaheads)
        if (preset == name)
            return frames;
    return 40;  // medium, the default
}

void setOption(AVDictionary **options, const char *key, const char *value)
{
    av_dict_set(options, key, value, 0);
}

}  // namespace

bool isVideoName(const std::string &name)
{
    return containerOf(name) != nullptr;
}

void VideoWriter::fail(const std::string &what, int error) const
{
    throw RenderError(path_, error < 0 ? what + ": " + ffmpegReason(error) : what);
}

VideoWriter::VideoWriter(std::string path, Size size, const VideoSettings &settings, OutputSet &outputs)
    : path_(std::move(path)), size_(size)
{
    open(settings, outputs);
}

VideoWriter::~VideoWriter()
{
    // The GIF muxer holds the last packet until its trailer, and frees it
    // only there: written into the doomed temporary file on the way out.
    if (headerWritten_ && !finished_ && encoder_->codec_id == AV_CODEC_ID_GIF)
        av_write_trailer(format_.get());
}

void VideoWriter::open(const VideoSettings &settings, OutputSet &outputs)
{
    const Container *container = containerOf(path_);
    if (!container)
        fail("is not a video name (.mp4, .mov, .mkv, .webm or .gif)", 0);
    const AVCodec *codec = chooseEncoder(*container, settings.encoder, path_);
    const FrameRate fps = settings.fps;
    fps_ = fps;

    const bool palette = codec->id == AV_CODEC_ID_GIF;
    const AVPixelFormat pixels = palette ? AV_PIX_FMT_RGB8 : AV_PIX_FMT_YUV420P;
    encoded_ = palette ? size_ : Size{size_.width & ~1, size_.height & ~1};
    if (encoded_.width < 2 || encoded_.height < 2)
        fail("needs frames of at least 2x2 pixels", 0);

    file_ = &outputs.create(path_);  // an unwritable folder fails here
    file_->close();

    AVFormatContext *format = nullptr;
    int r = avformat_alloc_output_context2(&format, nullptr, container->format, nullptr);
    format_.reset(format);
    if (r < 0 || !format_)
        fail("cannot set up the container", r);
    encoder_.reset(avcodec_alloc_context3(codec));
    packet_.reset(av_packet_alloc());
    stream_ = avformat_new_stream(format_.get(), nullptr);
    if (!encoder_ || !packet_ || !stream_)
        fail("out of memory", 0);

    encoder_->width = encoded_.width;
    encoder_->height = encoded_.height;
    encoder_->pix_fmt = pixels;
    // One tick a frame, exactly: 30000/1001 stays that, with no drift.
    encoder_->time_base = AVRational{fps.den, fps.num};
    encoder_->framerate = AVRational{fps.num, fps.den};
    encoder_->sample_aspect_ratio = AVRational{1, 1};
    const Colour &colour = settings.colour;
    if (!palette) {
        encoder_->color_range = colour.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        encoder_->colorspace = colour.matrix;
        encoder_->color_primaries = colour.primaries;
        encoder_->color_trc = colour.transfer;
    }
    // Apple's players take H.265 in MP4 and QuickTime only as 'hvc1'.
    if (codec->id == AV_CODEC_ID_HEVC && (std::strcmp(container->format, "mp4") == 0 ||
                                          std::strcmp(container->format, "mov") == 0))
        encoder_->codec_tag = MKTAG('h', 'v', 'c', '1');
    splice_ = settings.splice;
    // A splice carries every stretch's parameter sets in the stream.
    if ((format_->oformat->flags & AVFMT_GLOBALHEADER) && !splice_)
        encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary *options = encoderOptions(*encoder_, settings.encoder);
    // x264's look-ahead and libvpx's lag hold frames: lowered with the
    // threads where the memory budget asks, else left as the preset has it.
    const char *lookaheadOption = std::strcmp(codec->name, "libx264") == 0      ? "rc-lookahead"
                                  : std::strncmp(codec->name, "libvpx", 6) == 0 ? "lag-in-frames"
                                                                                : nullptr;
    const int lookahead = !lookaheadOption ? 0
                          : codec->id == AV_CODEC_ID_H264 ? x264Lookahead(settings.encoder.preset)
                                                          : 25;
    // x264 by itself runs one and a half threads a core, as the ffmpeg CLI has it.
    const int ownThreads = std::strcmp(codec->name, "libx264") == 0 ? settings.threads * 3 / 2 : 0;
    const EncoderFit fit =
        fitEncoder(path_, codec->name, encoded_, palette ? 1 : settings.threads, lookahead, ownThreads);
    encoder_->thread_count = fit.threads;
    if (lookaheadOption && fit.lookahead < lookahead)
        av_dict_set(&options, lookaheadOption, std::to_string(fit.lookahead).c_str(), 0);
    {
        const LibraryOutputMuted muted;
        r = avcodec_open2(encoder_.get(), codec, &options);
    }
    av_dict_free(&options);
    if (r < 0)
        fail(std::string("cannot open the ") + codec->name + " encoder", r);

    r = avcodec_parameters_from_context(stream_->codecpar, encoder_.get());
    if (r < 0)
        fail("cannot set up the video stream", r);
    stream_->time_base = encoder_->time_base;
    stream_->avg_frame_rate = encoder_->framerate;
    if (splice_)
        describeSplice();
    if (settings.audio && container->audio) {
        if (const AVCodec *sound = avcodec_find_encoder_by_name(container->audio))
            audio_ = std::make_unique<AudioTrack>(*format_, *sound, *settings.audio, path_);
        else
            warning(path_, std::string("has no sound: this build of FFmpeg lacks the ") + container->audio +
                               " encoder");
    }

    // The muxer reopens the file by its URL to move the index to the front.
    const std::string url = "file:" + file_->temporaryPath();
    av_freep(&format_->url);
    format_->url = av_strdup(url.c_str());
    format_->interrupt_callback = AVIOInterruptCB{interruptRequested, nullptr};
    r = format_->url ? avio_open2(&format_->pb, url.c_str(), AVIO_FLAG_WRITE, &format_->interrupt_callback, nullptr)
                     : AVERROR(ENOMEM);
    if (r < 0)
        fail("cannot write", r);
    AVDictionary *muxing = nullptr;
    if (std::strcmp(container->format, "mp4") == 0)
        setOption(&muxing, "movflags", "+faststart");  // playable while it downloads
    r = avformat_write_header(format_.get(), &muxing);
    av_dict_free(&muxing);
    if (r < 0)
        fail("cannot write", r);
    headerWritten_ = true;

    frames_ = EncoderFormat{size_, encoded_, pixels, colour, palette};
    EncoderFrames check(frames_, path_);  // a conversion that cannot be set up fails before any work
}

void VideoWriter::describeSplice()
{
    // The stream is described by the first stretch's parameter sets (in
    // Annex B form, so that the muxer takes every packet in that form);
    // the others come in the stream. MP4 and QuickTime call that 'avc3'.
    const ClipPacketReader &first = splice_->copied0 > 0 ? *splice_->reader0 : *splice_->reader1;
    const std::vector<uint8_t> &sets = first.parameterSets();
    AVCodecParameters *par = stream_->codecpar;
    av_freep(&par->extradata);
    par->extradata_size = 0;
    par->extradata = static_cast<uint8_t *>(av_mallocz(sets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata)
        fail("out of memory", 0);
    std::copy(sets.begin(), sets.end(), par->extradata);
    par->extradata_size = static_cast<int>(sets.size());
    par->profile = first.parameters().profile;
    par->level = first.parameters().level;
    const char *muxer = format_->oformat->name;
    if (std::strstr(muxer, "mp4") || std::strstr(muxer, "mov"))
        par->codec_tag = MKTAG('a', 'v', 'c', '3');
    // Decode times rise across the joins: each stretch's are lowered by
    // what later stretches hold back beyond it.
    const int delays[3] = {splice_->delay0, encoder_->has_b_frames, splice_->delay1};
    int later = 0;
    for (int s = 2; s >= 0; --s) {
        later = std::max(later, delays[s]);
        lowered_[s] = later;  // the stretch's decode time is its frame's minus this
    }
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
    frame.video->pts = nextPts_++;
    int r = 0;
    {
        const LibraryOutputMuted muted;
        r = avcodec_send_frame(encoder_.get(), frame.video.get());
    }
    if (r < 0)
        fail("cannot encode", r);
    drain(false);
    if (audio_)
        audio_->writeUntil(fps_.timeOf(nextPts_));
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
    if (audio_ && splice_)
        audio_->writeUntil(fps_.timeOf(end));
}

void VideoWriter::finish()
{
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
}
