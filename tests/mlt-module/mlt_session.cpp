/*
 * Runs MLT inside the test process and takes pictures out of it as plain bytes. startMlt has to
 * come first, since producers and transitions are made by the factory it starts. A test then makes
 * a profile, joins two producers in a tractor, and reads frames from the tractor or from a
 * producer alone through the same function, so both can be compared at one size. Failures to start
 * or to get a picture are thrown as runtime_error.
 */
#include "mlt_session.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <stdexcept>

namespace fs = std::filesystem;

void startMlt()
{
    // A static's initialiser runs once, so later calls do nothing; if it throws, the next call
    // tries again.
    static const bool started = [] {
        // A folder of this process's own: tests run side by side never share it.
        char name[] = "/tmp/lorvantessima-mlt-modules-XXXXXX";
        // mkdtemp writes the final name over the X's, so name must be a writable array.
        if (!mkdtemp(name))
            throw std::runtime_error("no folder for MLT's modules");
        const fs::path folder = name;
        // An installed copy of the module is left out: its link would take the name the build's
        // module needs below.
        for (const auto &entry : fs::directory_iterator(LORVANTESSIMA_MLT_SYSTEM_MODULES))
            if (entry.path().filename() != "libmltlorvantessima.so")
                fs::create_symlink(entry.path(), folder / entry.path().filename());
        fs::create_symlink(LORVANTESSIMA_MLT_MODULE, folder / "libmltlorvantessima.so");
        // Bands are cut and run concurrently on any machine.
        setenv("MLT_SLICES_COUNT", "3", 1);
        if (!mlt_factory_init(folder.c_str()))
            throw std::runtime_error("MLT's factory does not start");
        // The exit handler captures nothing, so the path has to be static. Being constructed
        // before atexit is called, it is destroyed only after the handler has run.
        static const std::string path = folder.string();
        std::atexit([] { fs::remove_all(path); });
        return true;
    }();
    (void)started;
}

mlt_profile testProfile(int width, int height)
{
    mlt_profile profile = mlt_profile_init(nullptr);
    profile->width = width;
    profile->height = height;
    profile->frame_rate_num = 25;
    profile->frame_rate_den = 1;
    profile->progressive = 1;
    profile->sample_aspect_num = profile->sample_aspect_den = 1;
    profile->display_aspect_num = width;
    profile->display_aspect_den = height;
    profile->colorspace = 601;
    return profile;
}

MltPicture pictureAt(mlt_producer producer, mlt_position position, mlt_image_format format, mlt_profile profile)
{
    mlt_producer_seek(producer, position);
    mlt_frame frame = nullptr;
    if (mlt_service_get_frame(MLT_PRODUCER_SERVICE(producer), &frame, 0) || !frame)
        throw std::runtime_error("no frame at " + std::to_string(position));
    MltPicture picture;
    picture.format = format;
    picture.width = profile->width;
    picture.height = profile->height;
    uint8_t *image = nullptr;
    // Format and size go in as the request and come back as what was given, so callers must check
    // picture.format.
    if (mlt_frame_get_image(frame, &image, &picture.format, &picture.width, &picture.height, 0) || !image) {
        mlt_frame_close(frame);
        throw std::runtime_error("no picture at " + std::to_string(position));
    }
    const int size = mlt_image_format_size(picture.format, picture.width, picture.height, nullptr);
    // The image belongs to the frame, so its bytes are copied before the frame is closed.
    picture.bytes.assign(image, image + size);
    mlt_frame_close(frame);
    return picture;
}

mlt_tractor twoTracks(mlt_profile profile, mlt_producer a, mlt_producer b, mlt_transition transition,
                      mlt_position in, mlt_position out)
{
    mlt_tractor tractor = mlt_tractor_new();
    // With no destructor given, the tractor does not own the profile; the caller closes it, after
    // the tractor.
    mlt_properties_set_data(MLT_TRACTOR_PROPERTIES(tractor), "_profile", profile, 0, nullptr, nullptr);
    mlt_tractor_set_track(tractor, a, 0);
    mlt_tractor_set_track(tractor, b, 1);
    if (transition) {
        // Both ends are included: in 2 and out 12 make 11 frames.
        mlt_transition_set_in_and_out(transition, in, out);
        mlt_field_plant_transition(mlt_tractor_field(tractor), transition, 0, 1);
    }
    return tractor;
}
