// The frei0r face of the curtain: a mixer2 plugin whose parameter
// "progress" runs the transition from input 1 (the picture being left) to
// input 2, shaped by "easing", "closing" and "down".
// frei0r.h declares these functions without C linkage and without a
// visibility attribute, and the build hides everything by default: declared
// C and visible here, they are the only symbols exports.map lets out.
extern "C" {
#pragma GCC visibility push(default)
#include <frei0r.h>
#pragma GCC visibility pop
}

#include "curtain_mixer.h"
#include "lorvantessima.h"

namespace {

// Their order is the hosts' numbering: MLT also takes a parameter by its
// index ("1=ease-in"), so new ones only ever go at the end.
enum Param { kProgress = 0, kEasing = 1, kClosing = 2, kDown = 3, kParamCount = 4 };

CurtainMixer *mixerOf(f0r_instance_t instance) { return static_cast<CurtainMixer *>(instance); }

// frei0r's booleans are doubles; hosts send 0 and 1, the middle divides.
bool isTrue(f0r_param_bool value) { return value >= 0.5; }

}  // namespace

// Hosts call this more than once and may never call f0r_deinit: there is
// nothing to set up, only the library to ask.
int f0r_init(void) { return mfilter_getInputCount(nullptr) == 2 ? 1 : 0; }

void f0r_deinit(void) {}

void f0r_get_plugin_info(f0r_plugin_info_t *info)
{
    info->name = "lorvantessima";
    info->author = "lorvantessima";
    info->plugin_type = F0R_PLUGIN_TYPE_MIXER2;
    // Not PACKED32: a host would then also offer orders whose byte 3 is not
    // alpha, and byte 3 is the one byte the curtain carries over unblended.
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = LORVANTESSIMA_VERSION_MAJOR;
    info->minor_version = LORVANTESSIMA_VERSION_MINOR;
    info->num_params = kParamCount;
    info->explanation =
        "Curtain: the first input splits at its centre column and its halves slide apart "
        "over the second, with soft inner edges";
}

void f0r_get_param_info(f0r_param_info_t *info, int param_index)
{
    switch (param_index) {
    case kProgress:
        info->name = "progress";
        info->type = F0R_PARAM_DOUBLE;
        info->explanation = "Position in the transition: 0 shows the first input, 1 the second";
        break;
    // A string, not an index: MLT, Kdenlive's list and GStreamer's string
    // property all carry the curve's name as it is.
    case kEasing:
        info->name = "easing";
        info->type = F0R_PARAM_STRING;
        info->explanation = "The motion's curve: linear, ease-in, ease-out or ease-in-out";
        break;
    case kClosing:
        info->name = "closing";
        info->type = F0R_PARAM_BOOL;
        info->explanation = "The second input arrives as curtains closing over the first";
        break;
    case kDown:
        info->name = "down";
        info->type = F0R_PARAM_BOOL;
        info->explanation = "Split at the centre row: the curtains part upwards and downwards";
        break;
    default:
        break;
    }
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height)
{
    try {
        return CurtainMixer::create(width, height).release();
    } catch (...) {
        return nullptr;
    }
}

void f0r_destruct(f0r_instance_t instance) { delete mixerOf(instance); }

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index)
{
    if (!instance || !param)
        return;
    CurtainMixer &mixer = *mixerOf(instance);
    switch (param_index) {
    case kProgress:
        mixer.setProgress(*static_cast<const f0r_param_double *>(param));
        break;
    case kEasing: {
        // An unknown name (or none) is linear, as in every other host.
        const int easing = lorvantessima_easing_named(*static_cast<const f0r_param_string *>(param));
        mixer.setEasing(easing < 0 ? LORVANTESSIMA_LINEAR : static_cast<lorvantessima_easing>(easing));
        break;
    }
    case kClosing:
        mixer.setClosing(isTrue(*static_cast<const f0r_param_bool *>(param)));
        break;
    case kDown:
        mixer.setDown(isTrue(*static_cast<const f0r_param_bool *>(param)));
        break;
    default:
        break;
    }
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index)
{
    if (!instance || !param)
        return;
    const CurtainMixer &mixer = *mixerOf(instance);
    switch (param_index) {
    case kProgress:
        *static_cast<f0r_param_double *>(param) = mixer.progress();
        break;
    // The name's storage is static: a host may keep the pointer.
    case kEasing:
        *static_cast<const char **>(param) = lorvantessima_easing_name(mixer.easing());
        break;
    case kClosing:
        *static_cast<f0r_param_bool *>(param) = mixer.closing() ? 1.0 : 0.0;
        break;
    case kDown:
        *static_cast<f0r_param_bool *>(param) = mixer.down() ? 1.0 : 0.0;
        break;
    default:
        break;
    }
}

// Hosts must not call this for a mixer, and with one input there is no
// transition to compose: it leaves the frame alone.
void f0r_update(f0r_instance_t, double, const uint32_t *, uint32_t *) {}

// The time argument is the host's clock since the transition began and says
// nothing of its length: the position comes from "progress" alone.
void f0r_update2(f0r_instance_t instance, double, const uint32_t *inframe1,
                 const uint32_t *inframe2, const uint32_t *, uint32_t *outframe)
{
    if (!instance)
        return;
    try {
        mixerOf(instance)->update(inframe1, inframe2, reinterpret_cast<uint8_t *>(outframe));
    } catch (...) {
        // No library instance and none to be had: the frame stays as it was.
    }
}
