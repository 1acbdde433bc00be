// Writes a frame front to back with non-temporal stores, so that a frame
// larger than the caches neither reads every line it overwrites nor pushes
// the inputs out of the cache.
#ifndef LORVANTESSIMA_FRAME_STREAM_H
#define LORVANTESSIMA_FRAME_STREAM_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#define LORVANTESSIMA_HAS_FRAME_STREAM 1

#include <emmintrin.h>

// The frame is written in order, pixel after pixel, through merge, copy and
// pixel. Aligned 16-byte blocks go out whole, single pixels as 4-byte
// non-temporal stores; the write-combining buffers join consecutive stores
// into whole lines, so a run that ends inside a line costs nothing extra.
// Only the frame's own bytes are written.
class FrameStream {
public:
    // `frame` must be 4-byte aligned.
    explicit FrameStream(uint8_t *frame) : out_(frame) {}

    // `pixels` pixels: bytes 0-2 of the curtain's, byte 3 of the background's.
    void merge(const uint8_t *curtain, const uint8_t *background, size_t pixels);
    // `pixels` pixels of the background as they are.
    void copy(const uint8_t *background, size_t pixels);
    // One pixel, its 4 bytes in memory order.
    void pixel(const uint8_t bytes[4])
    {
        int word;
        std::memcpy(&word, bytes, 4);
        _mm_stream_si32(reinterpret_cast<int *>(out_), word);
        out_ += 4;
    }

    // Orders the non-temporal stores before whatever the caller does next.
    void finish();

private:
    uint8_t *out_;  // the next pixel of the frame
};

#endif

#endif
