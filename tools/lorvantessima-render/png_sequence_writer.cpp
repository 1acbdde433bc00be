#include "png_sequence_writer.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <strings.h>

#include <climits>

#include "memory_budget.h"
#include "render_error.h"

namespace {

// What the output set holds for one frame's file, names included.
constexpr uint64_t kBytesPerFile = 512;

bool endsWithPng(const std::string &name)
{
    return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".png") == 0;
}

}  // namespace

bool isFramePattern(const std::string &name)
{
    char probe[4096];
    return av_get_frame_filename2(probe, sizeof probe, name.c_str(), 1, 0) == 0;
}

PngSequenceWriter::PngSequenceWriter(std::string pattern, long frames, OutputSet &outputs)
    : pattern_(std::move(pattern)), names_(pattern_), outputs_(outputs)
{
    if (!endsWithPng(pattern_))
        throw RenderError(pattern_, "frames are written as PNG: end the pattern in .png");
    if (frames - 1 > INT_MAX)
        throw RenderError(pattern_, "would need " + std::to_string(frames) + " frames, more than a pattern numbers");
    // Each frame's file is held until the names are taken together.
    reserveMemory(pattern_, std::to_string(frames) + " frame files", static_cast<uint64_t>(frames) * kBytesPerFile);
    // Every name now, so that an old file or an input in the way fails
    // before any work; the first file too, for an unwritable folder.
    for (long k = 1; k < frames; ++k)
        outputs_.check(fileName(k));
    next_ = &outputs_.create(fileName(0));
}

std::string PngSequenceWriter::fileName(long frame) const
{
    if (frame > INT_MAX)
        throw RenderError(pattern_, "cannot name frame " + std::to_string(frame));
    return names_.name(frame);
}

void PngSequenceWriter::write(RenderedFrame frame)
{
    if (!next_)
        next_ = &outputs_.create(fileName(written_));
    next_->writeAll(frame.png.data(), frame.png.size());
    next_ = nullptr;
    ++written_;
}
