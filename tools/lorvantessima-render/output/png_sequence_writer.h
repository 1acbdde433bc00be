// One PNG file per frame, named by a pattern with %d (frames/%04d.png):
// frame k, counted from 0, goes to the pattern with k in place of %d. Each
// file holds exactly the frame's bytes.
#ifndef LORVANTESSIMA_RENDER_PNG_SEQUENCE_WRITER_H
#define LORVANTESSIMA_RENDER_PNG_SEQUENCE_WRITER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output/frame_sink.h"
#include "output/frame_pattern.h"
#include "commit/output_set.h"
#include "support/memory_budget.h"

// True when `name` is a frame pattern rather than a file name.
bool isFramePattern(const std::string &name);

class PngSequenceWriter : public FrameSink {
public:
    // Reserves what the files take; throws RenderError when any of the
    // `frames` names cannot be written. The pattern ends in .png.
    PngSequenceWriter(const FramePattern &pattern, std::int64_t frames, MemoryBudget &budget, OutputSet &outputs);

    const std::string &name() const override { return pattern_; }
    // Each frame's PNG is made on the workers.
    std::unique_ptr<FramePreparer> preparer() const override;
    void write(RenderedFrame frame) override;

private:
    std::string fileName(std::int64_t frame) const;

    std::string pattern_;
    FramePattern names_;
    OutputSet &outputs_;
    PendingFile *next_ = nullptr;
    std::int64_t written_ = 0;
};

#endif
