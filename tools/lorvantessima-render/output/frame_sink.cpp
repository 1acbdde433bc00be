/*
 * Makes the picture of a frame that has none yet, from its source or from a transition's composed
 * rows.
 */
#include "output/frame_sink.h"

#include <cstring>


void FramePreparer::prepare(RenderedFrame &frame, RgbaScaler &scaler)
{
    if (!frame.picture)
        frame.picture = frame.source->picture(scaler);
}

void FramePreparer::prepareComposed(RenderedFrame &frame, const ComposedRows &rows, RgbaScaler &scaler)
{
    if (rows.picture) {
        frame.picture = rows.picture;
    } else {
        auto copy = std::make_shared<Picture>(rows.size);
        for (int32_t y = 0; y < rows.size.height; ++y)
            std::memcpy(copy->row(y), rows.bytes + static_cast<ptrdiff_t>(y) * rows.stride,
                        static_cast<size_t>(copy->stride()));
        frame.picture = std::move(copy);
    }
    // The picture is set by now, so the default prepare() converts nothing, but an override still
    // gets its turn.
    prepare(frame, scaler);
}
