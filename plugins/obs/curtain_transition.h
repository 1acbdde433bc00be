// The transition source "lorvantessima_curtain": the scene being left is cut
// at its centre and its halves slide apart over the scene coming in.
#ifndef LORVANTESSIMA_OBS_CURTAIN_TRANSITION_H
#define LORVANTESSIMA_OBS_CURTAIN_TRANSITION_H

#include <obs-module.h>

// The source type's description, for obs_register_source.
const obs_source_info &curtainTransitionInfo();

#endif
