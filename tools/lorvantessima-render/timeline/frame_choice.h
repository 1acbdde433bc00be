// Which source frame an output frame shows: the one whose time is nearest
// to the output frame's, the earlier of two equally near (as FFmpeg's fps
// filter rounds). Before a clip's first frame the first is on show; after
// its last frame, the last. A dropped frame shows its nearer neighbour.
//
// Distances are compared exactly: a frame's stamp is an integer count of
// its clock's ticks (the stream's time base), the output frame's time an
// exact ratio, and two frames are equally near only when the distances are
// truly equal. No allowance is made for the rounding of stamps, and none is
// needed for a clip shown at its own rate: a stamp is its frame's true time
// rounded by at most half a tick (Matroska's millisecond stamps of a 30 fps
// clip read 0, 33, 67, 100 ms) or moved by a phone's jitter, and as long as
// that error stays below half a frame, output frame k, which falls on frame
// k's true time, is nearer to frame k than to either neighbour. So every
// frame shows once. A clip whose time base is its frame duration (an AVI
// at 1/30) has stamps that fall exactly on the output grid.
#ifndef LORVANTESSIMA_RENDER_FRAME_CHOICE_H
#define LORVANTESSIMA_RENDER_FRAME_CHOICE_H

#include <cstdint>
#include <optional>

#include "timeline/clip_time.h"

// The length of one tick of a clip's clock: num / den seconds, both
// positive (a stream's time base).
struct TimeBase {
    std::int64_t num = 1, den = 1;
};

// True when the frame stamped `later` is nearer to `at` than the frame
// stamped `earlier` (earlier < later, stamps in ticks of `base` from the
// clip's start); false on a tie, where the earlier frame stays.
bool laterFrameIsNearer(ClipTime at, std::int64_t earlier, std::int64_t later, TimeBase base);

// The frames of a clip as a frame lookup sees them pass by: the one on
// show, and the next one, decoded and waiting.
class PassingFrames {
public:
    virtual ~PassingFrames() = default;
    // The stamp of the frame on show; nothing before the first.
    virtual std::optional<std::int64_t> shown() const = 0;
    // The next frame's stamp; nothing after the clip's last frame.
    virtual std::optional<std::int64_t> next() const = 0;
    // The next frame goes on show.
    virtual void showNext() = 0;
};

// Moves `frames` on to the frame to show at `at`: while the next frame is
// nearer to `at` than the one on show, it goes on show. With no frame on
// show yet, the next one goes on show first, whatever its time.
void showNearest(ClipTime at, TimeBase base, PassingFrames &frames);

// True when a frame before the one on show (stamped `shown`) is nearer to
// `at`, or as near, so that the lookup must go back. `previous` is the
// stamp of the frame before it, when it passed by; after a seek it is not
// known, and any time before the frame on show may be nearer to an earlier
// one, unless the frame on show is the clip's first (stamped 0 or less).
bool earlierFrameIsNearer(ClipTime at, std::optional<std::int64_t> previous, std::int64_t shown, TimeBase base);

#endif
