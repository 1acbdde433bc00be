/*
 * Holds a ready picture, or a decoded frame that picture() fits on its first call.
 */
#include "input/source_frame.h"

extern "C" {
#include <libavutil/frame.h>
}

SourceFrame::SourceFrame(PicturePtr picture) : target_(picture->size), picture_(std::move(picture))
{
    // Uses up the flag, so picture() never runs its lambda, which would dereference the null
    // decoded_.
    std::call_once(made_, [] {});
}

SourceFrame::SourceFrame(FramePtr decoded, FrameShape shape, Size target, Fit fit, const std::string &name)
    : decoded_(std::move(decoded)), shape_(shape), target_(target), fit_(fit), name_(&name)
{
}

PicturePtr SourceFrame::picture(RgbaScaler &scaler) const
{
    // Concurrent callers wait here for the first; if fitFrame throws, the flag stays unset and the
    // next call tries again.
    std::call_once(made_, [&] {
        picture_ = std::make_shared<Picture>(fitFrame(scaler, *decoded_, shape_, target_, fit_, *name_));
    });
    return picture_;
}
