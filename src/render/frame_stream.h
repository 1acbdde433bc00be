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

#include <emmintrin.h>
#include <xmmintrin.h>

#include "merge_pixels_sse2.h"
#include "row_kernels.h"

// The frame is written in order, pixel after pixel, through merge, copy and
// pixelWord. The whole 64-byte lines of a run go to the kernels' loops, out
// of line: every merge run of the frame, left or right curtain, passes
// through the same load instructions, and the processor's prefetcher sees
// each input as one stream. (Inlined at each of the two merge runs of a row,
// the same loop took twice as long at 3840 x 2160: each copy's loads met a
// gap every row.) Every other aligned block of four pixels goes out in one
// 16-byte streaming store: the pixels of a block that runs end inside wait in a
// register until the block is complete (single-pixel streaming stores
// between the blocks would break up the processor's write combining). Only
// the frame's own bytes are written: a first block that starts before the
// frame and an incomplete last one go out pixel by pixel.
//
// Everything is inline so that, used as a local object, its state lives in
// registers: the waiting pixels cost a few register operations each.
class FrameStream {
public:
    // `frame` must be 4-byte aligned (any phase within 16 bytes). The
    // whole lines go through `kernels`' loops.
    FrameStream(uint8_t *frame, const RowKernels &kernels)
        : mergeLines_(kernels.streamMergeLines), copyLines_(kernels.streamCopyLines)
    {
        const uintptr_t phase = reinterpret_cast<uintptr_t>(frame) & 15;
        block_ = frame - phase;
        fill_ = first_ = static_cast<int>(phase / 4);
        pending_ = _mm_setzero_si128();
    }

    // `pixels` pixels: bytes 0-2 of the curtain's, byte 3 of the background's.
    // The row's curtain pixels end at `curtainEnd`, the next row's begin at
    // `curtainNext` (see streamMergeLines_*).
    void merge(const uint8_t *curtain, const uint8_t *background, size_t pixels, const uint8_t *curtainEnd,
               const uint8_t *curtainNext)
    {
        const __m128i colour = colourMaskSSE2();
        size_t i = 0;
        for (; fill_ != 0 && i < pixels; ++i)
            put(mergeOneSSE2(curtain + 4 * i, background + 4 * i, colour));
        for (; !atLine() && i + 4 <= pixels; i += 4, block_ += 16)
            stream(block_, mergeFourSSE2(curtain + 4 * i, background + 4 * i, colour));
        const size_t lines = (pixels - i) / 16;
        if (lines != 0) {
            mergeLines_(block_, curtain + 4 * i, background + 4 * i, lines, curtainEnd, curtainNext);
            i += 16 * lines;
            block_ += 64 * lines;
        }
        for (; i + 4 <= pixels; i += 4, block_ += 16)
            stream(block_, mergeFourSSE2(curtain + 4 * i, background + 4 * i, colour));
        for (; i < pixels; ++i)
            put(mergeOneSSE2(curtain + 4 * i, background + 4 * i, colour));
    }

    // `pixels` pixels of the background as they are; the next row's first
    // merge reads `nextPixels` pixels of the curtain from `next` (see
    // streamCopyLines_*).
    void copy(const uint8_t *background, size_t pixels, const uint8_t *next, size_t nextPixels)
    {
        size_t i = 0;
        for (; fill_ != 0 && i < pixels; ++i)
            put(loadOneSSE2(background + 4 * i));
        for (; !atLine() && i + 4 <= pixels; i += 4, block_ += 16)
            stream(block_, loadFourSSE2(background + 4 * i));
        const size_t lines = (pixels - i) / 16;
        if (lines != 0) {
            copyLines_(block_, background + 4 * i, lines, next, (nextPixels + 15) / 16);
            i += 16 * lines;
            block_ += 64 * lines;
        }
        for (; i + 4 <= pixels; i += 4, block_ += 16)
            stream(block_, loadFourSSE2(background + 4 * i));
        for (; i < pixels; ++i)
            put(loadOneSSE2(background + 4 * i));
    }

    // One pixel as a little-endian word: byte k in bits 8k to 8k + 7.
    void pixelWord(uint32_t word) { put(_mm_cvtsi32_si128(static_cast<int>(word))); }

    // Four pixels as such words, lane 0 first: they complete the block
    // being filled and leave as many waiting as were.
    void pixelWords(__m128i four)
    {
        if (first_ != 0) {  // the frame's first block goes out pixel by pixel
            put(four);
            put(_mm_srli_si128(four, 4));
            put(_mm_srli_si128(four, 8));
            put(_mm_srli_si128(four, 12));
            return;
        }
        switch (fill_) {
        case 0:
            stream(block_, four);
            break;
        case 1:
            stream(block_, _mm_or_si128(_mm_srli_si128(pending_, 12), _mm_slli_si128(four, 4)));
            break;
        case 2:
            stream(block_, _mm_or_si128(_mm_srli_si128(pending_, 8), _mm_slli_si128(four, 8)));
            break;
        default:
            stream(block_, _mm_or_si128(_mm_srli_si128(pending_, 4), _mm_slli_si128(four, 12)));
            break;
        }
        pending_ = four;  // its top fill_ lanes are the next block's first slots
        block_ += 16;
    }

    // Writes what still waits and orders the streaming stores before
    // whatever the caller does next.
    void finish()
    {
        if (fill_ > first_)
            writeWaiting(fill_);
        fill_ = first_ = 0;
        _mm_sfence();
    }

private:
    bool atLine() const { return (reinterpret_cast<uintptr_t>(block_) & 63) == 0; }

    static void stream(uint8_t *block, __m128i v) { _mm_stream_si128(reinterpret_cast<__m128i *>(block), v); }

    // A pixel in lane 0 of `one` enters at the top lane; earlier ones move
    // down, so a full block holds its pixels in memory order.
    void put(__m128i one)
    {
        pending_ = _mm_or_si128(_mm_srli_si128(pending_, 4), _mm_slli_si128(one, 12));
        if (++fill_ == 4) {
            if (first_ == 0)
                stream(block_, pending_);
            else
                writeWaiting(4);  // the frame's first block: the bytes before the frame are not ours
            first_ = 0;
            fill_ = 0;
            block_ += 16;
        }
    }

    // Writes slots first_ to end - 1 of the block that is being filled; slot
    // s sits in lane s + 4 - fill_ of pending_.
    void writeWaiting(int end)
    {
        alignas(16) uint8_t lanes[16];
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes), pending_);
        const int shift = 4 - fill_;
        std::memcpy(block_ + 4 * first_, lanes + 4 * (first_ + shift), 4 * static_cast<size_t>(end - first_));
    }

    __m128i pending_;  // the waiting pixels, the latest in the top lane
    uint8_t *block_;   // 16-byte aligned: the block being filled
    int fill_;         // slots of that block filled, those before first_ included
    int first_;        // slots before it lie before the frame (first block only)
    decltype(RowKernels::streamMergeLines) mergeLines_;
    decltype(RowKernels::streamCopyLines) copyLines_;
};

#endif

#endif
