/*
 * Sends a frame to memory in order, mostly as 16-byte streaming stores. merge and copy take the
 * same path: single pixels go through put until fill_ is 0, whole blocks then stream straight from
 * the sources, and the last one to three pixels wait for the next run. finish has to come last,
 * since pixels may still be waiting then.
 */
#include "frame_stream.h"

#if defined(LORVANTESSIMA_HAS_FRAME_STREAM)

#include <emmintrin.h>
#include <xmmintrin.h>

namespace {

// x86 is little-endian: byte 3 of a pixel is the top byte of its 32-bit lane.
const uint32_t kColour = 0x00FFFFFF;

inline __m128i mergeFour(const uint8_t *curtain, const uint8_t *background, __m128i colour)
{
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(curtain));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(background));
    return _mm_or_si128(_mm_and_si128(colour, c), _mm_andnot_si128(colour, b));
}

inline __m128i loadFour(const uint8_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

inline void streamFour(uint8_t *block, __m128i v)
{
    _mm_stream_si128(reinterpret_cast<__m128i *>(block), v);
}

inline uint32_t loadOne(const uint8_t *p)
{
    uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

inline uint32_t mergeOne(const uint8_t *curtain, const uint8_t *background)
{
    return (loadOne(curtain) & kColour) | (loadOne(background) & ~kColour);
}

}  // namespace

// Starts at first_, so bytes before the frame stay untouched: with first_ 3 and end 4, only the 4
// bytes at block_ + 12 are written.
void FrameStream::writePending(int end)
{
    std::memcpy(block_ + 4 * first_, &pending_[first_], 4 * static_cast<size_t>(end - first_));
}

void FrameStream::flushBlock()
{
    if (first_ == 0) {
        // Four loads that each match one earlier store: no forwarding stall.
        streamFour(block_, _mm_set_epi32(static_cast<int>(pending_[3]), static_cast<int>(pending_[2]),
                                         static_cast<int>(pending_[1]), static_cast<int>(pending_[0])));
    } else {
        writePending(4);
        // Only the first block can begin before the frame; each later one starts at slot 0 and can
        // be streamed whole.
        first_ = 0;
    }
    block_ += 16;
    fill_ = 0;
}

void FrameStream::merge(const uint8_t *curtain, const uint8_t *background, size_t pixels)
{
    size_t i = 0;
    // Streaming at block_ while pixels wait would overwrite their slots, so the open block is
    // completed first. A run too short for that ends here.
    for (; fill_ != 0 && i < pixels; ++i)
        put(mergeOne(curtain + 4 * i, background + 4 * i));
    const __m128i colour = _mm_set1_epi32(static_cast<int>(kColour));
    // With fill_ at 3, a run of 23 pixels splits into 1 put, 16 here, 4 in the next loop and 2
    // put.
    for (; i + 16 <= pixels; i += 16, block_ += 64) {  // a whole line per round
        const __m128i v0 = mergeFour(curtain + 4 * i, background + 4 * i, colour);
        const __m128i v1 = mergeFour(curtain + 4 * i + 16, background + 4 * i + 16, colour);
        const __m128i v2 = mergeFour(curtain + 4 * i + 32, background + 4 * i + 32, colour);
        const __m128i v3 = mergeFour(curtain + 4 * i + 48, background + 4 * i + 48, colour);
        streamFour(block_, v0);
        streamFour(block_ + 16, v1);
        streamFour(block_ + 32, v2);
        streamFour(block_ + 48, v3);
    }
    for (; i + 4 <= pixels; i += 4, block_ += 16)
        streamFour(block_, mergeFour(curtain + 4 * i, background + 4 * i, colour));
    for (; i < pixels; ++i)
        put(mergeOne(curtain + 4 * i, background + 4 * i));
}

void FrameStream::copy(const uint8_t *background, size_t pixels)
{
    size_t i = 0;
    for (; fill_ != 0 && i < pixels; ++i)
        put(loadOne(background + 4 * i));
    for (; i + 16 <= pixels; i += 16, block_ += 64) {
        const __m128i v0 = loadFour(background + 4 * i);
        const __m128i v1 = loadFour(background + 4 * i + 16);
        const __m128i v2 = loadFour(background + 4 * i + 32);
        const __m128i v3 = loadFour(background + 4 * i + 48);
        streamFour(block_, v0);
        streamFour(block_ + 16, v1);
        streamFour(block_ + 32, v2);
        streamFour(block_ + 48, v3);
    }
    for (; i + 4 <= pixels; i += 4, block_ += 16)
        streamFour(block_, loadFour(background + 4 * i));
    for (; i < pixels; ++i)
        put(loadOne(background + 4 * i));
}

void FrameStream::finish()
{
    // When fill_ equals first_ no pixel is waiting, even if first_ is not 0.
    if (fill_ > first_)
        writePending(fill_);
    fill_ = first_ = 0;
    // Streaming stores are weakly ordered; the fence puts them ahead of any store that follows.
    _mm_sfence();
}

#endif
