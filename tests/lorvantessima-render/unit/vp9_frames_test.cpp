// VP9's packets as a splice reads them: the frames of each (superframes
// with their hidden frames), the key frames a stretch may start at, and
// what a key frame's header says of its picture, read from libvpx's own
// packets as WebM holds them.

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdlib>
#include <string>
#include <vector>

#include "smart/vp9/vp9_frames.h"
#include "scratch_folder.h"

namespace {

struct Packet {
    std::vector<uint8_t> bytes;
    bool key;
};

// 40 frames of 64x48 VP9 in `pixels`, a key frame every 10, alternate
// reference frames (hidden, in superframes) allowed.
std::vector<Packet> encodedPackets(const std::string &path, const char *pixels)
{
    const std::string command = std::string("ffmpeg -v error -nostdin -y -f lavfi -i "
                                            "\"testsrc2=s=64x48:r=30,trim=end_frame=40\" -pix_fmt ") +
                                pixels + " -c:v libvpx-vp9 -g 10 -auto-alt-ref 1 -lag-in-frames 16 -deadline good "
                                         "-cpu-used 8 -b:v 200k '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<Packet> packets;
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return packets;
    AVPacket *packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        packets.push_back({std::vector<uint8_t>(packet->data, packet->data + packet->size),
                           (packet->flags & AV_PKT_FLAG_KEY) != 0});
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return packets;
}

// Each packet shows one frame (what it hides comes first), a stretch may
// start exactly at the key packets, and the key frames say the clip's size,
// profile and chroma: 4:2:0 is profile 0, 4:4:4 profile 1.
TEST(Vp9Frames, ReadsLibvpxPacketsFramesAndKeyFrames)
{
    ScratchFolder folder;
    const struct {
        const char *pixels;
        int profile;
        bool subsampled;
    } cases[] = {{"yuv420p", 0, true}, {"yuv444p", 1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pixels);
        const std::vector<Packet> packets = encodedPackets(folder / "clip.webm", c.pixels);
        ASSERT_GE(packets.size(), 40u);
        size_t keys = 0;
        for (size_t i = 0; i < packets.size(); ++i) {
            const Packet &p = packets[i];
            const auto frames = vp9::framesOf(p.bytes.data(), p.bytes.size());
            ASSERT_TRUE(frames) << "packet " << i;
            size_t shown = 0;
            for (size_t f = 0; f < frames->size(); ++f) {
                const auto header = vp9::readFrameHeader(p.bytes.data() + (*frames)[f].first, (*frames)[f].second);
                ASSERT_TRUE(header) << "packet " << i << " frame " << f;
                EXPECT_EQ(header->profile, c.profile);
                shown += header->shown;
                if (header->key) {
                    EXPECT_EQ(header->width, 64u);
                    EXPECT_EQ(header->height, 48u);
                    EXPECT_EQ(header->bitDepth, 8);
                    EXPECT_EQ(header->subsampledX && header->subsampledY, c.subsampled);
                }
                // (Debian's libvpx makes no alternate reference here, one
                // pass; where it does, it is hidden before the shown frame.)
                if (f + 1 < frames->size()) {
                    EXPECT_FALSE(header->shown) << "packet " << i << " shows a frame before its last";
                }
            }
            EXPECT_EQ(shown, 1u) << "packet " << i;
            EXPECT_EQ(vp9::startsStretch(p.bytes.data(), p.bytes.size()), p.key) << "packet " << i;
            keys += p.key;
        }
        EXPECT_EQ(keys, 4u);
        EXPECT_TRUE(packets.front().key);
    }
}

// A superframe index is taken only where it is whole: its marker at both
// ends and its frames filling the packet; else the packet is one frame, or
// (sizes past its end) damaged.
TEST(Vp9Frames, TakesASuperframeIndexOnlyWhereItIsWhole)
{
    // Two frames of 3 and 2 bytes, one size byte each: marker 110 00 001.
    const std::vector<uint8_t> two{0x80, 1, 2, 0x80, 3, 0xc1, 3, 2, 0xc1};
    const auto frames = vp9::framesOf(two.data(), two.size());
    ASSERT_TRUE(frames);
    EXPECT_EQ(*frames, (std::vector<std::pair<size_t, size_t>>{{0, 3}, {3, 2}}));

    std::vector<uint8_t> unmarked = two;
    unmarked[5] = 0xc2;  // the index's first byte no longer its marker
    const auto whole = vp9::framesOf(unmarked.data(), unmarked.size());
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, (std::vector<std::pair<size_t, size_t>>{{0, unmarked.size()}}));

    std::vector<uint8_t> overlong = two;
    overlong[7] = 9;  // the second frame past the index
    EXPECT_FALSE(vp9::framesOf(overlong.data(), overlong.size()));
    std::vector<uint8_t> short_ = two;
    short_[7] = 1;  // the frames leave a byte before the index
    EXPECT_FALSE(vp9::framesOf(short_.data(), short_.size()));
    EXPECT_FALSE(vp9::readFrameHeader(two.data(), 0));
}

}  // namespace
