// A project as Kdenlive writes one for MLT: two pictures on two tracks and
// one transition between them, for melt to render.
#ifndef LORVANTESSIMA_TEST_MLT_PROJECT_H
#define LORVANTESSIMA_TEST_MLT_PROJECT_H

#include <string>
#include <utility>
#include <vector>

struct TwoPictureProject {
    int width = 0, height = 0;  // of the profile, with square pixels at 25 fps
    int frames = 0;             // of each track, from 0
    std::string lower, upper;   // the pictures of tracks 0 and 1
    int in = 0, out = 0;        // the transition's first and last frames
    // The transition's properties besides its tracks (mlt_service first).
    std::vector<std::pair<std::string, std::string>> transition;
};

// The project's XML.
std::string mltProject(const TwoPictureProject &project);

#endif
