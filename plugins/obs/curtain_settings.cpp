/*
 * Ties the transition's stored settings to the dialog that edits them and to the
 * lorvantessima_shape the renderer is given. The dialog, the defaults and the reader meet only
 * through the three keys below, so a key must stay the same in all three or a control would edit a
 * value that is not read.
 */
#include "curtain_settings.h"

namespace {

const char kEasing[] = "easing";
const char kClosing[] = "closing";
const char kDown[] = "down";

}  // namespace

obs_properties_t *curtainProperties(void *)
{
    obs_properties_t *properties = obs_properties_create();
    obs_property_t *easing = obs_properties_add_list(properties, kEasing, obs_module_text("Easing"),
                                                     OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
    // The stored values are the curves' names, the same in every host.
    const struct {
        lorvantessima_easing easing;
        const char *text;
    } curves[] = {{LORVANTESSIMA_LINEAR, "Easing.Linear"},
                  {LORVANTESSIMA_EASE_IN, "Easing.EaseIn"},
                  {LORVANTESSIMA_EASE_OUT, "Easing.EaseOut"},
                  {LORVANTESSIMA_EASE_IN_OUT, "Easing.EaseInOut"}};
    // The translated text is only shown; the name beside it is what curtainShape later looks up,
    // so changing the language leaves saved settings readable.
    for (const auto &curve : curves)
        obs_property_list_add_string(easing, obs_module_text(curve.text),
                                     lorvantessima_easing_name(curve.easing));
    // OBS 29's lists hold no booleans: checkboxes, each saying what it does.
    obs_properties_add_bool(properties, kClosing, obs_module_text("Closing"));
    obs_properties_add_bool(properties, kDown, obs_module_text("Down"));
    return properties;
}

void curtainDefaults(obs_data_t *settings)
{
    obs_data_set_default_string(settings, kEasing, lorvantessima_easing_name(LORVANTESSIMA_LINEAR));
    obs_data_set_default_bool(settings, kClosing, false);
    obs_data_set_default_bool(settings, kDown, false);
}

lorvantessima_shape curtainShape(obs_data_t *settings)
{
    lorvantessima_shape shape;
    const int easing = lorvantessima_easing_named(obs_data_get_string(settings, kEasing));
    // A negative result means the name matched no curve. It is tested before the cast, so that the
    // enum never receives it.
    shape.easing = easing < 0 ? LORVANTESSIMA_LINEAR : static_cast<lorvantessima_easing>(easing);
    shape.closing = obs_data_get_bool(settings, kClosing);
    shape.down = obs_data_get_bool(settings, kDown);
    return shape;
}
