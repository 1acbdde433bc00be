// MLT in this process with its own modules and the build's module beside
// them, and the frames a service gives, as the tests ask for them.
#ifndef LORVANTESSIMA_TEST_MLT_SESSION_H
#define LORVANTESSIMA_TEST_MLT_SESSION_H

#include <framework/mlt.h>

#include <cstdint>
#include <string>
#include <vector>

// The MLT factory, started once for the test program over a module folder
// that links MLT's installed modules and the build's.
void startMlt();

// A profile of width × height at 25 frames a second, progressive, square
// pixels, BT.601 so that no producer converts colour for it.
mlt_profile testProfile(int width, int height);

// One frame's picture as a service gives it when asked for `format`.
struct MltPicture {
    mlt_image_format format = mlt_image_none;
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;
};

// The picture at `position` of `producer` (seeked there), asked for
// `format` at the profile's size.
MltPicture pictureAt(mlt_producer producer, mlt_position position, mlt_image_format format, mlt_profile profile);

// Two tracks in a tractor, the lower one `a`, with `transition` (when not
// null) planted from track 0 to track 1 over [in, out].
mlt_tractor twoTracks(mlt_profile profile, mlt_producer a, mlt_producer b, mlt_transition transition,
                      mlt_position in, mlt_position out);

#endif
