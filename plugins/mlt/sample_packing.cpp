/*
 * Converts bands of rows between MLT's YUV layouts and the library's four-byte pixels. Picture
 * rows are counted from the top of the picture, pixel rows from the top of the band, so firstRow
 * is added on the picture's side only.
 */
#include "sample_packing.h"

void packYuv422Rows(const YuvPicture &picture, int firstRow, int rows, uint8_t *pixels)
{
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 2;
    for (int r = 0; r < rows; ++r) {
        const uint8_t *in = picture.luma + static_cast<std::size_t>(firstRow + r) * rowBytes;
        uint8_t *out = pixels + static_cast<std::size_t>(r) * picture.width * 4;
        // Both pixels of a pair get the same chroma: Y0 50, Cb 90, Y1 60, Cr 200 become (50, 90,
        // 200, 255) and (60, 90, 200, 255). An odd last column would be left out, hence the even
        // width.
        for (int pair = 0; pair < picture.width / 2; ++pair, in += 4, out += 8) {
            out[0] = in[0], out[1] = in[1], out[2] = in[3], out[3] = 255;
            out[4] = in[2], out[5] = in[1], out[6] = in[3], out[7] = 255;
        }
    }
}

void packYuv420Rows(const YuvPicture &picture, int firstRow, int rows, uint8_t *pixels)
{
    const int chromaWidth = picture.width / 2;
    for (int r = 0; r < rows; ++r) {
        const int row = firstRow + r;
        const uint8_t *y = picture.luma + static_cast<std::size_t>(row) * picture.width;
        // Two rows share a chroma row: rows 6 and 7 both read row 3.
        const uint8_t *cb = picture.cb + static_cast<std::size_t>(row / 2) * chromaWidth;
        const uint8_t *cr = picture.cr + static_cast<std::size_t>(row / 2) * chromaWidth;
        uint8_t *out = pixels + static_cast<std::size_t>(r) * picture.width * 4;
        for (int j = 0; j < picture.width; ++j, out += 4) {
            out[0] = y[j], out[1] = cb[j / 2], out[2] = cr[j / 2], out[3] = 255;
        }
    }
}

void unpackYuv422Rows(const uint8_t *pixels, int firstRow, int rows, const YuvPicture &picture)
{
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 2;
    for (int r = 0; r < rows; ++r) {
        const uint8_t *in = pixels + static_cast<std::size_t>(r) * picture.width * 4;
        uint8_t *out = picture.luma + static_cast<std::size_t>(firstRow + r) * rowBytes;
        // Chroma comes from the left pixel of the pair; the right one gives only its luma, in[4].
        for (int pair = 0; pair < picture.width / 2; ++pair, in += 8, out += 4) {
            out[0] = in[0], out[1] = in[1], out[2] = in[4], out[3] = in[2];
        }
    }
}

void unpackYuv420Rows(const uint8_t *pixels, int firstRow, int rows, const YuvPicture &picture)
{
    const int chromaWidth = picture.width / 2;
    for (int r = 0; r < rows; ++r) {
        const int row = firstRow + r;
        const uint8_t *in = pixels + static_cast<std::size_t>(r) * picture.width * 4;
        uint8_t *y = picture.luma + static_cast<std::size_t>(row) * picture.width;
        for (int j = 0; j < picture.width; ++j)
            y[j] = in[4 * j];
        // Odd rows give luma only. A band of rows 3 and 4 writes chroma row 2, from row 4, and
        // leaves row 1 to the band holding row 2.
        if (row % 2 != 0)
            continue;
        uint8_t *cb = picture.cb + static_cast<std::size_t>(row / 2) * chromaWidth;
        uint8_t *cr = picture.cr + static_cast<std::size_t>(row / 2) * chromaWidth;
        // Eight bytes are two columns: k = 1 reads bytes 9 and 10, the chroma of column 2.
        for (int k = 0; k < chromaWidth; ++k) {
            cb[k] = in[8 * k + 1];
            cr[k] = in[8 * k + 2];
        }
    }
}
