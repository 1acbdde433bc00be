#include "video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <strings.h>

#include <cstring>

#include <vector>

#include "encoder_choice.h"
#include "interruption.h"
#include "library_messages.h"
#include "memory_budget.h"
#include "render_error.h"
#include "warning.h"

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
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    stream_ = avformat_new_stream(format_.get(), nullptr);
    if (!encoder_ || !frame_ || !packet_ || !stream_)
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
    if (format_->oformat->flags & AVFMT_GLOBALHEADER)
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
    const EncoderFit fit = fitEncoder(path_, codec->name, encoded_, palette ? 1 : settings.threads, lookahead);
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

    // RGBA frames to the encoder's pixels. A GIF's 3-3-2 palette is
    // dithered so that gradients keep their shape; an ordered dither stays
    // put from frame to frame, so unchanged areas cost nothing (error
    // diffusion shimmers, and made files 2.5 times as large).
    converter_.reset(sws_alloc_context());
    if (!converter_)
        fail("out of memory", 0);
    SwsContext *converter = converter_.get();
    av_opt_set_int(converter, "srcw", encoded_.width, 0);
    av_opt_set_int(converter, "srch", encoded_.height, 0);
    av_opt_set_int(converter, "src_format", AV_PIX_FMT_RGBA, 0);
    av_opt_set_int(converter, "dstw", encoded_.width, 0);
    av_opt_set_int(converter, "dsth", encoded_.height, 0);
    av_opt_set_int(converter, "dst_format", pixels, 0);
    av_opt_set_int(converter, "sws_flags", SWS_BICUBIC | SWS_ACCURATE_RND, 0);
    if (palette)
        av_opt_set(converter, "sws_dither", "bayer", 0);
    if (sws_init_context(converter, nullptr, nullptr) < 0)
        fail("cannot convert frames for the encoder", 0);
    if (!palette) {
        const int *matrix = sws_getCoefficients(swsColourSpace(colour.matrix));
        sws_setColorspaceDetails(converter, matrix, 1, matrix, colour.fullRange ? 1 : 0, 0, 1 << 16, 1 << 16);
    }

    frame_->format = pixels;
    frame_->width = encoded_.width;
    frame_->height = encoded_.height;
    r = av_frame_get_buffer(frame_.get(), 0);
    if (r < 0)
        fail("out of memory", r);
}

void VideoWriter::write(RenderedFrame frame)
{
    int r = av_frame_make_writable(frame_.get());  // the encoder may still hold the last one
    if (r < 0)
        fail("out of memory", r);
    // Rows of the picture as they are; an odd last column or row is not read.
    const uint8_t *source[4] = {frame.picture->bytes.data(), nullptr, nullptr, nullptr};
    const int sourceStride[4] = {frame.picture->stride(), 0, 0, 0};
    sws_scale(converter_.get(), source, sourceStride, 0, encoded_.height, frame_->data, frame_->linesize);
    frame_->pts = nextPts_++;
    {
        const LibraryOutputMuted muted;
        r = avcodec_send_frame(encoder_.get(), frame_.get());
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
        if (packet_->duration == 0)
            packet_->duration = 1;  // one frame: else the last frame of an MP4 lasts no time and is lost
        av_packet_rescale_ts(packet_.get(), encoder_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        r = av_interleaved_write_frame(format_.get(), packet_.get());  // takes the packet's data
        if (r < 0)
            fail("cannot write", r);
    }
}

void VideoWriter::finish()
{
    int r = avcodec_send_frame(encoder_.get(), nullptr);
    if (r < 0)
        fail("cannot encode", r);
    drain(true);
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
