// How a YUV frame meets the library, whose pixels are four bytes: each
// picture position becomes one pixel (luma, Cb, Cr, 255), its chroma that
// of the chroma block it lies in, and the library's frame of two such
// pictures is read back as luma from every pixel and chroma from the
// pixel at the top-left of each block. So a luma sample of the result is
// exactly byte 0 of the library's frame at its place, and a chroma sample
// exactly bytes 1 and 2 of the library's frame at its block's top-left
// position: each sample is composed with the curtain's geometry and blend
// of the column it lies in. Rows are independent, so bands of rows can be
// packed, composed and read back apart.
#ifndef LORVANTESSIMA_MLT_SAMPLE_PACKING_H
#define LORVANTESSIMA_MLT_SAMPLE_PACKING_H

#include <cstddef>
#include <cstdint>

// The planes of one 8-bit YUV picture as MLT lays it out, or its packed
// pixels: for yuv422 `luma` holds Y0 Cb Y1 Cr for every pair of columns
// and the chroma planes are null; for yuv420p three planes, chroma at
// half the width and height.
struct YuvPicture {
    uint8_t *luma = nullptr;
    uint8_t *cb = nullptr;
    uint8_t *cr = nullptr;
    int width = 0;   // even
    int height = 0;  // even for 4:2:0
};

// Rows [firstRow, firstRow + rows) of `picture` as four-byte pixels into
// `pixels` (width × rows, rows packed).
void packYuv422Rows(const YuvPicture &picture, int firstRow, int rows, uint8_t *pixels);
void packYuv420Rows(const YuvPicture &picture, int firstRow, int rows, uint8_t *pixels);

// The inverse for the library's frame of those rows: every luma sample of
// the rows, and the chroma of each block whose top-left lies in them.
void unpackYuv422Rows(const uint8_t *pixels, int firstRow, int rows, const YuvPicture &picture);
void unpackYuv420Rows(const uint8_t *pixels, int firstRow, int rows, const YuvPicture &picture);

#endif
