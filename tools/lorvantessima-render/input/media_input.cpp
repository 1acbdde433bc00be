#include "input/media_input.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "input/clip_ends.h"
#include "input/clip_timeline.h"
#include "input/span_guard.h"
#include "support/interruption.h"
#include "support/library_messages.h"
#include "timeline/frame_choice.h"
#include "support/memory_budget.h"
#include "support/render_error.h"
#include "support/warning.h"

namespace {

// A frame without a time, in a clip without a frame rate, comes this long
// after the one before it: far below any frame gap.
constexpr double kSameInstant = 1e-6;
constexpr AVRational kSameInstantBase{1, 1000000};
// A jump forward longer than this is quicker by seeking than by decoding.
constexpr double kSeekAhead = 10.0;
// Where a seek lands after the time asked for, the next goes back this
// many seconds before it, and each one after twice as far.
constexpr double kSeekBackFirst = 1.0;
[[noreturn]] void notMedia(const std::string &file, int error)
{
    std::string reason = "is neither a picture nor a video clip";
    if (error < 0)
        reason += " (" + ffmpegReason(error) + ")";
    throw RenderError(file, reason);
}

// The file's video stream. Throws when it holds none.
int videoStream(const InputReader &format, const std::string &file)
{
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0 && av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0)
        throw RenderError(file, "holds sound but no picture or video");
    if (stream < 0)
        notMedia(file, stream);
    return stream;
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

MediaInput::MediaInput(const std::string &file, const DecoderAllowance &allowance, bool deinterlace,
                       const PacketWatchers &watchers)
    : MediaInput(InputFile::open(file, allowance), deinterlace, std::nullopt, watchers)
{
}

MediaInput::MediaInput(InputFilePtr opened, bool deinterlace, std::optional<ClipExtent> scanned,
                       const PacketWatchers &watchers)
    : name_(opened->name()), file_(std::move(opened)), deinterlace_(deinterlace)
{
    const std::string &file = name_;
    if (!scanned) {
        // The packets' times, where the container's index places them,
        // without their bytes: those the decoder reads next. What FFmpeg
        // finds amiss in the bytes not read is none of the user's concern.
        InputReader scan = file_->read();
        const int video = videoStream(scan, file);
        if (watchers)
            watcher_ = watchers(*scan->streams[video]);
        if (watcher_ && watcher_->prepare(scan)) {
            // The watcher looks into the packets' heads alone.
            const LibraryMessagesMuted muted;
            scanned = scanClip(*scan, video, file, watcher_.get());
        } else if (watcher_) {
            scanned = scanClip(*scan, video, file, watcher_.get());  // the watcher looks into the packets
        } else if (scan.readTimesOnly(video)) {
            const LibraryMessagesMuted muted;
            scanned = scanClip(*scan, video, file);
        } else {
            // Elsewhere its ends alone where the container can seek to
            // its tail; the decoder checks the rest as it reads it.
            scanned = scanEnds(scan, video, *file_);
        }
    }
    const ClipExtent &extent = extent_ = *scanned;
    if (extent.frames == 0)
        throw RenderError(file, "holds no video frames");

    format_ = file_->read();
    stream_ = videoStream(format_, file);
    oneFrame_ = extent.frames <= 1;
    openDecoder();
    if (!decodeFrame(pending_, pendingSeconds_, pendingStamp_) || pending_->width <= 0 || pending_->height <= 0) {
        // Taken for a picture by its name alone, and not one.
        if (file_->knownByNameOnly())
            notMedia(file, lastDecodeError_);
        refuseStatedSize();
        throw RenderError(file, "holds video that yields no frame" +
                                    (lastDecodeError_ < 0 ? " (" + ffmpegReason(lastDecodeError_) + ")" : std::string()));
    }
    const AVStream &video = *format_->streams[stream_];
    if (!oneFrame_ && deinterlace_ && isInterlaced(*video.codecpar, *pending_)) {
        // The first frame again, through the deinterlacer.
        deinterlacer_ = std::make_unique<Deinterlacer>(*pending_, video.time_base, name_);
        deinterlacer_->give(pending_.get());
        fromStart_ = true;
        if (!decodeFrame(pending_, pendingSeconds_, pendingStamp_))
            throw RenderError(file, "holds video that yields no frame");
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
    // A decoder that gives its first frame no time leaves the packets' word.
    const int64_t first =
        pending_->best_effort_timestamp != AV_NOPTS_VALUE ? pending_->best_effort_timestamp : extent.start;
    if (extent.frames > 1 && first < extent.end) {
        startTimestamp_ = first;
        length_ = static_cast<double>(extent.end - first) * video.time_base.num / video.time_base.den;
        pendingSeconds_ = 0;
        pendingStamp_ = 0;
        tick_ = av_q2d(video.time_base);
        frameRate_ = clipFrameRate(video);
        untimed_ = pending_->best_effort_timestamp == AV_NOPTS_VALUE;
        frameSeconds_ = frameRate_ ? frameRate_->timeOf(1) : kSameInstant;
        // A raw stream's frames are counted, a frame a tick; a timed
        // clip's frame without a time is a frame's ticks after the one before.
        const AVRational frame = frameRate_ ? AVRational{frameRate_->den, frameRate_->num} : kSameInstantBase;
        clock_ = untimed_ ? TimeBase{frame.num, frame.den} : TimeBase{video.time_base.num, video.time_base.den};
        frameTicks_ = untimed_ ? 1 : std::max<int64_t>(1, av_rescale_q(1, frame, video.time_base));
    }
}

// A picture whose decoder gave nothing may be one larger than FFmpeg
// decodes: refused for its size, as its header states it, rather than as
// damaged.
void MediaInput::refuseStatedSize()
{
    if (format_->streams[stream_]->codecpar->codec_id != AV_CODEC_ID_PNG || !format_->pb)
        return;
    uint8_t header[24];
    if (avio_seek(format_->pb, 0, SEEK_SET) < 0 || avio_read(format_->pb, header, sizeof header) != sizeof header)
        return;
    const Size stated = pngStatedSize(header, sizeof header);
    checkDecodable(file_->allowance(), name_, stated.width, stated.height);
}

void MediaInput::openDecoder()
{
    const AVStream &stream = *format_->streams[stream_];
    const AVCodec *codec = nullptr;
    CodecContextPtr decoder = newDecoder(stream, codec, name_);
    if (!decoder)
        throw RenderError(name_, std::string("has video in a format this build cannot decode (") +
                                     avcodec_get_name(stream.codecpar->codec_id) + ")");
    frame_.reset(av_frame_alloc());
    if (!frame_)
        throw RenderError(name_, "out of memory");
    // A picture: on this thread.
    decoder->thread_count = oneFrame_ ? 1 : clipDecoderThreads(stream.codecpar->width, stream.codecpar->height);
    // No picture beyond what the budget leaves is allocated: refused,
    // its size kept for the message.
    limit_ = std::make_unique<PictureLimit>(std::stoull(file_->allowance().pixelLimit()));
    limit_->install(*decoder);
    const int r = avcodec_open2(decoder.get(), codec, nullptr);
    if (r < 0)
        throw RenderError(name_, "cannot decode: " + ffmpegReason(r));
    video_ = std::make_unique<StreamDecoder>(format_, stream_, std::move(decoder));
    if (extent_.endsOnly) {
        guard_ = std::make_unique<SpanGuard>(*format_, stream, extent_, name_);
        video_->watch(guard_.get());
    }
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

bool MediaInput::decodeRaw()
{
    const auto refusedFrame = [this](int error) { refused(error); };
    for (;;) {
        if (deinterlacer_ && deinterlacer_->take(*frame_))
            return true;
        if (!video_->next(*frame_, refusedFrame)) {
            if (!deinterlacer_ || ended_)
                return false;
            ended_ = true;  // the deinterlacer gives what it holds
            deinterlacer_->give(nullptr);
            continue;
        }
        if (!deinterlacer_)
            return true;
        deinterlacer_->give(frame_.get());
    }
}

bool MediaInput::decodeFrame(FramePtr &out, double &seconds, int64_t &stamp)
{
    out.reset();
    if (!decodeRaw())
        return false;
    FramePtr next(av_frame_alloc());
    if (!next)
        throw RenderError(name_, "out of memory");
    av_frame_move_ref(next.get(), frame_.get());
    out = std::move(next);
    tagFrame(*out, colourOf(*out));
    // A frame without a time (a raw stream's) follows the one before
    // it by a frame at the clip's rate.
    const int64_t ts = out->best_effort_timestamp;
    if (ts != AV_NOPTS_VALUE && length_) {
        decodedSeconds_ = secondsOf(ts);
        const AVRational tb = format_->streams[stream_]->time_base;
        decodedStamp_ = untimed_ ? av_rescale_q(ts - startTimestamp_, tb, AVRational{int(clock_.num), int(clock_.den)})
                                 : ts - startTimestamp_;
    } else if (ts == AV_NOPTS_VALUE) {
        decodedSeconds_ = fromStart_ ? 0.0 : decodedSeconds_ + frameSeconds_;
        decodedStamp_ = fromStart_ ? 0 : decodedStamp_ + frameTicks_;
    }
    fromStart_ = false;
    seconds = decodedSeconds_;
    stamp = decodedStamp_;
    return true;
}

void MediaInput::readAhead()
{
    for (;;) {
        Decoded next;
        bool more = false;
        try {
            more = decodeFrame(next.frame, next.seconds, next.stamp);
        } catch (...) {
            std::lock_guard<std::mutex> lock(readMutex_);
            readerError_ = std::current_exception();
            readerDone_ = true;
            readChanged_.notify_all();
            return;
        }
        std::unique_lock<std::mutex> lock(readMutex_);
        readChanged_.wait(lock, [this] { return stopReader_ || ready_.size() < framesDecodedAhead(); });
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
    pendingStamp_ = ready_.front().stamp;
    ready_.pop_front();
    readChanged_.notify_all();
    return true;
}

MediaInput::~MediaInput()
{
    stopReading();
}

// A picture larger than the budget leaves is refused with its size; any
// other refusal is damage.
void MediaInput::refused(int error)
{
    const Size size = limit_->refused();
    file_->allowance().checkDecodedSize(name_, size.width, size.height);
    skippedDamaged(error);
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

// A seek lands where the container's index says, at a key frame at or
// before the time; in a container without one (MPEG-TS) a search by the
// packets' decode times lands on any packet near it, and a key frame
// stamped to decode before the frames it leads may show after the time.
// So decoding starts at the first key frame from where the seek lands,
// and where the first frame shown is still after the time (or there is
// none), the seek goes back further, each time twice as far, and at last
// to the clip's start.
void MediaInput::seekBefore(double seconds)
{
    if (untimed_) {  // no times to seek by: back to the first byte, counting frames again
        if (!restartAt([this] { return av_seek_frame(format_.get(), stream_, 0, AVSEEK_FLAG_BYTE) >= 0; }))
            throw RenderError(name_, "cannot seek in the clip");
        return;
    }
    const AVRational tb = format_->streams[stream_]->time_base;
    const auto timestampOf = [&](double at) { return startTimestamp_ + static_cast<int64_t>(at * tb.den / tb.num); };
    // A key frame decoded after the time is shown after it too: none is
    // waited for beyond it (and a tick, for the rounding).
    const std::optional<int64_t> keyFrameBy = timestampOf(seconds) + 1;
    for (double back = 0; seconds - back > 0; back = back > 0 ? 2 * back : kSeekBackFirst) {
        const int64_t target = timestampOf(seconds - back);
        if (!restartAt([&] { return av_seek_frame(format_.get(), stream_, target, AVSEEK_FLAG_BACKWARD) >= 0; },
                       keyFrameBy))
            break;
        if (pending_ && pendingSeconds_ <= seconds + tick_)
            return;
    }
    // The start: at the first frame, else before it, which a search by
    // times takes to the first packet.
    bool sought = false;
    for (const int64_t target : {startTimestamp_, timestampOf(-kSeekBackFirst)}) {
        if (!restartAt([&] { return av_seek_frame(format_.get(), stream_, target, AVSEEK_FLAG_BACKWARD) >= 0; }))
            continue;
        sought = true;
        if (pending_ && pendingSeconds_ <= seconds + tick_)
            return;
    }
    if (!sought)
        throw RenderError(name_, "cannot seek in the clip");
}

bool MediaInput::restartAt(const std::function<bool()> &seek, std::optional<int64_t> keyFrameBy)
{
    stopReading();
    pending_.reset();
    if (!seek())
        return false;
    fromStart_ = untimed_;
    if (keyFrameBy)
        video_->restartAtKeyFrame(*keyFrameBy);
    else
        video_->restart();
    if (deinterlacer_)
        deinterlacer_->restart();
    ended_ = false;
    current_.reset();
    previousStamp_.reset();
    decodeNext();
    return true;
}

void MediaInput::skipTo(double seconds)
{
    if (length_ && pending_ && seconds > pendingSeconds_ + tick_)
        seekBefore(seconds);
}

// An earlier frame than the one on show would be nearer to `at`.
bool MediaInput::behind(ClipTime at) const
{
    return current_ && earlierFrameIsNearer(at, previousStamp_, currentStamp_, clock_);
}

// The frames as they pass by frameAt: the one on show (current_ until
// another passes), the next one (pending_); only the one left on show
// is kept.
class MediaInput::PassingBy final : public PassingFrames {
public:
    explicit PassingBy(MediaInput &input) : input_(input) {}

    std::optional<int64_t> shown() const override
    {
        if (shown_)
            return shownStamp_;
        if (input_.current_)
            return input_.currentStamp_;
        return std::nullopt;
    }
    std::optional<int64_t> next() const override
    {
        return input_.pending_ ? std::optional<int64_t>(input_.pendingStamp_) : std::nullopt;
    }
    void showNext() override
    {
        if (const std::optional<int64_t> before = shown())
            input_.previousStamp_ = before;
        shown_ = std::move(input_.pending_);
        shownStamp_ = input_.pendingStamp_;
        input_.decodeNext();
    }

    // The frame that passed onto show, if any did, and its stamp.
    FramePtr shown_;
    int64_t shownStamp_ = 0;

private:
    MediaInput &input_;
};

SourceFramePtr MediaInput::frameAt(ClipTime at)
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

    const bool farAhead = pending_ && at.seconds() > pendingSeconds_ + kSeekAhead;
    if (behind(at) || farAhead)
        seekBefore(at.seconds());

    PassingBy frames(*this);
    showNearest(at, clock_, frames);
    if (frames.shown_) {
        current_ = std::make_shared<SourceFrame>(std::move(frames.shown_), shape_, renderSize_, fit_, name_);
        currentStamp_ = frames.shownStamp_;
    }
    if (!current_)
        throw RenderError(name_, "holds no frame to show");
    return current_;
}
