// Test pictures and clips written through FFmpeg, and outputs decoded back.
#ifndef LORVANTESSIMA_TEST_SUPPORT_MEDIA_FILES_H
#define LORVANTESSIMA_TEST_SUPPORT_MEDIA_FILES_H

#include <cstdint>
#include <string>
#include <vector>

// 4-byte pixels R, G, B, A, rows packed: the tool's byte order.
struct RgbaImage {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;

    RgbaImage() = default;
    RgbaImage(int32_t w, int32_t h) : width(w), height(h), bytes(size_t(w) * size_t(h) * 4) {}
    bool operator==(const RgbaImage &o) const
    {
        return width == o.width && height == o.height && bytes == o.bytes;
    }
};

// Every byte, alpha included, from a small generator seeded by `seed`.
RgbaImage noiseImage(int32_t width, int32_t height, uint32_t seed);

void writePng(const std::string &path, const RgbaImage &image);

// A clip of `frames` at `fps`. "png" keeps every byte (in Matroska);
// other encoders (in MP4) are lossy.
// `timestamps`, when given, are the frames' times in units of 1 / fps.
void writeClip(const std::string &path, const std::vector<RgbaImage> &frames, int fps,
               const std::string &encoder, const std::vector<int64_t> &timestamps = {});

// Every frame of a picture or video file. With `asRgba` the frames are
// converted to RGBA (none for PNGs, which decode to it); without, only
// the sizes are kept.
struct Decoded {
    std::string codec;
    std::vector<RgbaImage> frames;
    bool allRgba = true;  // every frame decoded to RGBA as it is
    // With `keepPlanes`: each frame's planes as decoded, packed one after
    // another, with its pixel format's name first.
    std::vector<std::vector<uint8_t>> planes;
};
// The decoder stops at the first error it detects: an error fails the test.
Decoded decodeFile(const std::string &path, bool asRgba, bool keepPlanes = false);

// What a video file's container says of its streams.
struct StreamFacts {
    int rateNum = 0, rateDen = 1;    // the video's average frame rate
    std::string matrix, range;       // its colour tags, as FFmpeg names them
    std::string audioCodec;          // empty: no sound
    double seconds = 0;              // the file's duration
    double videoEnd = 0, audioEnd = 0;  // where each stream's last packet ends
};
StreamFacts streamFacts(const std::string &path);

// A PNG file's one picture, which must be RGBA 8 bits a channel as decoded.
RgbaImage readPng(const std::string &path);

#endif
