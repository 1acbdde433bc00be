// The built-in pair of pictures used when no inputs are given: a red stage
// curtain (input 0) and the lit stage behind it (input 1).
#ifndef LORVANTESSIMA_RENDER_EMBEDDED_DEFAULT_H
#define LORVANTESSIMA_RENDER_EMBEDDED_DEFAULT_H

#include "support/rgba_picture.h"

constexpr Size kEmbeddedDefaultSize{640, 360};

// Drawn at `size`, so no scaling is involved.
Picture embeddedCurtain(Size size);
Picture embeddedStage(Size size);

#endif
