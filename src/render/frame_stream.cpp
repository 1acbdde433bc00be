#include "frame_stream.h"

#if defined(LORVANTESSIMA_HAS_FRAME_STREAM)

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

inline void streamOne(uint8_t *out, uint32_t word)
{
    _mm_stream_si32(reinterpret_cast<int *>(out), static_cast<int>(word));
}

inline uint32_t loadOne(const uint8_t *p)
{
    uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

inline bool blockAligned(const uint8_t *p)
{
    return (reinterpret_cast<uintptr_t>(p) & 15) == 0;
}

}  // namespace

void FrameStream::merge(const uint8_t *curtain, const uint8_t *background, size_t pixels)
{
    const auto one = [curtain, background](size_t i) {
        return (loadOne(curtain + 4 * i) & kColour) | (loadOne(background + 4 * i) & ~kColour);
    };
    size_t i = 0;
    for (; i < pixels && !blockAligned(out_); ++i, out_ += 4)
        streamOne(out_, one(i));
    const __m128i colour = _mm_set1_epi32(static_cast<int>(kColour));
    for (; i + 16 <= pixels; i += 16, out_ += 64) {  // a whole line per round
        const __m128i v0 = mergeFour(curtain + 4 * i, background + 4 * i, colour);
        const __m128i v1 = mergeFour(curtain + 4 * i + 16, background + 4 * i + 16, colour);
        const __m128i v2 = mergeFour(curtain + 4 * i + 32, background + 4 * i + 32, colour);
        const __m128i v3 = mergeFour(curtain + 4 * i + 48, background + 4 * i + 48, colour);
        streamFour(out_, v0);
        streamFour(out_ + 16, v1);
        streamFour(out_ + 32, v2);
        streamFour(out_ + 48, v3);
    }
    for (; i + 4 <= pixels; i += 4, out_ += 16)
        streamFour(out_, mergeFour(curtain + 4 * i, background + 4 * i, colour));
    for (; i < pixels; ++i, out_ += 4)
        streamOne(out_, one(i));
}

void FrameStream::copy(const uint8_t *background, size_t pixels)
{
    size_t i = 0;
    for (; i < pixels && !blockAligned(out_); ++i, out_ += 4)
        streamOne(out_, loadOne(background + 4 * i));
    for (; i + 16 <= pixels; i += 16, out_ += 64) {
        const __m128i v0 = loadFour(background + 4 * i);
        const __m128i v1 = loadFour(background + 4 * i + 16);
        const __m128i v2 = loadFour(background + 4 * i + 32);
        const __m128i v3 = loadFour(background + 4 * i + 48);
        streamFour(out_, v0);
        streamFour(out_ + 16, v1);
        streamFour(out_ + 32, v2);
        streamFour(out_ + 48, v3);
    }
    for (; i + 4 <= pixels; i += 4, out_ += 16)
        streamFour(out_, loadFour(background + 4 * i));
    for (; i < pixels; ++i, out_ += 4)
        streamOne(out_, loadOne(background + 4 * i));
}

void FrameStream::finish()
{
    _mm_sfence();
}

#endif
