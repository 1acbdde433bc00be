// Where rendered frames go: written one by one, in order, then completed.
// Their files belong to the render's OutputSet, which names them only once
// every output is complete, so that an error or an interruption leaves
// none of them behind.
#ifndef LORVANTESSIMA_RENDER_FRAME_SINK_H
#define LORVANTESSIMA_RENDER_FRAME_SINK_H

#include <memory>
#include <string>
#include <vector>

#include "support/ffmpeg_ptr.h"
#include "support/rgba_picture.h"
#include "input/rgba_scaler.h"
#include "input/source_frame.h"

struct RenderedFrame {
    SourceFramePtr source;     // an input's frame, shown as it is
    PicturePtr picture;        // the frame in the filter's byte order, once made
    std::vector<uint8_t> png;  // the picture as a PNG file, when the sink wants one
    FramePtr video;            // the frame in an encoder's pixels, when the sink wants one
};

// A transition's frame as the filter composed it: rows `stride` bytes
// apart, of `size`, in the filter's own buffer (valid only while they are
// being prepared) or, where `picture` is set, that picture's.
struct ComposedRows {
    const uint8_t *bytes;
    int32_t stride;
    Size size;
    PicturePtr picture;
};

// Readies frames for a sink's write on one worker thread, in parallel with
// the other workers: the conversions and encodings that do not depend on
// the order of frames. The default makes the picture of an input's frame.
class FramePreparer {
public:
    virtual ~FramePreparer() = default;
    // `scaler` is the worker's own.
    virtual void prepare(RenderedFrame &frame, RgbaScaler &scaler);
    // A transition's frame, before the filter moves on. The default keeps
    // the rows as the frame's picture (copied out of the filter's buffer)
    // and prepares that.
    virtual void prepareComposed(RenderedFrame &frame, const ComposedRows &rows, RgbaScaler &scaler);
};

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // The output's name, for messages.
    virtual const std::string &name() const = 0;
    // Bytes the frames in flight to it may take.
    virtual size_t inFlightBudget() const { return size_t(1) << 30; }
    // True when an input's frame reaches write() as decoded, without a picture.
    virtual bool takesDecodedFrames() const { return false; }
    // True when it takes each frame slower than a clip's decoder on a
    // thread or two decodes them, on any number of cores: its clips are
    // then decoded on few threads, in less memory.
    virtual bool slowerThanDecoding() const { return false; }
    // One for each worker thread.
    virtual std::unique_ptr<FramePreparer> preparer() const { return std::make_unique<FramePreparer>(); }
    // Called in frame order, on the thread that drives the render.
    virtual void write(RenderedFrame frame) = 0;
    // After the last frame: completes the output, still under temporary names.
    virtual void finish() {}
};

#endif
