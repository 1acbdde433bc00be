// An Opus packet's length in samples, read from its table of contents: a
// packet --smart copies must be exactly one of the output encoder's frames.
#include <gtest/gtest.h>

#include <vector>

#include "smart/sound_packets.h"

namespace {

TEST(SoundPacketsTest, AnOpusPacketsSamplesComeFromItsModeFrameLengthAndFrameCount)
{
    struct Packet {
        const char *what;
        std::vector<uint8_t> bytes;
        int samples;
    };
    const Packet packets[] = {
        {"SILK, 10 ms, one frame", {0x00, 0xaa}, 480},
        {"SILK, 20 ms, one frame", {0x08, 0xaa}, 960},
        {"SILK, 60 ms, one frame", {0x18, 0xaa}, 2880},
        {"hybrid, 20 ms, one frame", {0x68, 0xaa}, 960},
        {"hybrid, 10 ms, two frames alike", {0x61, 0xaa}, 960},
        {"CELT, 20 ms, one frame (libopus's own)", {0xf8, 0xaa}, 960},
        {"CELT, 20 ms, two frames apart", {0xfa, 0x01, 0xaa}, 1920},
        {"CELT, 2.5 ms, eight frames", {0xe3, 0x08, 0xaa}, 960},
        {"CELT, 5 ms, a frame count of 3 under padding and VBR flags", {0xeb, 0xc3, 0xaa}, 720},
        {"a frame count with no byte for it", {0xfb}, 0},
        {"no table of contents", {}, 0},
    };
    for (const Packet &p : packets)
        EXPECT_EQ(opusPacketSamples(p.bytes.data(), static_cast<int>(p.bytes.size())), p.samples) << p.what;
}

}  // namespace
