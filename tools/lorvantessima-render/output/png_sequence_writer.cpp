#include "output/png_sequence_writer.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <strings.h>

#include <climits>

#include "support/memory_budget.h"
#include "output/png_encoder.h"
#include "support/render_error.h"

namespace {

// What the output set holds for one frame's file, names included.
constexpr uint64_t kBytesPerFile = 512;

class PngPreparer : public FramePreparer {
public:
    explicit PngPreparer(const std::string &name) : name_(name) {}
    void prepare(RenderedFrame &frame, RgbaScaler &scaler) override
    {
        FramePreparer::prepare(frame, scaler);
        frame.png = encodePng(*frame.picture, name_);
        frame.picture.reset();
        frame.source.reset();
    }

private:
    const std::string &name_;
};

}  // namespace

bool isFramePattern(const std::string &name)
{
    char probe[4096];
    return av_get_frame_filename2(probe, sizeof probe, name.c_str(), 1, 0) == 0;
}

PngSequenceWriter::PngSequenceWriter(const FramePattern &pattern, std::int64_t frames, MemoryBudget &budget,
                                     OutputSet &outputs)
    : pattern_(pattern.text()), names_(pattern), outputs_(outputs)
{
    if (frames - 1 > INT_MAX)
        throw RenderError(pattern_, "would need " + std::to_string(frames) + " frames, more than a pattern numbers");
    // Each frame's file is held until the names are taken together.
    budget.reserve(pattern_, std::to_string(frames) + " frame files", static_cast<uint64_t>(frames) * kBytesPerFile);
    // Every name now, so that an old file or an input in the way fails
    // before any work; the first file too, for an unwritable folder.
    for (std::int64_t k = 1; k < frames; ++k)
        outputs_.check(fileName(k));
    next_ = &outputs_.create(fileName(0));
}

std::string PngSequenceWriter::fileName(std::int64_t frame) const
{
    if (frame > INT_MAX)
        throw RenderError(pattern_, "cannot name frame " + std::to_string(frame));
    return names_.name(frame);
}

std::unique_ptr<FramePreparer> PngSequenceWriter::preparer() const
{
    return std::make_unique<PngPreparer>(pattern_);
}

void PngSequenceWriter::write(RenderedFrame frame)
{
    if (!next_)
        next_ = &outputs_.create(fileName(written_));
    next_->writeAll(frame.png.data(), frame.png.size());
    next_ = nullptr;
    ++written_;
}
