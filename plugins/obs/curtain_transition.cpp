#include "curtain_transition.h"

#include <mutex>
#include <new>

#include "curtain_renderer.h"
#include "curtain_settings.h"

namespace {

struct CurtainTransition {
    obs_source_t *source;
    CurtainRenderer renderer;  // touched by the graphics thread alone
    // Set from OBS's user interface thread, read by the graphics thread.
    std::mutex shapeMutex;
    lorvantessima_shape shape{LORVANTESSIMA_LINEAR, 0, 0};

    lorvantessima_shape currentShape()
    {
        std::lock_guard<std::mutex> lock(shapeMutex);
        return shape;
    }
};

const char *curtainName(void *)
{
    return obs_module_text("CurtainTransition");
}

void curtainUpdate(void *data, obs_data_t *settings)
{
    auto *curtain = static_cast<CurtainTransition *>(data);
    const lorvantessima_shape shape = curtainShape(settings);
    std::lock_guard<std::mutex> lock(curtain->shapeMutex);
    curtain->shape = shape;
}

void *curtainCreate(obs_data_t *settings, obs_source_t *source)
{
    auto *curtain = new (std::nothrow) CurtainTransition;
    if (!curtain)
        return nullptr;
    curtain->source = source;
    curtainUpdate(curtain, settings);
    return curtain;
}

void curtainDestroy(void *data)
{
    // The renderer's GPU objects go with the graphics context entered.
    obs_enter_graphics();
    delete static_cast<CurtainTransition *>(data);
    obs_leave_graphics();
}

// a is the scene being left, b the one coming in.
void renderFrame(void *data, gs_texture_t *a, gs_texture_t *b, float t, uint32_t cx, uint32_t cy)
{
    auto *curtain = static_cast<CurtainTransition *>(data);
    curtain->renderer.render(a, b, t, curtain->currentShape(), cx, cy);
}

void curtainVideoRender(void *data, gs_effect_t *)
{
    obs_transition_video_render(static_cast<CurtainTransition *>(data)->source, renderFrame);
}

// The library composes 8-bit pictures, so both scenes are rendered in sRGB
// whatever they prefer.
gs_color_space curtainColorSpace(void *, size_t, const gs_color_space *)
{
    return GS_CS_SRGB;
}

// The two scenes' sound crossfades linearly over the transition.
float leavingVolume(void *, float t)
{
    return 1.0f - t;
}

float comingVolume(void *, float t)
{
    return t;
}

bool curtainAudioRender(void *data, uint64_t *ts_out, obs_source_audio_mix *audio,
                        uint32_t mixers, size_t channels, size_t sample_rate)
{
    return obs_transition_audio_render(static_cast<CurtainTransition *>(data)->source, ts_out,
                                       audio, mixers, channels, sample_rate, leavingVolume,
                                       comingVolume);
}

obs_source_info makeInfo()
{
    obs_source_info info = {};
    info.id = "lorvantessima_curtain";
    info.type = OBS_SOURCE_TYPE_TRANSITION;
    // It draws with its own effect state rather than inside OBS's default effect.
    info.output_flags = OBS_SOURCE_CUSTOM_DRAW;
    info.get_name = curtainName;
    info.create = curtainCreate;
    info.destroy = curtainDestroy;
    info.video_render = curtainVideoRender;
    info.audio_render = curtainAudioRender;
    info.video_get_color_space = curtainColorSpace;
    info.get_properties = curtainProperties;
    info.get_defaults = curtainDefaults;
    info.update = curtainUpdate;
    return info;
}

}  // namespace

const obs_source_info &curtainTransitionInfo()
{
    static const obs_source_info info = makeInfo();
    return info;
}
