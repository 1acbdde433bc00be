// One frame of an input, as decoded, shared by every output frame that
// shows it. Its RGBA picture at the render size is made once, on the first
// worker that needs it; frames that reach the encoder as they are never
// need one.
#ifndef LORVANTESSIMA_RENDER_SOURCE_FRAME_H
#define LORVANTESSIMA_RENDER_SOURCE_FRAME_H

#include <memory>
#include <mutex>
#include <string>

#include "support/ffmpeg_ptr.h"
#include "support/rgba_picture.h"
#include "input/picture_fit.h"
#include "input/rgba_scaler.h"

class SourceFrame {
public:
    // A picture already in the filter's byte order and at the render size.
    explicit SourceFrame(PicturePtr picture);
    // A decoded frame, to be laid into a picture of `target` size by `fit`.
    SourceFrame(FramePtr decoded, FrameShape shape, Size target, Fit fit, const std::string &name);

    // Null for a picture given as one.
    const AVFrame *decoded() const { return decoded_.get(); }
    const FrameShape &shape() const { return shape_; }
    Size target() const { return target_; }
    Fit fit() const { return fit_; }

    // The picture; safe on any number of threads at once, each with a scaler of its own.
    PicturePtr picture(RgbaScaler &scaler) const;

private:
    FramePtr decoded_;
    FrameShape shape_;
    Size target_;
    Fit fit_ = Fit::Pad;
    const std::string *name_ = nullptr;  // the input's, which outlives its frames
    mutable std::once_flag made_;
    mutable PicturePtr picture_;
};

using SourceFramePtr = std::shared_ptr<const SourceFrame>;

#endif
