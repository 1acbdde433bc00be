// --colour: the output's colour named, apart from the inputs': BT.709 or
// BT.601, limited or full range.
#ifndef LORVANTESSIMA_RENDER_OUTPUT_COLOUR_H
#define LORVANTESSIMA_RENDER_OUTPUT_COLOUR_H

#include <optional>
#include <string>

#include "input/colour_tags.h"

// "bt709", "bt709-full", "bt601", "bt601-full" (BT.601 with the 525-line
// primaries, as SD and phones tag it), "bt601-625" and "bt601-625-full";
// none for anything else.
std::optional<Colour> outputColourNamed(const std::string &name);

// The names, for the errors.
extern const char *const kOutputColourNames;

#endif
