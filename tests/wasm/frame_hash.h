// The noise pictures and the frame hash of the WebAssembly tables, made
// exactly as the page's and node's side makes them (frame_cases.mjs,
// shape_cases.mjs), so that a native frame and a WebAssembly frame agree
// by their hashes.
#ifndef LORVANTESSIMA_TEST_WASM_FRAME_HASH_H
#define LORVANTESSIMA_TEST_WASM_FRAME_HASH_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// `bytes` bytes of xorshift noise from `seed`.
inline std::vector<uint8_t> noise(size_t bytes, uint32_t seed)
{
    std::vector<uint8_t> data(bytes);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t &b : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x >> 24);
    }
    return data;
}

// FNV-1a and CRC-32 of the bytes, as 16 hexadecimal digits.
inline std::string frameHash(const uint8_t *bytes, size_t size)
{
    static uint32_t table[256];
    if (table[1] == 0) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    }
    uint32_t fnv = 0x811c9dc5u, crc = 0xffffffffu;
    for (size_t i = 0; i < size; ++i) {
        fnv = (fnv ^ bytes[i]) * 0x01000193u;
        crc = table[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
    }
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", fnv, crc ^ 0xffffffffu);
    return text;
}

#endif
