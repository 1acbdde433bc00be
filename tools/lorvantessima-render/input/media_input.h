// One input: a still picture, or a video clip whose frames are fetched by
// time. Decoding and scaling to the render size happen here.
#ifndef LORVANTESSIMA_RENDER_MEDIA_INPUT_H
#define LORVANTESSIMA_RENDER_MEDIA_INPUT_H

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "job/memory_budget.h"
#include "support/ffmpeg_ptr.h"
#include "input/colour_tags.h"
#include "timeline/frame_rate.h"
#include "compose/picture.h"
#include "input/picture_fit.h"
#include "input/source_frame.h"

class MediaInput {
public:
    // A generated picture: a still.
    explicit MediaInput(Picture picture, std::string name);
    // Opens and examines `file`; throws RenderError naming it when it is
    // missing, is neither a picture nor a clip, or cannot be decoded, or
    // its pictures exceed `allowance`.
    MediaInput(const std::string &file, const DecoderAllowance &allowance);
    ~MediaInput();
    MediaInput(const MediaInput &) = delete;
    MediaInput &operator=(const MediaInput &) = delete;

    const std::string &name() const { return name_; }
    // The size players show it at: turned upright, with square pixels.
    Size nativeSize() const { return nativeSize_; }
    bool isClip() const { return length_.has_value(); }
    // A clip's length in seconds: from its first frame's start to its last
    // frame's end.
    double length() const { return *length_; }
    // The rate the clip's container states; nothing for a picture or when
    // the container leaves it open.
    std::optional<FrameRate> frameRate() const { return frameRate_; }
    // Where the clip starts on the file's own clock, in seconds.
    double startSeconds() const;
    // Its colour, as its first frame is tagged or players take it.
    const Colour &colour() const { return colour_; }

    // Every picture comes at this size from now on; set before the first
    // pictureAt.
    void setRenderSize(Size size, Fit fit = Fit::Pad)
    {
        renderSize_ = size;
        fit_ = fit;
    }

    // The frame on show at `seconds` from the clip's start (its last frame
    // after the end); a still's at any time. Fastest for times that grow
    // from call to call; going back or far ahead seeks. A clip is decoded
    // on a thread of its own, a few frames ahead of the calls.
    SourceFramePtr frameAt(double seconds);
    // The next frameAt is for `seconds` or later: a clip seeks to the key
    // frame before it rather than decode all that comes before.
    void skipTo(double seconds);
    // Starts decoding ahead now, before the first frameAt that needs it.
    void readAheadNow();
    const FrameShape &shape() const { return shape_; }

private:
    struct Demuxer;
    void openDecoder();
    bool decodeNext();  // the next frame into pending_; false at the end
    // On the decoding thread (or before it starts): the next frame and its time.
    bool decodeFrame(FramePtr &frame, double &seconds);
    void readAhead();
    void stopReading();
    void seekBefore(double seconds);
    double secondsOf(int64_t timestamp) const;
    void skippedDamaged(int error);

    std::string name_;
    std::optional<DecoderAllowance> allowance_;  // a file's decoder's
    Size nativeSize_;
    Size renderSize_;
    std::optional<double> length_;
    int64_t startTimestamp_ = 0;
    double tolerance_ = 0;  // in seconds: see halfTick
    std::optional<FrameRate> frameRate_;
    bool warnedDamaged_ = false;
    bool untimed_ = false;    // a raw stream: frames are counted, not timed
    bool fromStart_ = true;   // the next frame decoded is the clip's first
    double frameSeconds_ = 0;
    int lastDecodeError_ = 0;
    Fit fit_ = Fit::Pad;
    FrameShape shape_;
    Colour colour_{true};  // generated pictures are RGB

    PicturePtr still_;
    SourceFramePtr stillFrame_;

    // Clip decoding state.
    InputFormatPtr format_;
    CodecContextPtr decoder_;
    PacketPtr packet_;
    FramePtr frame_;
    int stream_ = -1;
    bool draining_ = false, ended_ = false;
    double decodedSeconds_ = 0;  // the time of the last frame decoded
    bool oneFrame_ = false;  // a picture: decoded on this thread, which then sees its size
    FramePtr pending_;  // decoded, not yet on show
    double pendingSeconds_ = 0;
    SourceFramePtr current_;
    double currentSeconds_ = 0;

    // Frames decoded ahead, handed from the decoding thread to the caller.
    struct Decoded {
        FramePtr frame;
        double seconds;
    };
    std::thread reader_;
    std::mutex readMutex_;
    std::condition_variable readChanged_;
    std::deque<Decoded> ready_;
    bool readerDone_ = false, stopReader_ = false;
    std::exception_ptr readerError_;
};

#endif
