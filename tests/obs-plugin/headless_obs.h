// OBS's core without a window: libobs on the X display named by DISPLAY
// (a private Xvfb, see with_xvfb.sh) drawing through OpenGL, here Mesa's
// software renderer. One per process, started before any other OBS call.
// Shared by the plugin's tests and its benchmark.
#ifndef LORVANTESSIMA_TEST_OBS_HEADLESS_OBS_H
#define LORVANTESSIMA_TEST_OBS_HEADLESS_OBS_H

#include <cstdint>
#include <string>
#include <vector>

#include <obs.h>

namespace headless_obs {

// obs_startup, video on a cx x cy canvas at 60 frames a second, stereo
// audio at 48 kHz, and the test sources below registered. False, with
// the reason in *error, when any step fails.
bool start(uint32_t cx, uint32_t cy, std::string *error);
void shutdown();

// Opens and initialises the module file `path` with its data folder.
bool loadModule(const std::string &path, const std::string &dataPath, std::string *error);

// Waits until OBS's graphics thread has run `count` whole ticks of every
// source, so that what was set before the call has been taken up.
void waitTicks(int count);

// A source of type "lorvantessima_test_picture" showing width x height
// 4-byte pixels (R, G, B, A) exactly: drawn without blending and without
// sRGB conversion. The bytes are copied into a texture at creation.
obs_source_t *createPicture(const char *name, const std::vector<uint8_t> &rgba, uint32_t width,
                            uint32_t height);

// A source of type "lorvantessima_test_level" playing stereo sound at one
// constant sample value, in 10 ms chunks timed by OBS's clock, from a
// thread of its own until released.
obs_source_t *createLevel(const char *name, float level);

// The warnings and errors OBS logged since the last call (or the start),
// one line each, oldest first.
std::vector<std::string> takeWarnings();

// `source` rendered on its own into a cleared cx x cy RGBA target and read
// back, rows packed.
std::vector<uint8_t> renderToMemory(obs_source_t *source, uint32_t cx, uint32_t cy);

}  // namespace headless_obs

#endif
