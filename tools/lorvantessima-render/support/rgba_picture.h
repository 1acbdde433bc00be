// A picture as the tool hands it to the filter: 4-byte pixels in the byte
// order R, G, B, A (FFmpeg's AV_PIX_FMT_RGBA), rows packed top to bottom.
// The filter treats bytes 0-2 alike and carries byte 3 over from input 1,
// so frames come back in the same order.
#ifndef LORVANTESSIMA_RENDER_PICTURE_H
#define LORVANTESSIMA_RENDER_PICTURE_H

#include <cstdint>
#include <memory>
#include <vector>

struct Size {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const Size &o) const { return width == o.width && height == o.height; }
    bool operator!=(const Size &o) const { return !(*this == o); }
};

struct Picture {
    Size size;
    std::vector<uint8_t> bytes;  // size.width x size.height x 4

    explicit Picture(Size s)
        : size(s), bytes(static_cast<size_t>(s.width) * static_cast<size_t>(s.height) * 4u) {}
    int32_t stride() const { return size.width * 4; }
    uint8_t *row(int32_t y) { return bytes.data() + static_cast<size_t>(y) * static_cast<size_t>(stride()); }
    const uint8_t *row(int32_t y) const { return bytes.data() + static_cast<size_t>(y) * static_cast<size_t>(stride()); }
};

using PicturePtr = std::shared_ptr<const Picture>;

#endif
