// The transition service "lorvantessima": MLT's lower track (a_track)
// splits at its centre and its halves slide apart over the upper track
// (b_track), the library's frame at MLT's progress of the transition.
#ifndef LORVANTESSIMA_MLT_CURTAIN_TRANSITION_H
#define LORVANTESSIMA_MLT_CURTAIN_TRANSITION_H

#include <framework/mlt.h>

// The service's constructor, as MLT's repository calls it.
extern "C" void *lorvantessimaTransitionInit(mlt_profile profile, mlt_service_type type, const char *id,
                                             const void *arg);

#endif
