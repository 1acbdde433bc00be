// What a host must deliver: the library's own frame, driven directly.
#ifndef LORVANTESSIMA_TEST_LIBRARY_FRAMES_H
#define LORVANTESSIMA_TEST_LIBRARY_FRAMES_H

#include <cstdint>
#include <string>

#include "lorvantessima_shape.h"
#include "support/media_files.h"

// The frame at `progress` of `curtains` (input 0) over `background`:
// duration 1, time `progress`.
RgbaImage libraryFrame(const RgbaImage &curtains, const RgbaImage &background, double progress);

// The frame at `progress` of the transition from `first` to `second` in
// `shape`, as lorvantessima_shape.h defines it: the library's frame at the
// shaped time, of the pictures swapped when closing, of both transposed
// (for an instance of height x width) and transposed back when down.
RgbaImage shapedLibraryFrame(const RgbaImage &first, const RgbaImage &second, double progress,
                             const lorvantessima_shape &shape);

// `image` with rows and columns exchanged: pixel (x, y) of the result is
// pixel (y, x) of `image`.
RgbaImage transposed(const RgbaImage &image);

// A shape by its parts, for tables of cases.
inline lorvantessima_shape shapeOf(lorvantessima_easing easing, bool closing, bool down)
{
    lorvantessima_shape shape;
    shape.easing = easing;
    shape.closing = closing;
    shape.down = down;
    return shape;
}

// Frame k of an n-frame transition animated "0=0;-1=1": k / (n - 1).
inline double progressOfFrame(int k, int n) { return static_cast<double>(k) / (n - 1); }

// The first differing byte, for a failure message; empty when equal.
std::string firstDifference(const RgbaImage &actual, const RgbaImage &expected);

#endif
