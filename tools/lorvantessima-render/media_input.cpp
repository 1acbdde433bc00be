#include "media_input.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "input_source.h"
#include "memory_budget.h"
#include "render_error.h"

namespace {

// Times closer than this are the same instant: far below any frame gap,
// far above the rounding of timestamps turned into seconds.
constexpr double kSameInstant = 1e-6;
// A jump forward longer than this is quicker by seeking than by decoding.
constexpr double kSeekAhead = 10.0;

// FFmpeg reaches files through URLs; a pipe through a copy, read once.
std::string fileUrl(const std::string &file)
{
    return inputUrl(file);
}

[[noreturn]] void notMedia(const std::string &file, int error)
{
    std::string reason = "is neither a picture nor a video clip";
    if (error < 0)
        reason += " (" + ffmpegReason(error) + ")";
    throw RenderError(file, reason);
}

// The file's video stream, opened; throws when there is none.
InputFormatPtr openVideo(const std::string &file, int &stream)
{
    const std::string url = fileUrl(file);
    AVFormatContext *opened = newInputContext();  // freed by FFmpeg when the open fails
    int r = avformat_open_input(&opened, url.c_str(), nullptr, nullptr);
    if (r == AVERROR(ENOENT) || r == AVERROR(EACCES) || r == AVERROR(EISDIR))
        throw RenderError(file, ffmpegReason(r));
    if (r < 0)
        notMedia(file, r);
    InputFormatPtr format(opened);
    // No decoder, not even the one that looks for the stream's parameters,
    // allocates a picture beyond the memory budget.
    std::vector<AVDictionary *> limits(format->nb_streams, nullptr);
    for (AVDictionary *&limit : limits)
        av_dict_set(&limit, "max_pixels", decoderPixelLimit().c_str(), 0);
    r = avformat_find_stream_info(format.get(), limits.data());
    for (AVDictionary *&limit : limits)
        av_dict_free(&limit);
    for (unsigned i = 0; r < 0 && i < format->nb_streams; ++i)
        checkDecodedSize(file, format->streams[i]->codecpar->width, format->streams[i]->codecpar->height);
    stream = r < 0 ? r : av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0)
        notMedia(file, stream);
    return format;
}

// How many frames the video stream holds and when they start and end, in
// its time base, read from the packets alone (nothing is decoded).
struct StreamExtent {
    int64_t frames = 0;
    int64_t start = std::numeric_limits<int64_t>::max();
    int64_t end = std::numeric_limits<int64_t>::min();
};

StreamExtent scanPackets(AVFormatContext &format, int stream)
{
    const AVStream *s = format.streams[stream];
    int64_t guessedDuration = 0;  // for packets that carry none
    for (AVRational rate : {s->avg_frame_rate, s->r_frame_rate})
        if (guessedDuration <= 0 && rate.num > 0 && rate.den > 0)
            guessedDuration = av_rescale_q(1, av_inv_q(rate), s->time_base);

    StreamExtent extent;
    const PacketPtr packet(av_packet_alloc());
    while (packet && av_read_frame(&format, packet.get()) >= 0) {
        if (packet->stream_index == stream) {
            const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            ++extent.frames;
            if (ts != AV_NOPTS_VALUE) {
                const int64_t duration = packet->duration > 0 ? packet->duration : guessedDuration;
                extent.start = std::min(extent.start, ts);
                extent.end = std::max(extent.end, ts + duration);
            }
        }
        av_packet_unref(packet.get());
    }
    return extent;
}

}  // namespace

MediaInput::MediaInput(Picture picture, std::string name)
    : name_(std::move(name)), nativeSize_(picture.size), renderSize_(picture.size),
      still_(std::make_shared<Picture>(std::move(picture)))
{
}

MediaInput::MediaInput(const std::string &file) : name_(file)
{
    struct stat st;
    if (file != "-" && stat(file.c_str(), &st) != 0)
        throw RenderError(file, std::strerror(errno));
    if (file != "-" && S_ISDIR(st.st_mode))
        throw RenderError(file, std::strerror(EISDIR));

    int stream = -1;
    InputFormatPtr scan = openVideo(file, stream);
    const StreamExtent extent = scanPackets(*scan, stream);
    const AVRational timeBase = scan->streams[stream]->time_base;
    scan.reset();
    if (extent.frames == 0)
        throw RenderError(file, "holds no video frames");

    format_ = openVideo(file, stream_);
    openDecoder();
    if (!decodeNext() || pending_->width <= 0 || pending_->height <= 0)
        notMedia(file, 0);
    nativeSize_ = Size{pending_->width, pending_->height};
    renderSize_ = nativeSize_;

    // One frame is a picture, however it is packed; more make a clip.
    if (extent.frames > 1 && extent.start < extent.end) {
        startTimestamp_ = extent.start;
        length_ = static_cast<double>(extent.end - extent.start) * timeBase.num / timeBase.den;
        pendingSeconds_ = secondsOf(pending_->best_effort_timestamp);
    }
}

void MediaInput::openDecoder()
{
    const AVCodecParameters *par = format_->streams[stream_]->codecpar;
    const AVCodec *codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        throw RenderError(name_, std::string("has video in a format this build cannot decode (") +
                                     avcodec_get_name(par->codec_id) + ")");
    decoder_.reset(avcodec_alloc_context3(codec));
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!decoder_ || !packet_ || !frame_)
        throw RenderError(name_, "out of memory");
    int r = avcodec_parameters_to_context(decoder_.get(), par);
    if (r >= 0) {
        decoder_->thread_count = 0;  // as many as FFmpeg sees fit
        decoder_->pkt_timebase = format_->streams[stream_]->time_base;
        AVDictionary *limit = nullptr;
        av_dict_set(&limit, "max_pixels", decoderPixelLimit().c_str(), 0);
        r = avcodec_open2(decoder_.get(), codec, &limit);
        av_dict_free(&limit);
    }
    if (r < 0)
        throw RenderError(name_, "cannot decode: " + ffmpegReason(r));
}

double MediaInput::secondsOf(int64_t timestamp) const
{
    const AVRational tb = format_->streams[stream_]->time_base;
    return static_cast<double>(timestamp - startTimestamp_) * tb.num / tb.den;
}

bool MediaInput::decodeNext()
{
    pending_.reset();
    if (ended_)
        return false;
    for (;;) {
        int r = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (r == 0) {
            FramePtr next(av_frame_alloc());
            if (!next)
                throw RenderError(name_, "out of memory");
            av_frame_move_ref(next.get(), frame_.get());
            pending_ = std::move(next);
            if (length_) {
                // A frame without a time follows the one before it.
                const int64_t ts = pending_->best_effort_timestamp;
                pendingSeconds_ = ts != AV_NOPTS_VALUE ? secondsOf(ts) : pendingSeconds_ + kSameInstant;
            }
            return true;
        }
        if (r == AVERROR_EOF || (r == AVERROR(EAGAIN) && draining_)) {
            ended_ = true;
            return false;
        }
        if (r != AVERROR(EAGAIN)) {
            checkDecodedSize(name_, decoder_->width, decoder_->height);  // the budget's refusal, said so
            throw RenderError(name_, "cannot decode: " + ffmpegReason(r));
        }

        r = av_read_frame(format_.get(), packet_.get());
        if (r < 0) {  // the end, or a read error: what was decoded is what there is
            draining_ = true;
            avcodec_send_packet(decoder_.get(), nullptr);
            continue;
        }
        if (packet_->stream_index == stream_) {
            r = avcodec_send_packet(decoder_.get(), packet_.get());
            if (r < 0 && r != AVERROR(EAGAIN)) {
                av_packet_unref(packet_.get());
                checkDecodedSize(name_, decoder_->width, decoder_->height);
                throw RenderError(name_, "cannot decode: " + ffmpegReason(r));
            }
        }
        av_packet_unref(packet_.get());
    }
}

void MediaInput::seekBefore(double seconds)
{
    const AVRational tb = format_->streams[stream_]->time_base;
    const int64_t target = startTimestamp_ + static_cast<int64_t>(seconds * tb.den / tb.num);
    if (av_seek_frame(format_.get(), stream_, target, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(format_.get(), stream_, startTimestamp_, AVSEEK_FLAG_BACKWARD) < 0)
        throw RenderError(name_, "cannot seek in the clip");
    avcodec_flush_buffers(decoder_.get());
    draining_ = ended_ = false;
    current_.reset();
    decodeNext();
}

PicturePtr MediaInput::pictureAt(double seconds)
{
    if (still_) {
        if (still_->size != renderSize_)
            throw RenderError(name_, "generated picture asked for at another size");
        return still_;
    }
    if (!length_) {  // a picture from a file: decoded once, scaled once
        still_ = std::make_shared<Picture>(scaler_.convert(*pending_, renderSize_, name_));
        pending_.reset();
        return still_;
    }

    const bool behind = current_ && seconds < currentSeconds_ - kSameInstant;
    const bool farAhead = pending_ && seconds > pendingSeconds_ + kSeekAhead;
    if (behind || farAhead)
        seekBefore(seconds);

    // Frames pass by until the next one would start after `seconds`; only
    // the one left on show is scaled. The first frame stands for any time
    // before it.
    FramePtr shown;
    double shownSeconds = currentSeconds_;
    while (pending_ && (pendingSeconds_ <= seconds + kSameInstant || (!current_ && !shown))) {
        shown = std::move(pending_);
        shownSeconds = pendingSeconds_;
        decodeNext();
    }
    if (shown) {
        current_ = std::make_shared<Picture>(scaler_.convert(*shown, renderSize_, name_));
        currentSeconds_ = shownSeconds;
    }
    if (!current_)
        throw RenderError(name_, "holds no frame to show");
    return current_;
}
