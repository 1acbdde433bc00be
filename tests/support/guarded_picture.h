// A picture in guarded memory: exactly the bytes its rows span, rows
// `rowStep` bytes apart (a negative step puts the top row last), flush with
// a guard page, so that a read one byte past the picture faults at once.
#ifndef LORVANTESSIMA_TEST_GUARDED_PICTURE_H
#define LORVANTESSIMA_TEST_GUARDED_PICTURE_H

#include <cstddef>
#include <cstdint>

#include "guarded_buffer.h"

class GuardedPicture {
public:
    // The bytes rows of width x 4 span, `rowStep` apart; none without pixels.
    static uint64_t spanBytes(int32_t width, int32_t height, int64_t rowStep);

    // Sizes >= 0. Without pixels the memory is empty and `top` lies on a guard.
    GuardedPicture(int32_t width, int32_t height, int64_t rowStep,
                   GuardedBuffer::Flush flush = GuardedBuffer::Flush::End);

    GuardedBuffer &memory() { return memory_; }
    const GuardedBuffer &memory() const { return memory_; }
    const uint8_t *top() const { return top_; }  // first byte of the top row
    int64_t rowStep() const { return rowStep_; }

    // Every byte from a small generator.
    void fillNoise(uint32_t seed);

    // An inaccessible page: an address that is never to be read.
    static const uint8_t *forbidden();

private:
    int64_t rowStep_;
    GuardedBuffer memory_;
    const uint8_t *top_;
};

#endif
