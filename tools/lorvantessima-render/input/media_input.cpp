#include "input/media_input.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "input/clip_timeline.h"
#include "input/input_source.h"
#include "support/interruption.h"
#include "job/memory_budget.h"
#include "support/render_error.h"
#include "support/warning.h"

namespace {

// A frame without a time, in a clip without a frame rate, comes this long
// after the one before it: far below any frame gap.
constexpr double kSameInstant = 1e-6;
// A jump forward longer than this is quicker by seeking than by decoding.
constexpr double kSeekAhead = 10.0;
// Frames the decoding thread keeps ready: enough to cover the time a
// frame takes to decode unevenly, few enough to cost little memory.
constexpr size_t kReadAhead = 4;
// Each of a decoder's frame threads holds frames and tables of its own: a
// 4K join took 0.57 GB more with FFmpeg's default (a thread a core) than
// with four. Four decode 4K H.264 faster than x264 encodes it, two clips
// at once during a transition; eight serve smaller frames, where --smart
// waits for the decoders (1080p: 375 frames a second with four, 545 with
// eight, 500 with sixteen).
int decoderThreads(const AVCodecParameters &par)
{
    return static_cast<int64_t>(par.width) * par.height > 1920 * 1088 ? 4 : 8;
}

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

bool readError(int r)
{
    return r == AVERROR(ENOENT) || r == AVERROR(EACCES) || r == AVERROR(EISDIR) || r == AVERROR(EIO);
}

// The format FFmpeg recognises the file as, or null; `byName` tells when
// only the file's name made it so.
const AVInputFormat *probeFormat(const std::string &file, bool &byName)
{
    const std::string url = fileUrl(file);
    AVIOContext *io = nullptr;
    const AVIOInterruptCB interrupt{interruptRequested, nullptr};
    int r = avio_open2(&io, url.c_str(), AVIO_FLAG_READ, &interrupt, nullptr);
    if (r < 0)
        throw RenderError(file, ffmpegReason(r));
    const AVInputFormat *format = nullptr;
    r = av_probe_input_buffer2(io, &format, url.c_str(), nullptr, 0, 0);
    avio_closep(&io);
    if (readError(r))
        throw RenderError(file, ffmpegReason(r));
    byName = r <= AVPROBE_SCORE_EXTENSION;
    return r < 0 ? nullptr : format;
}

// The file's video stream, opened. Throws when the file is no kind of
// media, is a damaged file of a kind FFmpeg knows, or holds no video.
InputFormatPtr openVideo(const std::string &file, int &stream, bool &byName, const DecoderAllowance &allowance)
{
    const AVInputFormat *kind = probeFormat(file, byName);
    if (!kind)
        notMedia(file, 0);
    const std::string damaged = std::string("is a damaged ") + (kind->long_name ? kind->long_name : kind->name) +
                                " file: ";
    const std::string url = fileUrl(file);
    AVFormatContext *opened = newInputContext();  // freed by FFmpeg when the open fails
    int r = avformat_open_input(&opened, url.c_str(), kind, nullptr);
    if (readError(r))
        throw RenderError(file, ffmpegReason(r));
    if (r < 0)
        throw RenderError(file, damaged + ffmpegReason(r));
    InputFormatPtr format(opened);
    // No decoder, not even the one that looks for the stream's parameters,
    // allocates a picture beyond the memory budget.
    std::vector<AVDictionary *> limits(format->nb_streams, nullptr);
    for (AVDictionary *&limit : limits)
        av_dict_set(&limit, "max_pixels", allowance.pixelLimit().c_str(), 0);
    r = avformat_find_stream_info(format.get(), limits.data());
    for (AVDictionary *&limit : limits)
        av_dict_free(&limit);
    for (unsigned i = 0; r < 0 && i < format->nb_streams; ++i)
        allowance.checkDecodedSize(file, format->streams[i]->codecpar->width, format->streams[i]->codecpar->height);
    if (r < 0)
        throw RenderError(file, damaged + ffmpegReason(r));
    stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0 && av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0)
        throw RenderError(file, "holds sound but no picture or video");
    if (stream < 0)
        notMedia(file, stream);
    return format;
}

// How players stand the stream's frames upright and how wide its pixels are.
FrameShape shapeOf(AVFormatContext *format, AVStream *stream, AVFrame *frame)
{
    FrameShape shape;
    // A clip's rotation is its stream's; a photo's (EXIF orientation) its frame's.
    const uint8_t *matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix)
        if (const AVFrameSideData *side = av_frame_get_side_data(frame, AV_FRAME_DATA_DISPLAYMATRIX))
            if (side->size >= 9 * sizeof(int32_t))
                matrix = side->data;
    if (matrix) {
        // Counter-clockwise degrees to turn for display.
        const double degrees = av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
        if (std::isfinite(degrees))
            shape.quarterTurns = static_cast<int>(((std::lround(-degrees / 90.0) % 4) + 4) % 4);
    }
    const AVRational sar = av_guess_sample_aspect_ratio(format, stream, frame);
    if (sar.num > 0 && sar.den > 0 && av_cmp_q(sar, AVRational{1, 1}) != 0 &&
        av_cmp_q(sar, AVRational{100, 1}) < 0 && av_cmp_q(sar, AVRational{1, 100}) > 0) {
        shape.sarNum = sar.num;
        shape.sarDen = sar.den;
    }
    return shape;
}

}  // namespace

MediaInput::MediaInput(Picture picture, std::string name)
    : name_(std::move(name)), nativeSize_(picture.size), renderSize_(picture.size),
      still_(std::make_shared<Picture>(std::move(picture)))
{
}

MediaInput::MediaInput(const std::string &file, const DecoderAllowance &allowance)
    : name_(file), allowance_(allowance)
{
    struct stat st;
    if (file != "-" && stat(file.c_str(), &st) != 0)
        throw RenderError(file, std::strerror(errno));
    if (file != "-" && S_ISDIR(st.st_mode))
        throw RenderError(file, std::strerror(EISDIR));

    int stream = -1;
    bool byName = false;
    InputFormatPtr scan = openVideo(file, stream, byName, allowance);
    const ClipExtent extent = scanClip(*scan, stream, file);
    scan.reset();
    if (extent.frames == 0)
        throw RenderError(file, "holds no video frames");

    format_ = openVideo(file, stream_, byName, allowance);
    oneFrame_ = extent.frames <= 1;
    openDecoder();
    if (!decodeFrame(pending_, pendingSeconds_) || pending_->width <= 0 || pending_->height <= 0) {
        allowance.checkDecodedSize(file, 0, 0);  // refused for the memory budget: said so
        // Taken for a picture by its name alone, and not one.
        if (byName)
            notMedia(file, lastDecodeError_);
        throw RenderError(file, "holds video that yields no frame" +
                                    (lastDecodeError_ < 0 ? " (" + ffmpegReason(lastDecodeError_) + ")" : std::string()));
    }
    colour_ = colourOf(*pending_);
    refuseHdr(colour_, file);
    shape_ = shapeOf(format_.get(), format_->streams[stream_], pending_.get());
    nativeSize_ = displaySize(Size{pending_->width, pending_->height}, shape_);
    renderSize_ = nativeSize_;
    if (lastDecodeError_ < 0)
        skippedDamaged(lastDecodeError_);

    // One frame is a picture, however it is packed; more make a clip. It
    // starts where players start it: at its first frame shown, after what
    // an edit list cuts away.
    const AVStream &video = *format_->streams[stream_];
    // A decoder that gives its first frame no time leaves the packets' word.
    const int64_t first =
        pending_->best_effort_timestamp != AV_NOPTS_VALUE ? pending_->best_effort_timestamp : extent.start;
    if (extent.frames > 1 && first < extent.end) {
        startTimestamp_ = first;
        length_ = static_cast<double>(extent.end - first) * video.time_base.num / video.time_base.den;
        pendingSeconds_ = 0;
        tolerance_ = halfTick(video.time_base);
        frameRate_ = clipFrameRate(video);
        untimed_ = pending_->best_effort_timestamp == AV_NOPTS_VALUE;
        frameSeconds_ = frameRate_ ? frameRate_->timeOf(1) : kSameInstant;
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
        decoder_->thread_count = oneFrame_ ? 1 : decoderThreads(*par);  // a picture: on this thread
        decoder_->pkt_timebase = format_->streams[stream_]->time_base;
        AVDictionary *limit = nullptr;
        av_dict_set(&limit, "max_pixels", allowance_->pixelLimit().c_str(), 0);
        r = avcodec_open2(decoder_.get(), codec, &limit);
        av_dict_free(&limit);
    }
    if (r < 0)
        throw RenderError(name_, "cannot decode: " + ffmpegReason(r));
}

double MediaInput::startSeconds() const
{
    if (!format_)
        return 0;
    const AVRational tb = format_->streams[stream_]->time_base;
    return static_cast<double>(startTimestamp_) * tb.num / tb.den;
}

double MediaInput::secondsOf(int64_t timestamp) const
{
    const AVRational tb = format_->streams[stream_]->time_base;
    return static_cast<double>(timestamp - startTimestamp_) * tb.num / tb.den;
}

bool MediaInput::decodeFrame(FramePtr &out, double &seconds)
{
    out.reset();
    if (ended_)
        return false;
    for (;;) {
        int r = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (r == 0) {
            FramePtr next(av_frame_alloc());
            if (!next)
                throw RenderError(name_, "out of memory");
            av_frame_move_ref(next.get(), frame_.get());
            out = std::move(next);
            tagFrame(*out, colourOf(*out));
            // A frame without a time (a raw stream's) follows the one before
            // it by a frame at the clip's rate.
            const int64_t ts = out->best_effort_timestamp;
            if (ts != AV_NOPTS_VALUE && length_)
                decodedSeconds_ = secondsOf(ts);
            else if (ts == AV_NOPTS_VALUE)
                decodedSeconds_ = fromStart_ ? 0.0 : decodedSeconds_ + frameSeconds_;
            fromStart_ = false;
            seconds = decodedSeconds_;
            return true;
        }
        if (r == AVERROR_EOF || (r == AVERROR(EAGAIN) && draining_)) {
            ended_ = true;
            return false;
        }
        if (r != AVERROR(EAGAIN)) {
            allowance_->checkDecodedSize(name_, decoder_->width, decoder_->height);  // the budget's refusal, said so
            skippedDamaged(r);
            continue;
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
                allowance_->checkDecodedSize(name_, decoder_->width, decoder_->height);
                skippedDamaged(r);
                continue;
            }
        }
        av_packet_unref(packet_.get());
    }
}

void MediaInput::readAhead()
{
    for (;;) {
        Decoded next;
        bool more = false;
        try {
            more = decodeFrame(next.frame, next.seconds);
        } catch (...) {
            std::lock_guard<std::mutex> lock(readMutex_);
            readerError_ = std::current_exception();
            readerDone_ = true;
            readChanged_.notify_all();
            return;
        }
        std::unique_lock<std::mutex> lock(readMutex_);
        readChanged_.wait(lock, [this] { return stopReader_ || ready_.size() < kReadAhead; });
        if (stopReader_)
            return;
        if (!more) {
            readerDone_ = true;
            readChanged_.notify_all();
            return;
        }
        ready_.push_back(std::move(next));
        readChanged_.notify_all();
    }
}

void MediaInput::stopReading()
{
    if (!reader_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(readMutex_);
        stopReader_ = true;
    }
    readChanged_.notify_all();
    reader_.join();
    ready_.clear();
    readerDone_ = stopReader_ = false;
    readerError_ = nullptr;
}

void MediaInput::readAheadNow()
{
    if (length_ && !reader_.joinable())
        reader_ = std::thread([this] { readAhead(); });
}

bool MediaInput::decodeNext()
{
    pending_.reset();
    readAheadNow();
    std::unique_lock<std::mutex> lock(readMutex_);
    readChanged_.wait(lock, [this] { return !ready_.empty() || readerDone_; });
    if (ready_.empty()) {
        if (readerError_)
            std::rethrow_exception(readerError_);
        return false;
    }
    pending_ = std::move(ready_.front().frame);
    pendingSeconds_ = ready_.front().seconds;
    ready_.pop_front();
    readChanged_.notify_all();
    return true;
}

MediaInput::~MediaInput()
{
    stopReading();
}

// As players do: a packet the decoder refuses is left out, and the frames
// around it are shown. Said once per input.
void MediaInput::skippedDamaged(int error)
{
    if (error == AVERROR(ENOMEM))
        throw RenderError(name_, "out of memory");
    lastDecodeError_ = error;
    // While the first frame is awaited the warning waits too: without a
    // frame the input is an error instead.
    if (!warnedDamaged_ && nativeSize_.width > 0) {
        warning(name_, "skipped damaged video (" + ffmpegReason(error) + ")");
        warnedDamaged_ = true;
    }
}

void MediaInput::seekBefore(double seconds)
{
    stopReading();
    pending_.reset();
    const AVRational tb = format_->streams[stream_]->time_base;
    const int64_t target = startTimestamp_ + static_cast<int64_t>(seconds * tb.den / tb.num);
    if (untimed_) {  // no times to seek by: back to the first byte, counting frames again
        if (av_seek_frame(format_.get(), stream_, 0, AVSEEK_FLAG_BYTE) < 0)
            throw RenderError(name_, "cannot seek in the clip");
        fromStart_ = true;
    } else if (av_seek_frame(format_.get(), stream_, target, AVSEEK_FLAG_BACKWARD) < 0 &&
               av_seek_frame(format_.get(), stream_, startTimestamp_, AVSEEK_FLAG_BACKWARD) < 0) {
        throw RenderError(name_, "cannot seek in the clip");
    }
    avcodec_flush_buffers(decoder_.get());
    draining_ = ended_ = false;
    current_.reset();
    decodeNext();
}

void MediaInput::skipTo(double seconds)
{
    if (length_ && pending_ && seconds > pendingSeconds_ + tolerance_)
        seekBefore(seconds);
}

SourceFramePtr MediaInput::frameAt(double seconds)
{
    if (still_) {
        if (still_->size != renderSize_)
            throw RenderError(name_, "generated picture asked for at another size");
        if (!stillFrame_)
            stillFrame_ = std::make_shared<SourceFrame>(still_);
        return stillFrame_;
    }
    if (!length_) {  // a picture from a file: decoded once, scaled once
        if (!stillFrame_)
            stillFrame_ = std::make_shared<SourceFrame>(std::move(pending_), shape_, renderSize_, fit_, name_);
        return stillFrame_;
    }

    const bool behind = current_ && seconds < currentSeconds_ - tolerance_;
    const bool farAhead = pending_ && seconds > pendingSeconds_ + kSeekAhead;
    if (behind || farAhead)
        seekBefore(seconds);

    // Frames pass by until the next one would start after `seconds`; only
    // the one left on show is kept. The first frame stands for any time
    // before it.
    FramePtr shown;
    double shownSeconds = currentSeconds_;
    while (pending_ && (pendingSeconds_ <= seconds + tolerance_ || (!current_ && !shown))) {
        shown = std::move(pending_);
        shownSeconds = pendingSeconds_;
        decodeNext();
    }
    if (shown) {
        current_ = std::make_shared<SourceFrame>(std::move(shown), shape_, renderSize_, fit_, name_);
        currentSeconds_ = shownSeconds;
    }
    if (!current_)
        throw RenderError(name_, "holds no frame to show");
    return current_;
}
