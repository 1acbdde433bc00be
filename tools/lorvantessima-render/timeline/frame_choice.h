// Which source frame an output frame shows: the one whose time is nearest
// to the output frame's, the earlier of two equally near (as FFmpeg's fps
// filter rounds). A clip at its own rate shows every frame once, even when
// its frame times wander by a few milliseconds (a phone's clip), and a
// dropped frame shows its neighbour instead. Before a clip's first frame
// the first is on show; after its last frame, the last.
#ifndef LORVANTESSIMA_RENDER_FRAME_CHOICE_H
#define LORVANTESSIMA_RENDER_FRAME_CHOICE_H

#include <cstddef>
#include <vector>

// True when the frame at `later` seconds is nearer to `at` than the frame
// at `earlier` (earlier < later). Times are known to `tick` seconds (the
// clip's time base: Matroska keeps milliseconds), so distances that differ
// by less than a tick are equally near, and the earlier frame stays.
bool laterFrameIsNearer(double at, double earlier, double later, double tick);

// The rule over a whole clip, as MediaInput applies it while frames pass
// by: for each of `outputTimes` (growing), the index of the frame shown
// among `frameTimes` (growing, presentation order, at least one).
std::vector<std::size_t> framesShown(const std::vector<double> &frameTimes, const std::vector<double> &outputTimes,
                                     double tick);

#endif
