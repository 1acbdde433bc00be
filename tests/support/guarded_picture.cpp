/*
 * Sizes a guarded buffer to just the bytes a picture's rows span, and points top_ at the top row,
 * which for a negative step is the last one in memory.
 */
#include "guarded_picture.h"

#include "noise.h"

uint64_t GuardedPicture::spanBytes(int32_t width, int32_t height, int64_t rowStep)
{
    if (width <= 0 || height <= 0)
        return 0;  // nothing is read of a picture without pixels
    const uint64_t step = static_cast<uint64_t>(rowStep < 0 ? -rowStep : rowStep);
    // The last row counts only its pixels: 3 x 2 with a step of -16 spans 16 + 12 = 28 bytes, and
    // top_ then lies 16 bytes in.
    return static_cast<uint64_t>(height - 1) * step + static_cast<uint64_t>(width) * 4;
}

GuardedPicture::GuardedPicture(int32_t width, int32_t height, int64_t rowStep,
                               GuardedBuffer::Flush flush)
    : rowStep_(rowStep), memory_(static_cast<size_t>(spanBytes(width, height, rowStep)), flush)
{
    top_ = memory_.data();
    if (height > 0 && rowStep < 0)
        top_ += static_cast<size_t>(height - 1) * static_cast<size_t>(-rowStep);
}

void GuardedPicture::fillNoise(uint32_t seed)
{
    ::fillNoise(memory_.data(), memory_.size(), seed);
}

const uint8_t *GuardedPicture::forbidden()
{
    static const GuardedBuffer nothing(0);  // its bytes begin on its upper guard
    return nothing.data();
}
