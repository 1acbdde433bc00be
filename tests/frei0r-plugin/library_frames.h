// What the plugin must deliver: the library's own frame, driven directly.
#ifndef LORVANTESSIMA_TEST_FREI0R_LIBRARY_FRAMES_H
#define LORVANTESSIMA_TEST_FREI0R_LIBRARY_FRAMES_H

#include <cstdint>

#include "support/media_files.h"

// The frame at `progress` of `curtains` (input 0) over `background`:
// duration 1, time `progress`.
RgbaImage libraryFrame(const RgbaImage &curtains, const RgbaImage &background, double progress);

// Frame k of an n-frame transition animated "0=0;-1=1": k / (n - 1).
inline double progressOfFrame(int k, int n) { return static_cast<double>(k) / (n - 1); }

// The first differing byte, for a failure message; empty when equal.
std::string firstDifference(const RgbaImage &actual, const RgbaImage &expected);

#endif
