// The OBS module lorvantessima-obs: the curtain among OBS's transitions.
#include <obs-module.h>

#include "curtain_transition.h"

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("lorvantessima-obs", "en-US")

MODULE_EXPORT const char *obs_module_name(void)
{
    return "Lorvantessima curtain";
}

MODULE_EXPORT const char *obs_module_description(void)
{
    return "The curtain transition: the scene being left opens at its centre over the next one.";
}

bool obs_module_load(void)
{
    // The description is a function-local static inside curtainTransitionInfo, so the address
    // handed over stays valid after this function has returned.
    obs_register_source(&curtainTransitionInfo());
    return true;
}
