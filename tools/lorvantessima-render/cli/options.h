// The command line.
#ifndef LORVANTESSIMA_RENDER_OPTIONS_H
#define LORVANTESSIMA_RENDER_OPTIONS_H

#include <optional>
#include <string>
#include <vector>

#include "cli/edit_file.h"
#include "cli/film_curtains.h"
#include "cli/output_colour.h"
#include "lorvantessima_shape.h"
#include "output/encoder_profiles.h"
#include "timeline/frame_rate.h"
#include "timeline/music_mix.h"
#include "support/rgba_picture.h"
#include "input/picture_fit.h"

// Every picture the tool handles fits this, so that no size arithmetic on
// it can overflow: 16384 x 16384 x 4 bytes is 1 GiB.
constexpr int32_t kMaxSide = 16384;

// The longest output a render makes unless told otherwise: generous for
// any transition, short of what a damaged timestamp can ask for.
constexpr double kDefaultMaxLength = 24 * 3600;

// "86400", "90m", "24h": seconds, minutes or hours above 0; nothing when
// the text is none of them.
std::optional<double> parseLength(const std::string &text);

struct Options {
    std::vector<std::string> inputs;  // none (the embedded default), or two or more: an edit
    std::optional<double> hold;       // seconds a picture stands on its own; none: 0
    std::string music;                // the edit's sound, or empty
    bool musicUnder = false;          // the clips' sound kept, the music under it
    MusicPlacement musicPlacement;
    Ducking ducking;                  // of the music under the clips' sound
    std::optional<double> loudness;   // LUFS each clip's sound and the music are brought to
    std::string musicOptionGiven;     // the first --music-* or --duck* option, for "needs --music"
    std::optional<EditList> edit;     // --edit FILE, read and checked; its inputs are `inputs`
    std::string output;               // a %d pattern or a video name; may be empty with a sheet
    std::string sheet;                // contact sheet PNG, or empty
    int sheetFrames = 5;
    double duration = 1.0;            // seconds
    // --ease, --closing, --down: every transition's unless the edit file
    // gives its own.
    lorvantessima_shape shape = {LORVANTESSIMA_LINEAR, 0, 0};
    FilmCurtains film;                // --open-film, --close-film, --curtains
    std::optional<FrameRate> fps;     // none: clip 0's, clip 1's, or 25
    std::optional<Size> size;
    std::optional<Colour> colour;     // --colour; none: the first clip's, else input 0's
    Fit fit = Fit::Pad;
    bool deinterlace = true;          // auto: an interlaced clip is deinterlaced
    EncoderSettings encoder;
    std::string library;              // empty: the default places
    int jobs = 0;                     // 0: one per core
    bool overwrite = false;           // existing outputs may be replaced
    uint64_t memory = 0;              // bytes; 0: the default budget
    double maxLength = kDefaultMaxLength;  // seconds: a longer output is refused
    bool noAudio = false;
    bool quickGif = false;            // --gif-fast: a fixed palette, made as frames come
    bool smart = false;               // copy the packets the transition does not touch
    bool quiet = false;
    bool verbose = false;             // FFmpeg's own log on standard error
    bool help = false;
    bool version = false;
};

// More than two inputs, --edit, --hold, --music or the film's curtains:
// the render is an edit, made one
// neighbouring pair of inputs at a time.
bool isEdit(const Options &options);

// Throws UsageError for anything it cannot accept.
Options parseOptions(int argc, char **argv);

const char *usageText();

#endif
