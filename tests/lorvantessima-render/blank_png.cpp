/*
 * Writes an all-black greyscale PNG straight to disk, generating the compressed pixels directly so
 * that memory grows with the compressed size, not the pixel count. writeBlankPng emits the
 * signature, then the header, pixel and end chunks in that order, and putChunk frames each with
 * its length and checksum. The pixel data comes from zlibZeros, which packs its codes into bytes
 * through BitWriter.
 */
#include "blank_png.h"

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace {

// Each table entry is one byte value carried through eight shift steps, so the main loop takes a
// whole byte at a time.
uint32_t crc32Of(const std::vector<uint8_t> &bytes)
{
    uint32_t table[256];
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    uint32_t crc = 0xffffffffu;
    for (uint8_t byte : bytes)
        crc = table[(crc ^ byte) & 0xff] ^ (crc >> 8);
    return crc ^ 0xffffffffu;
}

// Appends the value most significant byte first, the order PNG numbers and zlib's checksum both
// use.
void putNumber(std::vector<uint8_t> &out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// Deflate's bits, first bit lowest; Huffman codes go in from their top bit.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t> &out) : out_(out) {}
    void bits(uint32_t value, int n)
    {
        for (int i = 0; i < n; ++i)
            bit((value >> i) & 1);
    }
    void code(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            bit((value >> i) & 1);
    }
    // Pads a partial byte with zero bits; on a byte boundary it appends nothing, so a second call
    // is harmless.
    void flush()
    {
        if (used_)
            out_.push_back(current_);
        current_ = 0;
        used_ = 0;
    }

private:
    void bit(uint32_t b)
    {
        current_ = static_cast<uint8_t>(current_ | b << used_);
        if (++used_ == 8)
            flush();
    }
    std::vector<uint8_t> &out_;
    uint8_t current_ = 0;
    int used_ = 0;
};

// A zlib stream of `count` zero bytes.
std::vector<uint8_t> zlibZeros(uint64_t count)
{
    std::vector<uint8_t> out = {0x78, 0x01};
    BitWriter writer(out);
    writer.bits(1, 1);  // the final block
    writer.bits(1, 2);  // fixed Huffman codes
    constexpr uint32_t kLiteralZero = 0x30, kLength258 = 0xc5, kEnd = 0;  // 8, 8 and 7 bits
    uint64_t left = count;
    // A match can only copy earlier output, so one literal zero must come first. For 600 bytes: 1
    // literal, 2 matches of 258, then 83 literals.
    if (left > 0) {
        writer.code(kLiteralZero, 8);
        --left;
    }
    for (; left >= 258; left -= 258) {
        writer.code(kLength258, 8);
        writer.code(0, 5);  // distance 1
    }
    for (; left > 0; --left)
        writer.code(kLiteralZero, 8);
    writer.code(kEnd, 7);
    // The checksum must start on a byte boundary, so the last bits go out before it is appended.
    writer.flush();
    // Adler-32 of zeros: its sum stays 1, the sum of sums counts the bytes.
    putNumber(out, static_cast<uint32_t>(count % 65521) << 16 | 1);
    return out;
}

void putChunk(std::ofstream &file, const char *type, const std::vector<uint8_t> &data)
{
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    std::vector<uint8_t> head, tail;
    // The length counts the data alone, while the checksum covers the four type letters too.
    putNumber(head, static_cast<uint32_t>(data.size()));
    putNumber(tail, crc32Of(typed));
    file.write(reinterpret_cast<const char *>(head.data()), 4);
    file.write(reinterpret_cast<const char *>(typed.data()), static_cast<std::streamsize>(typed.size()));
    file.write(reinterpret_cast<const char *>(tail.data()), 4);
}

}  // namespace

void writeBlankPng(const std::string &path, unsigned width, unsigned height)
{
    std::ofstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot write " + path);
    file.write("\x89PNG\r\n\x1a\n", 8);
    std::vector<uint8_t> header;
    putNumber(header, width);
    putNumber(header, height);
    header.insert(header.end(), {8, 0, 0, 0, 0});  // 8-bit grey, deflate, adaptive filters, not interlaced
    putChunk(file, "IHDR", header);
    // Each row: filter 0 and `width` zero samples.
    putChunk(file, "IDAT", zlibZeros(uint64_t(height) * (uint64_t(width) + 1)));
    putChunk(file, "IEND", {});
}
