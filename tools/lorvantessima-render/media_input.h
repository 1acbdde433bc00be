// One input: a still picture, or a video clip whose frames are fetched by
// time. Decoding and scaling to the render size happen here.
#ifndef LORVANTESSIMA_RENDER_MEDIA_INPUT_H
#define LORVANTESSIMA_RENDER_MEDIA_INPUT_H

#include <optional>
#include <string>

#include "ffmpeg_ptr.h"
#include "picture.h"
#include "rgba_scaler.h"

class MediaInput {
public:
    // A generated picture: a still.
    explicit MediaInput(Picture picture, std::string name);
    // Opens and examines `file`; throws RenderError naming it when it is
    // missing, is neither a picture nor a clip, or cannot be decoded.
    explicit MediaInput(const std::string &file);
    MediaInput(const MediaInput &) = delete;
    MediaInput &operator=(const MediaInput &) = delete;

    const std::string &name() const { return name_; }
    Size nativeSize() const { return nativeSize_; }
    bool isClip() const { return length_.has_value(); }
    // A clip's length in seconds: from its first frame's start to its last
    // frame's end.
    double length() const { return *length_; }

    // Every picture comes at this size from now on; set before the first
    // pictureAt.
    void setRenderSize(Size size) { renderSize_ = size; }

    // The frame on show at `seconds` from the clip's start (its last frame
    // after the end); a still's picture at any time. Fastest for times that
    // grow from call to call; going back or far ahead seeks.
    PicturePtr pictureAt(double seconds);

private:
    struct Demuxer;
    void openDecoder();
    bool decodeNext();  // the next frame into pending_; false at the end
    void seekBefore(double seconds);
    double secondsOf(int64_t timestamp) const;

    std::string name_;
    Size nativeSize_;
    Size renderSize_;
    std::optional<double> length_;
    int64_t startTimestamp_ = 0;

    PicturePtr still_;

    // Clip decoding state.
    InputFormatPtr format_;
    CodecContextPtr decoder_;
    PacketPtr packet_;
    FramePtr frame_;
    int stream_ = -1;
    bool draining_ = false, ended_ = false;
    FramePtr pending_;  // decoded, not yet on show
    double pendingSeconds_ = 0;
    PicturePtr current_;
    double currentSeconds_ = 0;
    RgbaScaler scaler_;
};

#endif
