#include "curtain_transition.h"

#include <new>

#include "curtain_bands.h"
#include "lorvantessima_shape.h"

// Properties:
//   reverse  0 (default): MLT's progress p as it is; 1: 1 − p, the motion
//            run backwards.
//   easing   "linear" (default), "ease-in", "ease-out" or "ease-in-out": the
//            curve from progress to the library's time (lorvantessima_shape.h).
//   closing  0 (default): the lower track opens over the upper one; 1: the
//            upper track arrives as curtains closing over the lower one.
//   down     0 (default): split at the centre column; 1: at the centre row,
//            the curtains parting upwards and downwards.
//   threads  0 (default): each frame in bands on MLT's slice threads;
//            1: on the thread that asks for the frame.
//   native   1 (default): both frames asked for in the lower track's own
//            format where it is one the curtain composes (rgba, yuv422,
//            yuv420p), so that no conversion is made for the transition;
//            0: in the format the consumer asks for.

namespace {

// Which of MLT's image formats the curtain composes as it is.
bool composesAsIs(mlt_image_format format, int width, int height)
{
    switch (format) {
    case mlt_image_rgba:
        return true;
    case mlt_image_yuv422:
        return width % 2 == 0;
    case mlt_image_yuv420p:
        return width % 2 == 0 && height % 2 == 0;
    default:
        return false;
    }
}

BandFormat bandFormat(mlt_image_format format)
{
    return format == mlt_image_rgba ? BandFormat::rgba
         : format == mlt_image_yuv422 ? BandFormat::yuv422
                                      : BandFormat::yuv420p;
}

YuvPicture pictureOf(uint8_t *image, mlt_image_format format, int width, int height)
{
    YuvPicture picture;
    picture.luma = image;
    picture.width = width;
    picture.height = height;
    if (format == mlt_image_yuv420p) {
        const std::size_t lumaSize = static_cast<std::size_t>(width) * height;
        picture.cb = image + lumaSize;
        picture.cr = picture.cb + lumaSize / 4;
    }
    return picture;
}

CurtainBands *bandsOf(mlt_transition transition)
{
    return static_cast<CurtainBands *>(transition->child);
}

// The shape from the properties; an unknown easing name is linear.
lorvantessima_shape shapeOf(mlt_properties properties)
{
    lorvantessima_shape shape;
    const int easing = lorvantessima_easing_named(mlt_properties_get(properties, "easing"));
    shape.easing = easing < 0 ? LORVANTESSIMA_LINEAR : static_cast<lorvantessima_easing>(easing);
    shape.closing = mlt_properties_get_int(properties, "closing") != 0;
    shape.down = mlt_properties_get_int(properties, "down") != 0;
    return shape;
}

// MLT's progress, backwards with `reverse`, shaped into the library's time
// of a transition of duration 1.
double libraryTime(mlt_transition transition, mlt_frame frame, const lorvantessima_shape &shape)
{
    mlt_properties properties = MLT_TRANSITION_PROPERTIES(transition);
    double progress = mlt_transition_get_progress(transition, frame);
    if (mlt_properties_get_int(properties, "reverse"))
        progress = 1.0 - progress;
    return lorvantessima_shaped_time(&shape, progress, 1.0);
}

int getImage(mlt_frame aFrame, uint8_t **image, mlt_image_format *format, int *width, int *height, int)
{
    mlt_frame bFrame = mlt_frame_pop_frame(aFrame);
    mlt_transition transition = static_cast<mlt_transition>(mlt_frame_pop_service(aFrame));
    mlt_properties properties = MLT_TRANSITION_PROPERTIES(transition);
    const lorvantessima_shape shape = shapeOf(properties);
    const double time = libraryTime(transition, aFrame, shape);

    // The lower track's frame in its own format where the curtain takes it,
    // else in the consumer's, else in packed 4:2:2, which every producer
    // gives; then the upper track's in the same format and size. A frame
    // asked for in no format comes at its own size, unscaled, and its
    // picture can be had only once: so only a frame already of the size
    // asked for is asked for in its own format.
    const mlt_image_format wanted = *format;
    mlt_properties aProperties = MLT_FRAME_PROPERTIES(aFrame);
    const bool ownSize = mlt_properties_get_int(aProperties, "width") == *width &&
                         mlt_properties_get_int(aProperties, "height") == *height;
    mlt_image_format chosen = ownSize && mlt_properties_get_int(properties, "native") ? mlt_image_none : wanted;
    uint8_t *curtains = nullptr;
    int error = mlt_frame_get_image(aFrame, &curtains, &chosen, width, height, 1);
    if (!error && !composesAsIs(chosen, *width, *height)) {
        chosen = composesAsIs(wanted, *width, *height) ? wanted : mlt_image_yuv422;
        error = mlt_frame_get_image(aFrame, &curtains, &chosen, width, height, 1);
    }
    if (!error && !composesAsIs(chosen, *width, *height)) {
        // An odd size in 4:2:2: only four-byte pixels fit every size.
        chosen = mlt_image_rgba;
        error = mlt_frame_get_image(aFrame, &curtains, &chosen, width, height, 1);
    }
    if (error)
        return error;
    uint8_t *background = nullptr;
    mlt_image_format backgroundFormat = chosen;
    int backgroundWidth = *width, backgroundHeight = *height;
    error = mlt_frame_get_image(bFrame, &background, &backgroundFormat, &backgroundWidth, &backgroundHeight, 0);
    *image = curtains;
    *format = chosen;
    // Without a background of the same kind the lower track shows alone.
    if (error || backgroundFormat != chosen || backgroundWidth != *width || backgroundHeight != *height)
        return 0;

    // Closing: the upper track arrives as the curtains, over the lower one.
    BandPictures pictures;
    pictures.format = bandFormat(chosen);
    pictures.curtains = pictureOf(shape.closing ? background : curtains, chosen, *width, *height);
    pictures.background = pictureOf(shape.closing ? curtains : background, chosen, *width, *height);
    pictures.out = pictureOf(curtains, chosen, *width, *height);
    const int bands = mlt_properties_get_int(properties, "threads") == 1 ? 1 : mlt_slices_count_normal();
    CurtainBands &composer = *bandsOf(transition);
    if (!(shape.down ? composer.composeDown(time, pictures, bands) : composer.compose(time, pictures, bands)))
        mlt_log_error(MLT_TRANSITION_SERVICE(transition), "the curtain could not be composed at %dx%d\n",
                      *width, *height);
    return 0;
}

mlt_frame process(mlt_transition transition, mlt_frame aFrame, mlt_frame bFrame)
{
    mlt_frame_push_service(aFrame, transition);
    mlt_frame_push_frame(aFrame, bFrame);
    mlt_frame_push_get_image(aFrame, getImage);
    return aFrame;
}

void closeTransition(mlt_transition transition)
{
    delete bandsOf(transition);
    transition->child = nullptr;
    transition->close = nullptr;
    mlt_transition_close(transition);
}

}  // namespace

extern "C" void *lorvantessimaTransitionInit(mlt_profile, mlt_service_type, const char *, const void *)
{
    CurtainBands *bands = new (std::nothrow) CurtainBands;
    if (!bands)
        return nullptr;
    mlt_transition transition = mlt_transition_new();
    if (!transition) {
        delete bands;
        return nullptr;
    }
    transition->child = bands;
    transition->process = process;
    transition->close = closeTransition;
    mlt_properties properties = MLT_TRANSITION_PROPERTIES(transition);
    mlt_properties_set_int(properties, "reverse", 0);
    mlt_properties_set_int(properties, "threads", 0);
    mlt_properties_set_int(properties, "native", 1);
    mlt_properties_set(properties, "easing", "linear");
    mlt_properties_set_int(properties, "closing", 0);
    mlt_properties_set_int(properties, "down", 0);
    // A transition of pictures (1), not of sound (2), to MLT's tractor.
    mlt_properties_set_int(properties, "_transition_type", 1);
    return transition;
}
