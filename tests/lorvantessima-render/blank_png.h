// A valid PNG of any size, all black, written without an encoder: FFmpeg's
// cannot make one larger than it decodes, and the tests need one.
#ifndef LORVANTESSIMA_TEST_RENDER_BLANK_PNG_H
#define LORVANTESSIMA_TEST_RENDER_BLANK_PNG_H

#include <string>

// An 8-bit greyscale PNG of `width` x `height`, every pixel 0: its rows
// compressed as runs of zeros (fixed-Huffman deflate), about 13 bits per
// 258 bytes, so that 16384 x 16384 takes 1.7 MB.
void writeBlankPng(const std::string &path, unsigned width, unsigned height);

#endif
