// A GIF's frames with a palette of their own colours: each frame (packed
// RGB, as the workers make it) is counted into the colour histogram and
// spooled to a temporary file; once the last is in, the palette is made
// and the frames come back one at a time, error-diffused to it. 255
// colours and one transparent entry, which lets the GIF encoder leave
// out what a frame has in common with the one before.
#ifndef LORVANTESSIMA_RENDER_PALETTE_GIF_H
#define LORVANTESSIMA_RENDER_PALETTE_GIF_H

#include <functional>
#include <string>

#include "support/memory_budget.h"
#include "output/frame_spool.h"
#include "output/gif_palette.h"

struct AVFrame;

class PaletteGif {
public:
    // Reserves what it holds from `budget`; the spool goes in `folder`.
    // Throws RenderError naming `output`.
    PaletteGif(Size size, const std::string &folder, const std::string &output, MemoryBudget &budget);

    void add(const AVFrame &rgb);
    int64_t frames() const { return spool_.frames(); }
    // Every frame, in order, as a PAL8 frame to `encode`.
    void replay(const std::function<void(AVFrame &)> &encode);

private:
    Size size_;
    std::string output_;
    ColourHistogram histogram_;
    FrameSpool spool_;
};

#endif
