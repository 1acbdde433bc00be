// The film's own curtains: they part from black (or a colour, or a
// picture) onto the first input at the start, and close over the last
// input at the end. --open-film, --close-film and --curtains, and the edit
// file's lines of the same names.
#ifndef LORVANTESSIMA_RENDER_FILM_CURTAINS_H
#define LORVANTESSIMA_RENDER_FILM_CURTAINS_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct FilmCurtains {
    std::optional<double> open, close;  // seconds of each; none: the film starts or ends plainly
    std::string curtains = "black";     // a colour's name, #RRGGBB, or a picture's file name
    bool any() const { return open || close; }
};

// "black", "white" or "#RRGGBB" as R, G, B; none for anything else, which
// is taken as a picture's file name.
std::optional<std::array<uint8_t, 3>> curtainColour(const std::string &text);

// The seconds of --open-film or --close-film (`what` names it in the
// error): above 0 and up to 3600. Throws UsageError.
double curtainSeconds(const std::string &what, const std::string &text);

#endif
