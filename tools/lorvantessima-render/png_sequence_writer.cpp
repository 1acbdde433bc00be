#include "png_sequence_writer.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <strings.h>

#include <climits>
#include <vector>

#include "png_encoder.h"
#include "render_error.h"

namespace {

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

PngSequenceWriter::PngSequenceWriter(std::string pattern) : pattern_(std::move(pattern))
{
    if (!isFramePattern(pattern_))
        throw RenderError(pattern_, "is not a frame pattern with one %d");
    if (!endsWithPng(pattern_))
        throw RenderError(pattern_, "frames are written as PNG: end the pattern in .png");
    // The first file now, so that an unwritable folder fails before any work.
    files_.push_back(std::make_unique<PendingFile>(fileName(0)));
}

std::string PngSequenceWriter::fileName(long frame) const
{
    std::vector<char> name(pattern_.size() + 32);
    if (frame > INT_MAX ||
        av_get_frame_filename2(name.data(), static_cast<int>(name.size()), pattern_.c_str(),
                               static_cast<int>(frame), 0) != 0)
        throw RenderError(pattern_, "cannot name frame " + std::to_string(frame));
    return name.data();
}

std::unique_ptr<FramePreparer> PngSequenceWriter::preparer() const
{
    return std::make_unique<PngPreparer>(pattern_);
}

void PngSequenceWriter::write(RenderedFrame frame)
{
    if (written_ > 0)
        files_.push_back(std::make_unique<PendingFile>(fileName(written_)));
    files_.back()->writeAll(frame.png.data(), frame.png.size());
    ++written_;
}

void PngSequenceWriter::commit()
{
    for (auto &file : files_)
        file->commit();
}
