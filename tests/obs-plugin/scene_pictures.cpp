/*
 * Builds noise pictures that exist both as OBS sources and as library inputs, and computes the
 * frames the library makes of them, so that a transition drawn in OBS can be compared byte for
 * byte. Both public frame functions end in one helper that runs the library with a duration of 1,
 * which makes time and progress the same number. A frame the library did not produce comes back
 * empty, and the comparison then reports it as a difference in size.
 */
#include "scene_pictures.h"

#include <gtest/gtest.h>

#include <string>

#include "headless_obs.h"
#include "support/filter_instance.h"

ScenePicture::ScenePicture(int32_t width, int32_t height, uint32_t seed, Alpha alpha)
    : picture(width, height)
{
    picture.fillNoise(seed);
    if (alpha == Alpha::Opaque) {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                Pixel p = picture.at(x, y);
                p.b[3] = 255;
                picture.set(x, y, p);
            }
    }
    // Filled after the alpha is settled and before the source is made, so both sides show the same
    // bytes.
    rgba.assign(picture.top(), picture.top() + static_cast<size_t>(width) * height * 4);
    source = headless_obs::createPicture(("picture " + std::to_string(seed)).c_str(), rgba,
                                         static_cast<uint32_t>(width),
                                         static_cast<uint32_t>(height));
}

ScenePicture::~ScenePicture()
{
    obs_source_release(source);
}

namespace {

// The library's frame at `time` of a transition of duration 1, rows packed.
std::vector<uint8_t> libraryFrameAt(const Picture &curtains, const Picture &background, double time)
{
    FilterInstance filter;
    filter.prepare(curtains, background, 1.0);
    // An EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value;
    // the check below ends the work instead.
    EXPECT_EQ(filter.begin(time), 0) << filter.lastError();
    if (!filter.frame)
        return {};
    return filter.frameBytes(background.width(), background.height());
}

Picture transposed(const Picture &picture)
{
    Picture turned(picture.height(), picture.width());
    for (int32_t y = 0; y < picture.height(); ++y)
        for (int32_t x = 0; x < picture.width(); ++x)
            turned.set(y, x, picture.at(x, y));
    return turned;
}

// Packed rows of width x height pixels, transposed.
std::vector<uint8_t> transposed(const std::vector<uint8_t> &rgba, int32_t width, int32_t height)
{
    std::vector<uint8_t> turned(rgba.size());
    // For width 3 and height 5, the pixel at x 2, y 1 moves from index 1 * 3 + 2 = 5 to index 2 *
    // 5 + 1 = 11.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int i = 0; i < 4; ++i)
                turned[(static_cast<size_t>(x) * height + y) * 4 + i] =
                    rgba[(static_cast<size_t>(y) * width + x) * 4 + i];
    return turned;
}

}  // namespace

std::vector<uint8_t> libraryFrame(const Picture &curtains, const Picture &background,
                                  float progress)
{
    return libraryFrameAt(curtains, background, static_cast<double>(progress));
}

std::vector<uint8_t> shapedLibraryFrame(const Picture &leaving, const Picture &coming,
                                        float progress, const lorvantessima_shape &shape)
{
    const double time = lorvantessima_shaped_time(&shape, static_cast<double>(progress), 1.0);
    // Closing swaps the roles: the coming scene is drawn as the curtains, over the leaving one.
    const Picture &curtains = shape.closing ? coming : leaving;
    const Picture &background = shape.closing ? leaving : coming;
    if (!shape.down)
        return libraryFrameAt(curtains, background, time);
    const std::vector<uint8_t> turned =
        libraryFrameAt(transposed(curtains), transposed(background), time);
    if (turned.empty())
        return {};
    // The turned frame is background.height() wide, so the sizes go in swapped: for a 641 x 361
    // scene it is 361 wide and 641 high.
    return transposed(turned, background.height(), background.width());
}

std::string describeDifference(const std::vector<uint8_t> &actual,
                               const std::vector<uint8_t> &expected, int32_t width)
{
    if (actual.size() != expected.size())
        return std::to_string(actual.size()) + " bytes instead of " +
               std::to_string(expected.size());
    // actual.size() is no valid index, so it stands for no difference found yet.
    size_t first = actual.size(), count = 0;
    for (size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] != expected[i]) {
            if (first == actual.size())
                first = i;
            ++count;
        }
    }
    if (count == 0)
        return "identical";
    // With width 64, a first difference at byte 1030 is pixel 257, reported as x 1, y 4, byte 2.
    const size_t pixel = first / 4;
    return std::to_string(count) + " bytes differ, the first at x " +
           std::to_string(pixel % width) + ", y " + std::to_string(pixel / width) + ", byte " +
           std::to_string(first % 4) + ": " + std::to_string(actual[first]) + " instead of " +
           std::to_string(expected[first]);
}
