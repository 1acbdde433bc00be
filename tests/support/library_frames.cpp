/*
 * Produces reference frames by running the loaded library on RGBA images, and reports where
 * another frame departs from them. A shaped frame is reduced to a plain one: the shape picks the
 * time and the order of the inputs, and a down shape also transposes both inputs before the
 * library runs and the frame afterwards. Each call uses a filter instance of its own, so no state
 * passes between frames.
 */
#include "support/library_frames.h"

#include <string>

#include "support/filter_instance.h"

namespace {

Picture toPicture(const RgbaImage &image)
{
    Picture picture(image.width, image.height);
    picture.fill([&](int32_t x, int32_t y) {
        const uint8_t *p = &image.bytes[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
        return Pixel{{p[0], p[1], p[2], p[3]}};
    });
    return picture;
}

}  // namespace

RgbaImage libraryFrame(const RgbaImage &curtains, const RgbaImage &background, double progress)
{
    // Declared before the filter, the pictures are destroyed after it, so they outlive any use the
    // instance makes of their pixels.
    const Picture input0 = toPicture(curtains), input1 = toPicture(background);
    FilterInstance filter;
    filter.prepare(input0, input1, 1.0);
    RgbaImage frame(curtains.width, curtains.height);
    // If begin fails, the frame keeps its size but stays all zero bytes.
    if (filter.begin(progress) == 0)
        frame.bytes = filter.frameBytes(curtains.width, curtains.height);
    return frame;
}

RgbaImage transposed(const RgbaImage &image)
{
    RgbaImage turned(image.height, image.width);
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            for (int i = 0; i < 4; ++i)
                turned.bytes[(size_t(x) * size_t(image.height) + size_t(y)) * 4 + i] =
                    image.bytes[(size_t(y) * size_t(image.width) + size_t(x)) * 4 + i];
    return turned;
}

RgbaImage shapedLibraryFrame(const RgbaImage &first, const RgbaImage &second, double progress,
                             const lorvantessima_shape &shape)
{
    const double time = lorvantessima_shaped_time(&shape, progress, 1.0);
    // Closing runs time from 1 down to 0, so the inputs swap: at progress 0 the time is 1, where
    // input 1 alone shows, and that must be `first`.
    const RgbaImage &curtains = shape.closing ? second : first;
    const RgbaImage &background = shape.closing ? first : second;
    if (!shape.down)
        return libraryFrame(curtains, background, time);
    return transposed(libraryFrame(transposed(curtains), transposed(background), time));
}

std::string firstDifference(const RgbaImage &actual, const RgbaImage &expected)
{
    // Equal sizes must be settled first, since the loop below indexes both images by the length of
    // `actual`.
    if (actual.width != expected.width || actual.height != expected.height)
        return std::to_string(actual.width) + "x" + std::to_string(actual.height) + " instead of " +
               std::to_string(expected.width) + "x" + std::to_string(expected.height);
    for (size_t i = 0; i < actual.bytes.size(); ++i)
        if (actual.bytes[i] != expected.bytes[i]) {
            // For a width of 3, byte 17 belongs to pixel 4, reported as pixel (1, 1) byte 1.
            const size_t pixel = i / 4;
            return "pixel (" + std::to_string(pixel % size_t(actual.width)) + ", " +
                   std::to_string(pixel / size_t(actual.width)) + ") byte " + std::to_string(i % 4) +
                   ": " + std::to_string(actual.bytes[i]) + " instead of " +
                   std::to_string(expected.bytes[i]);
        }
    return {};
}
