#include "output/frame_sink.h"

void FramePreparer::prepare(RenderedFrame &frame, RgbaScaler &scaler)
{
    if (!frame.picture)
        frame.picture = frame.source->picture(scaler);
}
