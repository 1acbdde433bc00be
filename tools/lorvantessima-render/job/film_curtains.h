// The film's own curtains wired into an edit: a curtain input before the
// first input, parting onto it, and after the last, closing over it. Each
// is a picture with no hold of its own and no sound, so that every frame
// of either is the library's frame (the closing one at reversed time, the
// curtains its input 0) and the sound crosses from and into silence with
// them.
#ifndef LORVANTESSIMA_RENDER_JOB_FILM_CURTAINS_H
#define LORVANTESSIMA_RENDER_JOB_FILM_CURTAINS_H

#include <optional>
#include <string>
#include <vector>

#include "cli/film_curtains.h"
#include "input/edit_inputs.h"
#include "timeline/edit_plan.h"

// The picture file the curtains are, or empty for a colour.
std::string curtainFile(const FilmCurtains &film);

// The curtains as an input: `opened` (curtainFile's input, refused when it
// is a clip) or the colour drawn at `size`.
EditInput curtainInput(const FilmCurtains &film, Size size, std::optional<EditInput> opened);

// `inputs`, `items` and `transitions` with the curtain input at the front
// and the back, as `film` asks; each curtain transition of `timing`'s rate
// and easing and direction, the opening one opening, the closing one
// closing.
void addFilmCurtains(const FilmCurtains &film, const EditInput &curtain, const Timing &timing,
                     std::vector<EditInput> &inputs, std::vector<EditItem> &items, std::vector<Timing> &transitions);

#endif
