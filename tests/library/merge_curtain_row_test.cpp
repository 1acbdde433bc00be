// The full-weight row kernel's twins against the plain one, over lengths and
// every byte alignment, with each source flush against an inaccessible page.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/frame_stream.h"
#include "render/merge_curtain_row.h"
#include "row_kernel_sets.h"
#include "support/guarded_buffer.h"
#include "support/noise.h"

namespace {

using MergeRow = void (*)(uint8_t *, const uint8_t *, const uint8_t *, size_t);

// `merge` against mergeCurtainRow_C: lengths up to 70 pixels and a few long
// rows, every byte offset of the frame within 32 bytes (the widest twin's
// register), each source and the frame flush against an inaccessible page.
void expectPlainKernelsBytes(const char *name, MergeRow merge)
{
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 70; ++n)
        lengths.push_back(n);
    lengths.insert(lengths.end(), {1023, 1920, 1921});

    for (GuardedBuffer::Flush flush : {GuardedBuffer::Flush::End, GuardedBuffer::Flush::Start})
        for (size_t pixels : lengths)
            for (size_t offset = 0; offset < 32; ++offset) {
                const size_t bytes = 4 * pixels;
                GuardedBuffer curtain(bytes, flush), background(bytes, flush);
                fillNoise(curtain.data(), bytes, uint32_t(pixels * 32 + offset));
                fillNoise(background.data(), bytes, uint32_t(pixels * 32 + offset + 7));
                curtain.setReadOnly(true);
                background.setReadOnly(true);

                // The frame starts `offset` bytes into its buffer: at the
                // guard behind it (End) or `offset` bytes past a page (Start).
                GuardedBuffer frame(offset + bytes, flush);
                std::memset(frame.data(), 0xC3, frame.size());
                std::vector<uint8_t> expected(frame.data(), frame.data() + frame.size());
                mergeCurtainRow_C(expected.data() + offset, curtain.data(), background.data(), pixels);

                merge(frame.data() + offset, curtain.data(), background.data(), pixels);
                ASSERT_EQ(std::vector<uint8_t>(frame.data(), frame.data() + frame.size()), expected)
                    << name << ": " << pixels << " pixels at byte offset " << offset;
                ASSERT_TRUE(frame.slackIntact())
                    << name << ": " << pixels << " pixels at byte offset " << offset;
            }
}

// Every twin of the build's own instruction set.
const struct {
    const char *name;
    MergeRow merge;
} kBaselineTwins[] = {
#if defined(LORVANTESSIMA_HAS_MERGE_SSE2)
    {"SSE2", mergeCurtainRow_SSE2},
#endif
#if defined(LORVANTESSIMA_HAS_MERGE_NEON)
    {"NEON", mergeCurtainRow_NEON},
#endif
#if defined(LORVANTESSIMA_HAS_MERGE_WASM128)
    {"WASM128", mergeCurtainRow_WASM128},
#endif
    {"C", mergeCurtainRow_C},
};

TEST(MergeCurtainRow, EveryBaselineTwinGivesThePlainKernelsBytes)
{
    for (const auto &twin : kBaselineTwins)
        expectPlainKernelsBytes(twin.name, twin.merge);
}

TEST(MergeCurtainRow, Avx2TwinGivesThePlainKernelsBytes)
{
    RowKernels kernels;
    std::string whyNot;
    if (!rowKernelsNamed("AVX2", kernels, whyNot))
        GTEST_SKIP() << whyNot;
    expectPlainKernelsBytes(kernels.name, kernels.mergeRow);
}

TEST(MergeCurtainRow, TakesColourFromTheCurtainAndByte3FromTheBackground)
{
    const uint8_t curtain[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t background[8] = {11, 12, 13, 14, 15, 16, 17, 18};
    const uint8_t expected[8] = {1, 2, 3, 14, 5, 6, 7, 18};
    uint8_t frame[8] = {};
    mergeCurtainRow_C(frame, curtain, background, 2);
    EXPECT_EQ(0, std::memcmp(frame, expected, 8));
}

#if defined(LORVANTESSIMA_HAS_FRAME_STREAM)
// A merge run, one single pixel (as a narrow soft edge gives it, a word), a
// copy run, four pixels at once (a whole soft edge, four words in a
// register) and a merge run in a row, as the composition writes them, at
// each 4-byte phase of the frame against a 64-byte line, with each set's
// line loops: the same bytes as the plain kernels give, none outside.
using FrameStreamWith = WithRowKernels;

uint32_t pixelAsWord(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

TEST_P(FrameStreamWith, RunsInSequenceWriteTheSameBytesAsThePlainKernels)
{
    // Up to seven whole lines in a run.
    const size_t lengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 31, 33, 64, 67, 130};
    for (GuardedBuffer::Flush flush : {GuardedBuffer::Flush::End, GuardedBuffer::Flush::Start})
        for (size_t a : lengths)
            for (size_t b : lengths)
                for (size_t phase = 0; phase < 64; phase += 4) {
                    // Pixel indices where each piece starts.
                    const size_t single = a, copy = a + 1, four = a + 1 + b, last = a + 5 + b;
                    const size_t pixels = last + a, bytes = 4 * pixels;
                    GuardedBuffer curtain(bytes, flush), background(bytes, flush);
                    fillNoise(curtain.data(), bytes, uint32_t(a * 97 + b));
                    fillNoise(background.data(), bytes, uint32_t(a * 89 + b + 1));
                    curtain.setReadOnly(true);
                    background.setReadOnly(true);
                    const uint8_t *c = curtain.data(), *g = background.data();

                    GuardedBuffer frame(phase + bytes, flush);
                    std::memset(frame.data(), 0xC3, frame.size());
                    std::vector<uint8_t> expected(frame.data(), frame.data() + frame.size());
                    uint8_t *want = expected.data() + phase;
                    mergeCurtainRow_C(want, c, g, a);
                    std::memcpy(want + 4 * single, c + 4 * single, 4);
                    std::memcpy(want + 4 * copy, g + 4 * copy, 4 * b);
                    std::memcpy(want + 4 * four, c + 4 * four, 16);
                    mergeCurtainRow_C(want + 4 * last, c + 4 * last, g + 4 * last, a);

                    FrameStream stream(frame.data() + phase, kernels_);
                    const uint8_t *curtainEnd = c + bytes;
                    stream.merge(c, g, a, curtainEnd, curtainEnd);
                    stream.pixelWord(pixelAsWord(c + 4 * single));
                    stream.copy(g + 4 * copy, b, c + 4 * last, a);
                    stream.pixelWords(_mm_loadu_si128(reinterpret_cast<const __m128i *>(c + 4 * four)));
                    stream.merge(c + 4 * last, g + 4 * last, a, curtainEnd, curtainEnd);
                    stream.finish();
                    ASSERT_EQ(std::vector<uint8_t>(frame.data(), frame.data() + frame.size()), expected)
                        << kernels_.name << ": runs " << a << ", 1, " << b << ", 4, " << a << " at phase "
                        << phase;
                    ASSERT_TRUE(frame.slackIntact());
                }
}

INSTANTIATE_TEST_SUITE_P(Kernels, FrameStreamWith, ::testing::ValuesIn(kRowKernelSetNames), rowKernelSetName);

// The merge line loops against the plain kernel over runs longer than their
// prefetch distance, with the row's curtain ending before the run, inside
// it and well behind it: a loop may split the run where its curtain
// prefetch leaves the row, and each line must still be written once, with
// the bytes of its own pixels.
using StreamMergeLinesWith = WithRowKernels;

TEST_P(StreamMergeLinesWith, EveryLineOnceWhereverTheCurtainsRowEnds)
{
    const size_t aheadLines = kPrefetchAhead / 64;
    for (size_t lines : {size_t(1), size_t(2), aheadLines - 1, aheadLines, aheadLines + 1, 2 * aheadLines + 3}) {
        const size_t bytes = 64 * lines;
        GuardedBuffer curtain(bytes), background(bytes);
        fillNoise(curtain.data(), bytes, uint32_t(lines));
        fillNoise(background.data(), bytes, uint32_t(lines + 1));
        curtain.setReadOnly(true);
        background.setReadOnly(true);
        std::vector<uint8_t> expected(bytes);
        mergeCurtainRow_C(expected.data(), curtain.data(), background.data(), bytes / 4);

        // Where the row's curtain ends, in lines from the run's start: from
        // the run's start to past the prefetch distance behind its end.
        for (size_t endLine = 0; endLine <= lines + aheadLines + 1; ++endLine) {
            // The frame's lines must be 64-byte aligned: a page is.
            GuardedBuffer frame(bytes, GuardedBuffer::Flush::Start);
            std::memset(frame.data(), 0xC3, bytes);
            // An address only, compared and never read (it may lie beyond
            // the buffer, as the next row's curtain may).
            const auto *curtainEnd =
                reinterpret_cast<const uint8_t *>(reinterpret_cast<uintptr_t>(curtain.data()) + 64 * endLine);
            kernels_.streamMergeLines(frame.data(), curtain.data(), background.data(), lines, curtainEnd,
                                      curtain.data());
            _mm_sfence();
            ASSERT_EQ(std::vector<uint8_t>(frame.data(), frame.data() + bytes), expected)
                << kernels_.name << ": " << lines << " lines, the row's curtain ending at line " << endLine;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, StreamMergeLinesWith, ::testing::ValuesIn(kRowKernelSetNames),
                         rowKernelSetName);
#endif

}  // namespace
