// Test pictures: 4-byte pixels with any row stride, negative and odd ones
// included, in storage that the picture owns.
#ifndef LORVANTESSIMA_TEST_PICTURE_H
#define LORVANTESSIMA_TEST_PICTURE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct Pixel {
    uint8_t b[4];
    bool operator==(const Pixel &o) const
    {
        return b[0] == o.b[0] && b[1] == o.b[1] && b[2] == o.b[2] && b[3] == o.b[3];
    }
};

class Picture {
public:
    // Rows `stride` bytes apart (0 means width x 4); a negative stride puts
    // the top row last in memory. Bytes between rows are filled with 0xEE.
    Picture(int32_t width, int32_t height, int32_t stride = 0);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t stride() const { return stride_; }
    const uint8_t *top() const { return top_; }  // first byte of the top row

    Pixel at(int32_t x, int32_t y) const;
    void set(int32_t x, int32_t y, Pixel p);
    void fill(const std::function<Pixel(int32_t x, int32_t y)> &colour);
    // Every byte from a small generator: no two neighbouring pixels alike.
    void fillNoise(uint32_t seed);

    const std::vector<uint8_t> &storage() const { return storage_; }

private:
    uint8_t *pixel(int32_t x, int32_t y) const;

    int32_t width_, height_, stride_;
    std::vector<uint8_t> storage_;
    uint8_t *top_;
};

#endif
