// The transition's settings: the shape of its motion (lorvantessima_shape.h)
// as OBS keeps it in the scene collection and shows it in the transition's
// properties dialog. Keys: "easing" (a curve's name), "closing" and "down"
// (booleans).
#ifndef LORVANTESSIMA_OBS_CURTAIN_SETTINGS_H
#define LORVANTESSIMA_OBS_CURTAIN_SETTINGS_H

#include <obs-module.h>

#include "lorvantessima_shape.h"

// The dialog: the curve as a list, closing and down as checkboxes.
obs_properties_t *curtainProperties(void *data);

// Linear, opening, across: the library's own motion.
void curtainDefaults(obs_data_t *settings);

// The shape the settings say; an unknown curve's name is linear.
lorvantessima_shape curtainShape(obs_data_t *settings);

#endif
