// Where rendered frames go: written one by one, in order, then completed.
// Their files belong to the render's OutputSet, which names them only once
// every output is complete, so that an error or an interruption leaves
// none of them behind.
#ifndef LORVANTESSIMA_RENDER_FRAME_SINK_H
#define LORVANTESSIMA_RENDER_FRAME_SINK_H

#include <string>
#include <vector>

#include "picture.h"

struct RenderedFrame {
    PicturePtr picture;
    std::vector<uint8_t> png;  // the picture as a PNG file, when the sink wants one
};

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // The output's name, for messages.
    virtual const std::string &name() const = 0;
    // PNG bytes are made on the worker threads, in parallel, when wanted.
    virtual bool wantsPng() const { return false; }
    // Called in frame order, on the thread that drives the render.
    virtual void write(RenderedFrame frame) = 0;
    // After the last frame: completes the output, still under temporary names.
    virtual void finish() {}
};

#endif
