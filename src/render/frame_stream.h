// Writes a frame front to back in whole 16-byte blocks with non-temporal
// stores, so that a frame larger than the caches neither reads every line
// it overwrites nor pushes the inputs out of the cache.
#ifndef LORVANTESSIMA_FRAME_STREAM_H
#define LORVANTESSIMA_FRAME_STREAM_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#define LORVANTESSIMA_HAS_FRAME_STREAM 1

// The frame is written in order, pixel after pixel, through merge, copy and
// pixel. Every aligned block of four pixels goes out in one 16-byte
// streaming store: pixels of a block that runs end inside wait in
// `pending_` until the block is complete. (Single-pixel streaming stores
// between the blocks would break up the processor's write combining.)
// Only the frame's own bytes are written: a first block that starts before
// the frame and an incomplete last one go out pixel by pixel.
class FrameStream {
public:
    // `frame` must be 4-byte aligned (any phase within 16 bytes).
    explicit FrameStream(uint8_t *frame)
    {
        const uintptr_t phase = reinterpret_cast<uintptr_t>(frame) & 15;
        block_ = frame - phase;
        fill_ = first_ = static_cast<int>(phase / 4);
    }

    // `pixels` pixels: bytes 0-2 of the curtain's, byte 3 of the background's.
    void merge(const uint8_t *curtain, const uint8_t *background, size_t pixels);
    // `pixels` pixels of the background as they are.
    void copy(const uint8_t *background, size_t pixels);
    // One pixel, its 4 bytes in memory order.
    void pixel(const uint8_t bytes[4])
    {
        std::memcpy(&pending_[fill_], bytes, 4);
        if (++fill_ == 4)
            flushBlock();
    }

    // Writes what still waits and orders the streaming stores before
    // whatever the caller does next.
    void finish();

private:
    void put(uint32_t word)
    {
        pending_[fill_] = word;
        if (++fill_ == 4)
            flushBlock();
    }
    void flushBlock();
    void writePending(int end);

    uint32_t pending_[4];  // pixels of the block at block_, in memory order
    uint8_t *block_;       // 16-byte aligned
    int fill_;             // slots of pending_ in use, those before first_ included
    int first_;            // slots before it lie before the frame (first block only)
};

#endif

#endif
