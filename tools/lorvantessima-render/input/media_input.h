// One input: a still picture, or a video clip whose frames are fetched by
// time. Decoding and scaling to the render size happen here.
#ifndef LORVANTESSIMA_RENDER_MEDIA_INPUT_H
#define LORVANTESSIMA_RENDER_MEDIA_INPUT_H

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "support/memory_budget.h"
#include "support/ffmpeg_ptr.h"
#include "input/clip_timeline.h"
#include "input/colour_tags.h"
#include "input/deinterlacer.h"
#include "input/input_file.h"
#include "input/picture_limits.h"
#include "input/stream_decoder.h"
#include "timeline/clip_time.h"
#include "timeline/frame_choice.h"
#include "timeline/frame_rate.h"
#include "support/rgba_picture.h"
#include "input/picture_fit.h"
#include "input/source_frame.h"

class MediaInput {
public:
    // A generated picture: a still.
    explicit MediaInput(Picture picture, std::string name);
    // Opens and examines `file`; throws RenderError naming it when it is
    // missing, is neither a picture nor a clip, or cannot be decoded, or
    // its pictures exceed `allowance`. An interlaced clip is deinterlaced
    // unless `deinterlace` is false.
    // `watchers` gives what else learns from the scan of its packets.
    MediaInput(const std::string &file, const DecoderAllowance &allowance, bool deinterlace = true,
               const PacketWatchers &watchers = {});
    // The same for a file already opened: an edit opens every input once,
    // and examines each again when its turn comes. `scanned` is what an
    // earlier scan of the clip's packets learnt (extent()): given, the
    // packets are not read again for it.
    explicit MediaInput(InputFilePtr file, bool deinterlace = true, std::optional<ClipExtent> scanned = std::nullopt,
                        const PacketWatchers &watchers = {});
    ~MediaInput();
    MediaInput(const MediaInput &) = delete;
    MediaInput &operator=(const MediaInput &) = delete;

    const std::string &name() const { return name_; }
    // The file every other reader of this input reads (its sound, its
    // packets); null for a generated picture.
    const InputFilePtr &file() const { return file_; }
    // The size players show it at: turned upright, with square pixels.
    Size nativeSize() const { return nativeSize_; }
    bool isClip() const { return length_.has_value(); }
    // A clip's length in seconds: from its first frame's start to its last
    // frame's end.
    double length() const { return *length_; }
    // The rate the clip's container states; nothing for a picture or when
    // the container leaves it open.
    std::optional<FrameRate> frameRate() const { return frameRate_; }
    // What the scan of a clip's packets found: to open it again without
    // reading them again. Empty for a generated picture.
    const ClipExtent &extent() const { return extent_; }
    // What watched that scan, if anything did.
    const std::shared_ptr<PacketWatcher> &watcher() const { return watcher_; }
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

    // The frame on show at `at` from the clip's start (its last frame
    // after the end), chosen as timeline/frame_choice.h tells; a still's at
    // any time. Fastest for times that grow from call to call; going back
    // or far ahead seeks. A clip is decoded on a thread of its own, a few
    // frames ahead of the calls.
    SourceFramePtr frameAt(ClipTime at);
    // The next frameAt is for `seconds` or later: a clip seeks to the key
    // frame before it rather than decode all that comes before.
    void skipTo(double seconds);
    // Starts decoding ahead now, before the first frameAt that needs it.
    void readAheadNow();
    const FrameShape &shape() const { return shape_; }

private:
    void openDecoder();
    void refuseStatedSize();
    bool decodeNext();  // the next frame into pending_; false at the end
    // On the decoding thread (or before it starts): the next frame and its time.
    bool decodeFrame(FramePtr &frame, double &seconds, int64_t &stamp);
    bool decodeRaw();  // the decoder's next frame into frame_, deinterlaced when it is to be
    void readAhead();
    void stopReading();
    void seekBefore(double seconds);
    // Seeks by `seek` (false when it fails) and decodes the first frame
    // from there into pending_; with `keyFrameBy`, from the first key frame
    // decoded by that time (none after it).
    bool restartAt(const std::function<bool()> &seek, std::optional<int64_t> keyFrameBy = std::nullopt);
    double secondsOf(int64_t timestamp) const;
    void refused(int error);
    void skippedDamaged(int error);
    bool behind(ClipTime at) const;
    class PassingBy;  // the frames frameAt sees pass by

    std::string name_;
    InputFilePtr file_;
    Size nativeSize_;
    Size renderSize_;
    std::optional<double> length_;
    ClipExtent extent_;
    std::shared_ptr<PacketWatcher> watcher_;
    int64_t startTimestamp_ = 0;
    double tick_ = 0;  // the time base's, in seconds: how well frame times are known
    // The clock frames are stamped on, in ticks from the clip's start: the
    // stream's time base, or a frame at the clip's rate for a raw stream.
    TimeBase clock_;
    int64_t frameTicks_ = 1;  // a frame without a time comes this many ticks after the one before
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
    InputReader format_;
    std::unique_ptr<PictureLimit> limit_;  // outlives the decoder, which calls it
    std::unique_ptr<PacketWatcher> guard_;  // of a clip whose ends alone were scanned; outlives the decoder too
    std::unique_ptr<StreamDecoder> video_;
    std::unique_ptr<Deinterlacer> deinterlacer_;  // for an interlaced clip
    bool deinterlace_ = true;
    FramePtr frame_;
    int stream_ = -1;
    bool ended_ = false;
    double decodedSeconds_ = 0;  // the time of the last frame decoded
    int64_t decodedStamp_ = 0;   // and its stamp
    bool oneFrame_ = false;  // a picture: decoded on this thread, which then sees its size
    FramePtr pending_;  // decoded, not yet on show
    double pendingSeconds_ = 0;
    int64_t pendingStamp_ = 0;
    SourceFramePtr current_;
    int64_t currentStamp_ = 0;
    std::optional<int64_t> previousStamp_;  // the frame's before current_, when it passed by

    // Frames decoded ahead, handed from the decoding thread to the caller.
    struct Decoded {
        FramePtr frame;
        double seconds;
        int64_t stamp;
    };
    std::thread reader_;
    std::mutex readMutex_;
    std::condition_variable readChanged_;
    std::deque<Decoded> ready_;
    bool readerDone_ = false, stopReader_ = false;
    std::exception_ptr readerError_;
};

#endif
