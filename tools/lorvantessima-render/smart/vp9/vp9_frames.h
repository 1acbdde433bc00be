// VP9's packets as a splice reads them: a packet (one of WebM's blocks)
// holds one frame, or a superframe of several (a hidden frame, such as an
// alternate reference, before the one shown), each with its uncompressed
// header. A key frame refreshes every reference slot, so nothing decoded
// after it refers to a frame before it: a stretch may be copied from a
// packet whose first frame is a shown key frame, and cut before any key
// frame. A frame that only shows an earlier one (show_existing_frame)
// shows a frame of its own stretch, for the slots hold nothing older.
#ifndef LORVANTESSIMA_RENDER_VP9_FRAMES_H
#define LORVANTESSIMA_RENDER_VP9_FRAMES_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vp9 {

// The frames of a packet, as (offset, size): those its superframe index
// lists, else the packet whole. Nothing where the index runs past the
// packet or its frames do not fill it.
std::optional<std::vector<std::pair<size_t, size_t>>> framesOf(const uint8_t *data, size_t size);

// What a frame's uncompressed header says, as far as a splice asks.
struct FrameHeader {
    int profile = 0;
    bool showExisting = false;  // shows a decoded frame again, and codes none
    bool key = false;
    bool shown = false;
    bool intraOnly = false;
    // A key frame's: its picture and colour.
    int bitDepth = 8;
    int colourSpace = 0;     // 0 unknown, 1 BT.601, 2 BT.709 ... 7 RGB
    bool fullRange = false;
    bool subsampledX = true, subsampledY = true;  // 4:2:0 where both
    unsigned width = 0, height = 0;
};
std::optional<FrameHeader> readFrameHeader(const uint8_t *data, size_t size);

// A packet a copied stretch may start at: its first frame a key frame,
// shown (not one hidden before the frame the packet shows).
bool startsStretch(const uint8_t *data, size_t size);

}  // namespace vp9

#endif
