// Two scenes for a transition: pictures whose every byte comes from a
// generator, opaque or with random alpha, as OBS's sources and as the
// library's inputs at once.
#ifndef LORVANTESSIMA_TEST_OBS_SCENE_PICTURES_H
#define LORVANTESSIMA_TEST_OBS_SCENE_PICTURES_H

#include <cstdint>
#include <string>
#include <vector>

#include <obs.h>

#include "lorvantessima_shape.h"
#include "support/picture.h"

enum class Alpha { Opaque, Random };

struct ScenePicture {
    ScenePicture(int32_t width, int32_t height, uint32_t seed, Alpha alpha);
    ~ScenePicture();
    ScenePicture(const ScenePicture &) = delete;
    ScenePicture &operator=(const ScenePicture &) = delete;

    Picture picture;            // for the library
    std::vector<uint8_t> rgba;  // the same bytes, rows packed
    obs_source_t *source;       // showing them in OBS
};

// The library's frame at `progress` (as OBS hands it, a float) of
// `curtains` opening over `background`, driven directly.
std::vector<uint8_t> libraryFrame(const Picture &curtains, const Picture &background,
                                  float progress);

// The frame at `progress` of the transition from `leaving` to `coming` in
// `shape`, as lorvantessima_shape.h defines it: the library's frame at the
// shaped time, of the pictures swapped when closing, of both transposed
// (an instance of height x width) and transposed back when down.
std::vector<uint8_t> shapedLibraryFrame(const Picture &leaving, const Picture &coming,
                                        float progress, const lorvantessima_shape &shape);

// Where two frames first differ, and how many bytes do, for a failure's text.
std::string describeDifference(const std::vector<uint8_t> &actual,
                               const std::vector<uint8_t> &expected, int32_t width);

#endif
