// A GIF's palette, made from the colours of all its frames: a histogram
// gathered as the frames are written (a fixed table, whatever the length),
// then cut into boxes along their widest spread, the box holding the most
// squared error first; each colour is its box's mean. Pictures of at most
// as many colours as the palette holds keep them exactly. Integer
// arithmetic throughout: the same palette from the same frames on every
// build.
#ifndef LORVANTESSIMA_RENDER_GIF_PALETTE_H
#define LORVANTESSIMA_RENDER_GIF_PALETTE_H

#include <cstddef>
#include <cstdint>
#include <vector>

class ColourHistogram {
public:
    // The table's bytes, for the memory budget.
    static constexpr size_t kBytes = (size_t(1) << 18) * 32;

    ColourHistogram();
    // One frame of packed RGB, `stride` bytes a row.
    void add(const uint8_t *rgb, int width, int height, ptrdiff_t stride);
    // At most `colours` entries, 0xRRGGBB; none before any frame.
    std::vector<uint32_t> palette(int colours) const;

private:
    struct Bin {
        uint64_t count, r, g, b;  // pixels, and the sums of their channels
    };
    std::vector<Bin> bins_;  // 6 bits a channel
    // The exact colours seen, while there are few (sorted).
    std::vector<uint32_t> exact_;
    bool fewColours_ = true;
};

#endif
