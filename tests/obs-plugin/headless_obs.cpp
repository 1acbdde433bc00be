/*
 * Runs libobs inside a test process and gives tests two sources whose output is known exactly, one
 * of pixels and one of sound. The log handler, display, OBS core, audio, video, tick callback and
 * source types are set up in that order, and nothing else here works before that has succeeded. A
 * test's values travel through OBS settings into the create callbacks, whose returned pointer OBS
 * hands back to the other callbacks. Two pieces of state cross threads, each under its own mutex:
 * the tick count that waiting tests watch, and the list of logged warnings that tests empty.
 */
#include "headless_obs.h"

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <mutex>
#include <thread>

#include <X11/Xlib.h>
#include <obs-nix-platform.h>
#include <util/platform.h>

namespace headless_obs {
namespace {

Display *display = nullptr;

std::mutex tickMutex;
std::condition_variable tickDone;
// Guarded by tickMutex. It is never reset, so a waiter sets its target from the value it finds.
uint64_t ticks = 0;

std::mutex warningsMutex;
std::vector<std::string> warnings;

// OBS's own log, warnings and errors only: its info lines would bury the
// test's output. Each is kept for takeWarnings too.
void printWarnings(int level, const char *format, va_list args, void *)
{
    // OBS's level numbers rise as severity falls (error 100, warning 200, info 300), so a greater
    // number is a less serious message.
    if (level > LOG_WARNING)
        return;
    char line[4096];
    std::vsnprintf(line, sizeof line, format, args);
    std::fprintf(stderr, "OBS: %s\n", line);
    std::lock_guard<std::mutex> lock(warningsMutex);
    warnings.emplace_back(line);
}

void countTick(void *, float)
{
    {
        // The lock ends before the notify below, so a woken waiter can take the mutex at once.
        std::lock_guard<std::mutex> lock(tickMutex);
        ++ticks;
    }
    tickDone.notify_all();
}

struct PictureSource {
    gs_texture_t *texture;
    uint32_t width, height;
};

const char *pictureName(void *)
{
    return "Test picture";
}

// The pixels' address comes as a number in the settings; they are read
// once, into the texture, before createPicture returns.
void *pictureCreate(obs_data_t *settings, obs_source_t *)
{
    const auto *rgba = reinterpret_cast<const uint8_t *>(
        static_cast<uintptr_t>(obs_data_get_int(settings, "rgba")));
    auto *picture = new PictureSource{nullptr,
                                      static_cast<uint32_t>(obs_data_get_int(settings, "width")),
                                      static_cast<uint32_t>(obs_data_get_int(settings, "height"))};
    // Texture calls need OBS's graphics context on the calling thread, and creation runs on the
    // test's thread, which does not hold it.
    obs_enter_graphics();
    picture->texture = gs_texture_create(picture->width, picture->height, GS_RGBA, 1, &rgba, 0);
    obs_leave_graphics();
    return picture;
}

void pictureDestroy(void *data)
{
    auto *picture = static_cast<PictureSource *>(data);
    obs_enter_graphics();
    gs_texture_destroy(picture->texture);
    obs_leave_graphics();
    delete picture;
}

void pictureRender(void *data, gs_effect_t *)
{
    auto *picture = static_cast<PictureSource *>(data);
    if (!picture->texture)
        return;
    gs_effect_t *effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
    // Kept so that the caller's setting can be put back after the draw.
    const bool srgbWrites = gs_framebuffer_srgb_enabled();
    // sRGB writes would re-encode the colours and blending would mix them with the target by
    // alpha. With both off, a pixel of 200, 100, 50, 0 arrives as those four bytes.
    gs_enable_framebuffer_srgb(false);
    gs_blend_state_push();
    gs_enable_blending(false);
    gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), picture->texture);
    while (gs_effect_loop(effect, "Draw"))
        gs_draw_sprite(picture->texture, 0, picture->width, picture->height);
    gs_blend_state_pop();
    gs_enable_framebuffer_srgb(srgbWrites);
}

uint32_t pictureWidth(void *data)
{
    return static_cast<PictureSource *>(data)->width;
}

uint32_t pictureHeight(void *data)
{
    return static_cast<PictureSource *>(data)->height;
}

// source is held without a reference of its own, since a source that referenced itself could never
// be destroyed. Once the feeder runs, stopping is the only field that changes.
struct LevelSource {
    obs_source_t *source;
    float level;
    std::atomic<bool> stopping{false};
    std::thread feeder;
};

void feedLevel(LevelSource *tone)
{
    constexpr uint32_t kFrames = 480;  // 10 ms at 48 kHz
    std::vector<float> samples(kFrames, tone->level);
    obs_source_audio audio = {};
    // Planar stereo with both channels on one buffer, so left and right are equal.
    audio.data[0] = audio.data[1] = reinterpret_cast<const uint8_t *>(samples.data());
    audio.frames = kFrames;
    audio.speakers = SPEAKERS_STEREO;
    audio.format = AUDIO_FORMAT_FLOAT_PLANAR;
    audio.samples_per_sec = 48000;
    uint64_t next = os_gettime_ns();
    while (!tone->stopping.load()) {
        audio.timestamp = next;
        obs_source_output_audio(tone->source, &audio);
        // 480 frames at 48000 a second last 10000000 ns, so each chunk starts where the last one
        // ended. Stepping from the previous time, not from the clock, keeps delays from adding up:
        // a wake-up 2 ms late only shortens the next sleep by 2 ms.
        next += 10000000;
        os_sleepto_ns(next);
    }
}

const char *levelName(void *)
{
    return "Test level";
}

void *levelCreate(obs_data_t *settings, obs_source_t *source)
{
    auto *tone = new LevelSource;
    tone->source = source;
    tone->level = static_cast<float>(obs_data_get_double(settings, "level"));
    // Started last, because the thread reads source and level straight away.
    tone->feeder = std::thread(feedLevel, tone);
    return tone;
}

void levelDestroy(void *data)
{
    auto *tone = static_cast<LevelSource *>(data);
    // The feeder uses tone until it returns, so the order is flag, join, delete. It sees the flag
    // after its current sleep, about one chunk later at most.
    tone->stopping.store(true);
    tone->feeder.join();
    delete tone;
}

void registerTestSources()
{
    obs_source_info level = {};
    level.id = "lorvantessima_test_level";
    level.type = OBS_SOURCE_TYPE_INPUT;
    level.output_flags = OBS_SOURCE_AUDIO;
    level.get_name = levelName;
    level.create = levelCreate;
    level.destroy = levelDestroy;
    obs_register_source(&level);

    obs_source_info info = {};
    info.id = "lorvantessima_test_picture";
    info.type = OBS_SOURCE_TYPE_INPUT;
    // pictureRender loops over an effect itself; without the custom draw flag OBS would wrap the
    // call in an effect loop of its own.
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW;
    info.get_name = pictureName;
    info.create = pictureCreate;
    info.destroy = pictureDestroy;
    info.video_render = pictureRender;
    info.get_width = pictureWidth;
    info.get_height = pictureHeight;
    obs_register_source(&info);
}

}  // namespace

bool start(uint32_t cx, uint32_t cy, std::string *error)
{
    // Installed before obs_startup so that warnings from the startup itself are kept too.
    base_set_log_handler(printWarnings, nullptr);
    display = XOpenDisplay(nullptr);
    if (!display) {
        *error = "cannot open the X display (is DISPLAY set? run under with_xvfb.sh)";
        return false;
    }
    obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
    obs_set_nix_platform_display(display);
    if (!obs_startup("en-US", nullptr, nullptr)) {
        *error = "obs_startup failed";
        return false;
    }
    obs_audio_info audio = {};
    audio.samples_per_sec = 48000;
    audio.speakers = SPEAKERS_STEREO;
    if (!obs_reset_audio(&audio)) {
        *error = "obs_reset_audio failed";
        return false;
    }
    obs_video_info video = {};
    video.graphics_module = "libobs-opengl";
    video.fps_num = 60;
    video.fps_den = 1;
    // Equal base and output sizes, so the canvas is not scaled on its way out.
    video.base_width = video.output_width = cx;
    video.base_height = video.output_height = cy;
    video.output_format = VIDEO_FORMAT_BGRA;
    video.gpu_conversion = true;
    video.colorspace = VIDEO_CS_709;
    video.range = VIDEO_RANGE_FULL;
    video.scale_type = OBS_SCALE_POINT;
    const int status = obs_reset_video(&video);
    if (status != OBS_VIDEO_SUCCESS) {
        *error = "obs_reset_video failed with " + std::to_string(status);
        return false;
    }
    obs_add_tick_callback(countTick, nullptr);
    registerTestSources();
    return true;
}

void shutdown()
{
    obs_remove_tick_callback(countTick, nullptr);
    obs_shutdown();
    // Closed only after obs_shutdown, as OBS draws through this connection until then. It is null
    // when start could not open it.
    if (display)
        XCloseDisplay(display);
    display = nullptr;
}

bool loadModule(const std::string &path, const std::string &dataPath, std::string *error)
{
    obs_module_t *module = nullptr;
    const int status = obs_open_module(&module, path.c_str(), dataPath.c_str());
    if (status != MODULE_SUCCESS) {
        *error = "obs_open_module(" + path + ") failed with " + std::to_string(status);
        return false;
    }
    // Opening loads the library and fills module; only this call runs the module's own load
    // function.
    if (!obs_init_module(module)) {
        *error = "obs_init_module(" + path + ") failed";
        return false;
    }
    return true;
}

void waitTicks(int count)
{
    std::unique_lock<std::mutex> lock(tickMutex);
    // One more than asked: the tick under way may have begun before the call.
    const uint64_t until = ticks + static_cast<uint64_t>(count) + 1;
    // With ticks at 100 and a count of 1, until is 102. The wait has no timeout and needs the
    // graphics thread to keep ticking, so it must not be called from that thread or while holding
    // the graphics context.
    tickDone.wait(lock, [until] { return ticks >= until; });
}

obs_source_t *createPicture(const char *name, const std::vector<uint8_t> &rgba, uint32_t width,
                            uint32_t height)
{
    obs_data_t *settings = obs_data_create();
    // OBS settings have no pointer type, so the address goes as an integer and pictureCreate
    // reverses the casts. rgba must hold width * height * 4 bytes: 9216 for 64 x 36.
    const auto address = static_cast<long long>(reinterpret_cast<uintptr_t>(rgba.data()));
    obs_data_set_int(settings, "rgba", address);
    obs_data_set_int(settings, "width", width);
    obs_data_set_int(settings, "height", height);
    obs_source_t *source = obs_source_create_private("lorvantessima_test_picture", name, settings);
    // The source keeps its own hold on the settings. The returned source belongs to the caller,
    // who must release it.
    obs_data_release(settings);
    return source;
}

obs_source_t *createLevel(const char *name, float level)
{
    obs_data_t *settings = obs_data_create();
    obs_data_set_double(settings, "level", level);
    obs_source_t *source = obs_source_create_private("lorvantessima_test_level", name, settings);
    obs_data_release(settings);
    return source;
}

std::vector<std::string> takeWarnings()
{
    std::lock_guard<std::mutex> lock(warningsMutex);
    std::vector<std::string> taken;
    // Swapping under the lock empties the list in one step, so no line is lost or handed out
    // twice.
    taken.swap(warnings);
    return taken;
}

std::vector<uint8_t> renderToMemory(obs_source_t *source, uint32_t cx, uint32_t cy)
{
    // Stays empty when a step below fails, which callers can tell by its size.
    std::vector<uint8_t> bytes;
    obs_enter_graphics();
    gs_texrender_t *target = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
    gs_stagesurf_t *staging = gs_stagesurface_create(cx, cy, GS_RGBA);
    if (target && staging && gs_texrender_begin(target, cx, cy)) {
        // Transparent black, so pixels the source does not cover read back as zeros.
        vec4 clear = {};
        gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
        gs_ortho(0.0f, static_cast<float>(cx), 0.0f, static_cast<float>(cy), -100.0f, 100.0f);
        obs_source_video_render(source);
        gs_texrender_end(target);
        gs_stage_texture(staging, gs_texrender_get_texture(target));
        uint8_t *data = nullptr;
        uint32_t linesize = 0;
        if (gs_stagesurface_map(staging, &data, &linesize)) {
            const size_t row = static_cast<size_t>(cx) * 4;
            bytes.resize(row * cy);
            // The mapped rows may be padded, so linesize can exceed row. At cx 641 a packed row is
            // 2564 bytes, and one copy of the whole block would shift every row after the first.
            for (uint32_t y = 0; y < cy; ++y)
                std::memcpy(bytes.data() + row * y, data + static_cast<size_t>(linesize) * y, row);
            gs_stagesurface_unmap(staging);
        }
    }
    gs_stagesurface_destroy(staging);
    gs_texrender_destroy(target);
    obs_leave_graphics();
    return bytes;
}

}  // namespace headless_obs
