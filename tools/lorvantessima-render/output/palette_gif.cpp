#include "output/palette_gif.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>

#include "output/palette_dither.h"
#include "support/ffmpeg_ptr.h"
#include "support/interruption.h"
#include "support/render_error.h"
#include "support/usable_cpus.h"

namespace {

constexpr int kColours = 255;  // and index 255 transparent

// Bands of a frame dithered at once: past eight, memory bandwidth and the
// encoder, on the thread that waits for them, gain little more.
int ditherThreads()
{
    return std::min(poolThreads(), 8);
}

uint64_t heldBytes(Size size)
{
    const uint64_t indexFrame = static_cast<uint64_t>(size.width) * size.height + 1024;
    return ColourHistogram::kBytes + FrameSpool::bytesFor(size) + PaletteDither::bytesFor(size, ditherThreads()) + indexFrame;
}

// Reserves what the palette stage holds, before any of it is allocated.
Size reserveFor(MemoryBudget &budget, const std::string &output, Size size)
{
    budget.reserve(output, "a GIF's palette", heldBytes(size));
    return size;
}

}  // namespace

PaletteGif::PaletteGif(Size size, const std::string &folder, const std::string &output, MemoryBudget &budget)
    : size_(reserveFor(budget, output, size)), output_(output), spool_(size_, folder, output)
{
}

void PaletteGif::add(const AVFrame &rgb)
{
    histogram_.add(rgb.data[0], size_.width, size_.height, rgb.linesize[0]);
    spool_.append(rgb.data[0], rgb.linesize[0]);
}

void PaletteGif::replay(const std::function<void(AVFrame &)> &encode)
{
    const std::vector<uint32_t> colours = histogram_.palette(kColours);
    if (colours.empty())
        return;
    PaletteDither dither(colours, size_, ditherThreads());
    spool_.rewind();
    for (int64_t i = 0; i < spool_.frames(); ++i) {
        stopIfInterrupted();
        FramePtr frame(av_frame_alloc());
        if (!frame)
            throw RenderError(output_, "out of memory");
        frame->format = AV_PIX_FMT_PAL8;
        frame->width = size_.width;
        frame->height = size_.height;
        if (av_frame_get_buffer(frame.get(), 0) < 0)
            throw RenderError(output_, "out of memory");
        // 0xAARRGGBB in native order, as FFmpeg keeps palettes; unused
        // entries opaque black, the last one transparent.
        uint32_t *palette = reinterpret_cast<uint32_t *>(frame->data[1]);
        for (int e = 0; e < 256; ++e)
            palette[e] = e < static_cast<int>(colours.size()) ? 0xff000000u | colours[e] : 0xff000000u;
        palette[255] = 0;
        dither.map(spool_.next(), static_cast<ptrdiff_t>(size_.width) * 3, frame->data[0], frame->linesize[0]);
        encode(*frame);
    }
}
