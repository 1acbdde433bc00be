// The contact sheet: transition frames side by side on one PNG, each one
// exactly as composed, in a thin dark frame.
#ifndef LORVANTESSIMA_RENDER_CONTACT_SHEET_H
#define LORVANTESSIMA_RENDER_CONTACT_SHEET_H

#include <memory>
#include <string>
#include <vector>

#include "output/frame_sink.h"
#include "commit/output_set.h"
#include "support/memory_budget.h"

// The gap around and between frames, in pixels.
int32_t sheetGap(Size frame);

class ContactSheet : public FrameSink {
public:
    // Checks the size, reserves its memory and creates the (temporary)
    // file; throws RenderError. `path` ends in .png. `frames` a row, one
    // row for each of an edit's `rows` transitions.
    ContactSheet(std::string path, Size frame, int frames, MemoryBudget &budget, OutputSet &outputs, int rows = 1);

    const std::string &name() const override { return path_; }
    void write(RenderedFrame frame) override;
    // Encodes the sheet.
    void finish() override;

private:
    Picture &blankSheet();

    std::string path_;
    Size frame_;
    int frames_;
    int rows_;
    std::unique_ptr<Picture> sheet_;  // made with the first frame
    size_t laid_ = 0;                 // frames laid into it so far
    PendingFile *file_ = nullptr;
};

#endif
