#include "picture.h"

#include "noise.h"

#include <cstdlib>
#include <cstring>

Picture::Picture(int32_t width, int32_t height, int32_t stride)
    : width_(width), height_(height), stride_(stride ? stride : width * 4)
{
    const size_t step = static_cast<size_t>(std::abs(stride_));
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    const size_t rows = height > 0 ? static_cast<size_t>(height) : 0;
    // The last row needs only its own bytes; a stride shorter than a row
    // (which only input 0's rounding can make use of) still gets whole rows.
    const size_t bytes = rows == 0 ? 4 : (rows - 1) * step + rowBytes + 4;
    storage_.assign(bytes, 0xEE);
    top_ = storage_.data() + (stride_ < 0 ? (rows ? rows - 1 : 0) * step : 0);
}

uint8_t *Picture::pixel(int32_t x, int32_t y) const
{
    return top_ + static_cast<ptrdiff_t>(y) * stride_ + 4 * x;
}

Pixel Picture::at(int32_t x, int32_t y) const
{
    Pixel p;
    std::memcpy(p.b, pixel(x, y), 4);
    return p;
}

void Picture::set(int32_t x, int32_t y, Pixel p)
{
    std::memcpy(pixel(x, y), p.b, 4);
}

void Picture::fill(const std::function<Pixel(int32_t, int32_t)> &colour)
{
    for (int32_t y = 0; y < height_; ++y)
        for (int32_t x = 0; x < width_; ++x)
            set(x, y, colour(x, y));
}

void Picture::fillNoise(uint32_t seed)
{
    NoiseBytes noise(seed);
    fill([&noise](int32_t, int32_t) {
        Pixel p;
        for (uint8_t &byte : p.b)
            byte = noise.next();
        return p;
    });
}
