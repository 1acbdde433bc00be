// An edit file (--edit FILE): the inputs of an edit in order, one a line,
// each with its own in and out points or hold, and the transitions
// between them with their own lengths. A plain text a person writes:
//
//   # A comment, and blank lines, are passed over.
//   input title.png hold 3
//   transition 0.5
//   input "day one.mp4" in 12.5 out 40
//   transition 1.5 ease-in-out closing down
//   input day2.mp4 level -6dB
//   input "street noise.mp4" mute
//   cut
//   input day3.mp4
//
// "cut", or "transition 0", joins two inputs with no transition frame.
// "open-film SECS", "close-film SECS" and "curtains WHAT" (anywhere, each
// at most once) give the film's own curtains, as the options of those names.
// A transition's seconds may be followed by its shape: its easing (linear,
// ease-in, ease-out, ease-in-out), opening or closing, and across or down,
// each at most once, in any order; what it leaves out is the command line's.
//
// A name is a word, or text in double quotes (\" and \\ inside them); a
// relative name is taken from the edit file's folder. Every bad line is
// refused, all of it, with the file's name and the line's number.
#ifndef LORVANTESSIMA_RENDER_EDIT_FILE_H
#define LORVANTESSIMA_RENDER_EDIT_FILE_H

#include <optional>
#include <string>
#include <vector>

#include "lorvantessima_shape.h"

struct EditEntry {
    std::string file;
    std::string where;  // "FILE:LINE", for the errors found once the input is open
    std::optional<double> in, out, hold;
    std::optional<double> levelDb;  // its sound's gain; none: as it is
    bool mute = false;              // its sound left out
};

// What one transition line says of its shape; none: the command line's.
struct EditShape {
    std::optional<lorvantessima_easing> easing;
    std::optional<bool> closing, down;
};

struct EditList {
    std::vector<EditEntry> inputs;
    // transitions[k] between inputs k and k + 1; none: --duration.
    std::vector<std::optional<double>> transitions;
    std::vector<EditShape> shapes;  // shapes[k] beside transitions[k]
    // "FILE:LINE" of each of them given, or empty.
    std::vector<std::string> transitionWhere;
    // The film's curtains, where its lines give them; none: the command line's.
    std::optional<double> openFilm, closeFilm;
    std::optional<std::string> curtains;  // a picture's name taken from the file's folder
};

// "linear, ease-in, ease-out or ease-in-out", for the errors.
extern const char *const kEasingNames;

// "-6dB", "-6", "+3dB", "-6db": a level in dB; nothing when the text is
// none of them.
std::optional<double> parseDecibels(const std::string &text);

// Reads and checks `path`. Throws UsageError "PATH:LINE: what is wrong"
// for a bad line, "PATH: ..." for a file that cannot be read or holds
// fewer than two inputs.
EditList readEditFile(const std::string &path);

// The same from the text itself; `path` names it and gives the folder of
// relative names.
EditList parseEditText(const std::string &text, const std::string &path);

#endif
