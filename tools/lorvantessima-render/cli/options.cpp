/*
 * Turns the command line into one checked Options value, or throws UsageError naming what it
 * refused. Small parsers at the top each take a whole string; parseOptions walks the arguments
 * once, stores what each option says, and leaves most rules between options until the walk is
 * over. Only then is the edit file read and its inputs and curtains laid over the command line's,
 * so those rules do not depend on the options' order. Help and version return before any of that.
 * isEdit tells an edit from a plain two-input transition, and the closing checks use it too.
 */
#include "cli/options.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <system_error>

#include "support/memory_budget.h"
#include "support/render_error.h"

namespace {

// Whole text as a double; "." is the decimal point whatever the locale.
bool parseDouble(const std::string &text, double &value)
{
    // from_chars takes no leading blank or "+" and stops at the first character it cannot use, so
    // " 5", "+5" and "5s" are refused. It does accept "inf" and "nan", which is why the callers
    // test isfinite beside the range.
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// A number too large for int is an error here, not a wrapped value, and "4.5" is refused because
// reading stops at the point.
bool parseInt(const std::string &text, int &value)
{
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// Both bounds are allowed values: with 2 and 100, "2" and "100" pass while "1" and "101" throw.
int wholeNumber(const std::string &option, const std::string &text, int min, int max)
{
    int value = 0;
    if (!parseInt(text, value) || value < min || value > max)
        throw UsageError(option + ": \"" + text + "\" is not a whole number from " + std::to_string(min) +
                         " to " + std::to_string(max));
    return value;
}

int positiveInt(const std::string &option, const std::string &text, int max)
{
    return wholeNumber(option, text, 1, max);
}

Size parseSize(const std::string &text)
{
    const size_t x = text.find('x');
    int w = 0, h = 0;
    // The npos test must come first: npos + 1 wraps to 0, and the second substr would then read
    // the whole text as the height. The split is at the first "x", so "640x360x2" leaves "360x2"
    // for the height, which parseInt refuses.
    if (x == std::string::npos || !parseInt(text.substr(0, x), w) ||
        !parseInt(text.substr(x + 1), h) || w < 1 || h < 1 || w > kMaxSide || h > kMaxSide)
        throw UsageError("--size: \"" + text + "\" is not WIDTHxHEIGHT with each from 1 to " +
                         std::to_string(kMaxSide));
    return Size{w, h};
}

// "-12dB", "-12", "+3dB": a level in dB from `min` to `max`.
double decibels(const std::string &option, const std::string &text, double min, double max)
{
    const std::optional<double> value = parseDecibels(text);
    if (!value || *value < min || *value > max) {
        char range[64];
        // %g prints whole limits without trailing zeros, "from -60dB to 20dB", where
        // std::to_string of a double would give -60.000000.
        std::snprintf(range, sizeof range, "from %gdB to %gdB", min, max);
        throw UsageError(option + ": \"" + text + "\" is not a level " + range);
    }
    return *value;
}

double secondsFrom0(const std::string &option, const std::string &text, double max)
{
    double value = 0;
    // Zero is allowed here, unlike in curtainSeconds. The message prints max through an int, so a
    // limit with a fraction would be shown cut short.
    if (!parseDouble(text, value) || !std::isfinite(value) || value < 0 || value > max)
        throw UsageError(option + ": \"" + text + "\" is not a number of seconds from 0 to " +
                         std::to_string(static_cast<int>(max)));
    return value;
}

// "-23", "-23LUFS": a target loudness from -70 to -5 LUFS.
double loudnessTarget(const std::string &text)
{
    std::string number = text;
    // The suffix is cut only when something stands before it, and only in capitals: "-16LUFS"
    // becomes "-16", while "LUFS" alone stays as it is and fails to parse, as does "-16lufs".
    if (number.size() > 4 && number.compare(number.size() - 4, 4, "LUFS") == 0)
        number.resize(number.size() - 4);
    double value = 0;
    if (!parseDouble(number, value) || !std::isfinite(value) || value < -70 || value > -5)
        throw UsageError("--loudness: \"" + text + "\" is not a loudness from -70 to -5 LUFS (-23, -16LUFS)");
    return value;
}

// The options that place the music and mix it under the clips' sound:
// false when `name` is none of them.
bool musicOption(const std::string &name, const std::function<std::string()> &takeValue,
                 const std::function<void()> &noValue, Options &o)
{
    // takeValue is called only inside a branch whose name matched, since it may consume the next
    // argument; a name that falls through to false leaves the command line untouched for the
    // caller's remaining tests. The callbacks hold references to the caller's variables, so an
    // argument consumed here is also skipped by the caller's loop.
    if (name == "--music-under") {
        noValue();
        o.musicUnder = true;
    } else if (name == "--music-level") {
        o.musicPlacement.levelDb = decibels(name, takeValue(), -60, 20);
    } else if (name == "--music-start") {
        o.musicPlacement.start = secondsFrom0(name, takeValue(), kDefaultMaxLength);
    } else if (name == "--music-fade-in") {
        o.musicPlacement.fadeIn = secondsFrom0(name, takeValue(), 3600);
    } else if (name == "--music-fade-out") {
        o.musicPlacement.fadeOut = secondsFrom0(name, takeValue(), 3600);
    } else if (name == "--duck") {
        // Ducking lowers: "12dB" and "-12dB" say the same.
        o.ducking.depth = std::fabs(decibels(name, takeValue(), -60, 60));
        // A ducking depth has a meaning only with the clips' sound present, so --duck turns on
        // --music-under as well. The threshold, attack and release options set their own value and
        // do not.
        o.musicUnder = true;
    } else if (name == "--duck-threshold") {
        o.ducking.threshold = decibels(name, takeValue(), -90, 0);
    } else if (name == "--duck-attack") {
        o.ducking.attack = secondsFrom0(name, takeValue(), 60);
    } else if (name == "--duck-release") {
        o.ducking.release = secondsFrom0(name, takeValue(), 60);
    } else {
        return false;
    }
    // The first music option is remembered by name so that, if no --music turns up by the end of
    // the line, the error can say which option needed it. It cannot be judged here, because
    // --music may still follow.
    if (o.musicOptionGiven.empty())
        o.musicOptionGiven = name;
    return true;
}

}  // namespace

std::optional<double> parseLength(const std::string &text)
{
    // back() on an empty string is undefined, so this test has to precede the switch.
    if (text.empty())
        return std::nullopt;
    double unit = 1;
    std::string number = text;
    // One unit letter at the end is taken off: "90m" is 90 times 60, or 5400 seconds, and "2h" is
    // 7200. Without a letter the number is seconds. A lone "m" leaves an empty number, which
    // parseDouble refuses.
    switch (text.back()) {
    case 's': unit = 1; number.pop_back(); break;
    case 'm': unit = 60; number.pop_back(); break;
    case 'h': unit = 3600; number.pop_back(); break;
    default: break;
    }
    double value = 0;
    // The product is tested as well as the value, since a finite number can overflow once
    // multiplied: "1e308h" would become infinity.
    if (!parseDouble(number, value) || !std::isfinite(value) || value <= 0 || !std::isfinite(value * unit))
        return std::nullopt;
    return value * unit;
}

// The first error throws, so a half-filled Options never reaches the caller. Giving an option with
// a value again replaces the earlier value, except for -o, --sheet, --edit and --music, which are
// refused the second time.
Options parseOptions(int argc, char **argv)
{
    Options o;
    std::string editFile;
    bool onlyInputs = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // The empty test guards arg[0]. An empty argument and a lone "-" count as inputs, as does
        // any argument after "--", which lets a file name begin with a dash.
        if (onlyInputs || arg.empty() || arg[0] != '-' || arg == "-") {
            o.inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyInputs = true;
            continue;
        }
        // --name=value, or --name value
        std::string name = arg, value;
        bool hasValue = false;
        // Only long options are split at "=", and at the first one: "--output=a=b.mp4" gives the
        // name "--output" and the value "a=b.mp4".
        if (arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
                hasValue = true;
            }
        }
        // Everything is captured by reference: the lambda sees the name and value that the
        // short-option step below may still change, and its ++i moves the loop past the argument
        // it uses. The next argument is taken even if it starts with a dash, as "--music-level
        // -12dB" needs. So it must be called once at most for an option.
        auto takeValue = [&]() -> std::string {
            if (hasValue)
                return value;
            if (i + 1 >= argc)
                throw UsageError(name + ": needs a value");
            return argv[++i];
        };
        // Flags call this so that "--overwrite=no" is refused instead of being read as the plain
        // flag.
        auto noValue = [&]() {
            if (hasValue)
                throw UsageError(name + ": takes no value");
        };

        // -j4, -oout.mp4: a short option's value may follow it at once.
        if (arg.size() > 2 && arg[1] != '-' && (arg[1] == 'j' || arg[1] == 'o')) {
            // "-j4" becomes "-j" with the value "4". No other short options are split, so "-qy"
            // stays one name and ends as an unknown option.
            name = arg.substr(0, 2);
            value = arg.substr(2);
            hasValue = true;
        }
        // An empty string stands for "not given yet", which holds because the branches using this
        // refuse an empty value right after storing it.
        auto once = [&](const std::string &current) {
            if (!current.empty())
                throw UsageError(name + ": given twice; one render writes one " +
                                 (name == "--sheet" ? "sheet" : "output"));
        };

        if (name == "-o" || name == "--output") {
            once(o.output);
            o.output = takeValue();
            if (o.output.empty())
                throw UsageError(name + ": needs a file name");
        } else if (name == "--sheet") {
            once(o.sheet);
            o.sheet = takeValue();
            if (o.sheet.empty())
                throw UsageError(name + ": needs a file name");
        } else if (name == "--sheet-frames") {
            // A sheet shows at least the first and the last frame.
            o.sheetFrames = wholeNumber(name, takeValue(), 2, 100);
        } else if (name == "--memory") {
            o.memory = parseMemorySize(takeValue());
        } else if (name == "--max-length") {
            const std::string text = takeValue();
            const std::optional<double> length = parseLength(text);
            if (!length)
                throw UsageError("--max-length: \"" + text + "\" is not a length above 0 (86400, 90m, 24h)");
            o.maxLength = *length;
        } else if (name == "-y" || name == "--overwrite") {
            noValue();
            o.overwrite = true;
        } else if (name == "--duration") {
            const std::string text = takeValue();
            // The value is read straight into o.duration, over its default; that is harmless on
            // bad text because the throw discards the whole Options.
            if (!parseDouble(text, o.duration) || !std::isfinite(o.duration) || o.duration < 0 ||
                o.duration > 3600)
                throw UsageError("--duration: \"" + text + "\" is not a number of seconds from 0 (a cut) to 3600");
        } else if (name == "--ease") {
            const std::string text = takeValue();
            const int easing = lorvantessima_easing_named(text.c_str());
            // The lookup returns an int so that a negative value can mean an unknown name; the
            // cast to the enum below is valid only after this test.
            if (easing < 0)
                throw UsageError("--ease: \"" + text + "\" is not " + kEasingNames);
            o.shape.easing = static_cast<lorvantessima_easing>(easing);
        } else if (name == "--closing") {
            noValue();
            // This shape is the fallback in an edit: a transition line that says nothing of
            // opening or closing takes the command line's choice.
            o.shape.closing = 1;
        } else if (name == "--down") {
            noValue();
            o.shape.down = 1;
        } else if (name == "--colour") {
            const std::string text = takeValue();
            o.colour = outputColourNamed(text);
            if (!o.colour)
                throw UsageError("--colour: \"" + text + "\" is not " + kOutputColourNames);
        } else if (name == "--open-film") {
            // Film curtains must last longer than 0, so "--open-film 0" is an error and not a way
            // to switch them off; leaving the option out does that.
            o.film.open = curtainSeconds(name, takeValue());
        } else if (name == "--close-film") {
            o.film.close = curtainSeconds(name, takeValue());
        } else if (name == "--curtains") {
            o.film.curtains = takeValue();
            // Only emptiness is refused here. Text that is no known colour is left alone, since it
            // may be a picture's file name.
            if (o.film.curtains.empty())
                throw UsageError(name + ": needs a colour (black, white, #RRGGBB) or a picture");
        } else if (name == "--hold") {
            const std::string text = takeValue();
            double hold = 0;
            if (!parseDouble(text, hold) || !std::isfinite(hold) || hold < 0 || hold > 3600)
                throw UsageError("--hold: \"" + text + "\" is not a number of seconds from 0 to 3600");
            o.hold = hold;
        } else if (name == "--edit") {
            // editFile is only noted in the loop; it is read after it, when it is known whether
            // inputs were given and whether help was asked for.
            if (!editFile.empty())
                throw UsageError(name + ": given twice; one render makes one edit");
            editFile = takeValue();
            if (editFile.empty())
                throw UsageError(name + ": needs a file name");
        } else if (name == "--music") {
            if (!o.music.empty())
                throw UsageError(name + ": given twice; an edit has one piece of music");
            o.music = takeValue();
            if (o.music.empty())
                throw UsageError(name + ": needs a file name");
        } else if (musicOption(name, takeValue, noValue, o)) {
        } else if (name == "--loudness") {
            o.loudness = loudnessTarget(takeValue());
        } else if (name == "--fps") {
            const std::string text = takeValue();
            o.fps = parseFrameRate(text);
            if (!o.fps)
                throw UsageError("--fps: \"" + text + "\" is not a frame rate above 0 and up to " +
                                 std::to_string(kMaxFps) + " (30, 29.97, 30000/1001)");
        } else if (name == "--fit") {
            const std::string text = takeValue();
            const std::optional<Fit> fit = parseFit(text);
            if (!fit)
                throw UsageError("--fit: \"" + text + "\" is not pad, crop or stretch");
            // A separate optional keeps "not a mode" apart from the modes themselves, so o.fit is
            // written only with a recognised one.
            o.fit = *fit;
        } else if (name == "--deinterlace") {
            const std::string text = takeValue();
            if (text != "auto" && text != "off")
                throw UsageError("--deinterlace: \"" + text + "\" is not auto or off");
            o.deinterlace = text == "auto";
        } else if (name == "--crf") {
            const std::string text = takeValue();
            int crf = 0;
            // --codec may still follow, so the bound is the widest of the codecs, VP9's 63; the
            // H.264 and H.265 scale in the usage text ends at 51.
            if (!parseInt(text, crf) || crf < 0 || crf > 63)
                throw UsageError("--crf: \"" + text + "\" is not a whole number from 0 to 63");
            o.encoder.crf = crf;
        } else if (name == "--preset") {
            o.encoder.preset = takeValue();
            if (!isPresetName(o.encoder.preset)) {
                // The list in the message is built from presetNames(). A comma goes before each
                // name but the first, when names is still empty.
                std::string names;
                for (const char *preset : presetNames())
                    names += (names.empty() ? "" : ", ") + std::string(preset);
                throw UsageError("--preset: \"" + o.encoder.preset + "\" is not one of " + names);
            }
        } else if (name == "--codec") {
            o.encoder.codec = takeValue();
            if (!isCodecName(o.encoder.codec))
                throw UsageError("--codec: \"" + o.encoder.codec + "\" is not h264, hevc or vp9");
        } else if (name == "--size") {
            o.size = parseSize(takeValue());
        } else if (name == "--library") {
            o.library = takeValue();
        } else if (name == "-j" || name == "--jobs") {
            // Zero and negative counts are refused, so "-j0" is not a way to ask for the default;
            // leaving the option out is.
            o.jobs = positiveInt(name, takeValue(), 256);
        } else if (name == "--no-audio") {
            noValue();
            o.noAudio = true;
        } else if (name == "--gif-fast") {
            noValue();
            o.quickGif = true;
        } else if (name == "--smart") {
            noValue();
            o.smart = true;
        } else if (name == "-q" || name == "--quiet") {
            noValue();
            o.quiet = true;
        } else if (name == "--verbose") {
            noValue();
            o.verbose = true;
        } else if (name == "-h" || name == "--help") {
            noValue();
            // Asking for help does not end the loop: arguments after it are still parsed, and
            // "--help --nonsense" ends in the unknown option error.
            o.help = true;
        } else if (name == "--version") {
            noValue();
            o.version = true;
        } else {
            // The argument is quoted as it was typed, with any "=value" part, which name no longer
            // holds.
            throw UsageError(arg + ": unknown option");
        }
    }
    // This return has to precede the checks below, or a bare --help would fail for having no
    // output.
    if (o.help || o.version)
        return o;
    if (!editFile.empty()) {
        // Inputs from both places would leave no clear order, and each entry of the edit must keep
        // its place: the loop below makes o.inputs[k] the file of o.edit->inputs[k]. That match
        // depends on o.inputs being empty here.
        if (!o.inputs.empty())
            throw UsageError("--edit: the inputs come from the edit file; give none on the command line");
        o.edit = readEditFile(editFile);
        for (const EditEntry &entry : o.edit->inputs)
            o.inputs.push_back(entry.file);
        // Where both give a value, the edit file wins over the command line. The three merges
        // stand before the checks below so that curtains given only in the edit file count in
        // them.
        if (o.edit->openFilm)
            o.film.open = o.edit->openFilm;
        if (o.edit->closeFilm)
            o.film.close = o.edit->closeFilm;
        if (o.edit->curtains)
            o.film.curtains = *o.edit->curtains;
    }
    // Judged only now, so "--duck 12dB --music song.mp3" is as good as the reverse order.
    if (o.music.empty() && !o.musicOptionGiven.empty())
        throw UsageError(o.musicOptionGiven + ": needs --music");
    if (!o.music.empty() && o.noAudio)
        throw UsageError("--music and --no-audio: choose one");
    // One input has nothing to uncover. None at all is allowed and stands for the built-in pair,
    // unless the next check finds an option that makes an edit.
    if (o.inputs.size() == 1)
        throw UsageError("give two inputs or more (each the curtains over the next), or none for the embedded default");
    // With no inputs, the count cannot have made this an edit, so one of the named options did.
    // The first that is set, in the order hold, music, open-film, is blamed, and close-film is
    // what remains: "--music a.mp3 -o b.mp4" gives "--music: give the edit's inputs".
    if (isEdit(o) && o.inputs.empty())
        throw UsageError(std::string(o.hold ? "--hold" : !o.music.empty() ? "--music" : o.film.open ? "--open-film" : "--close-film") +
                         ": give the edit's inputs");
    // The test compares with the default text, so "--curtains black" without film curtains passes,
    // while "--curtains white" is refused.
    if (o.film.curtains != "black" && !o.film.any())
        throw UsageError("--curtains: the film has none to show: give --open-film or --close-film");
    // Either output is enough, and both may be asked for in one render.
    if (o.output.empty() && o.sheet.empty())
        throw UsageError("nothing to write: give -o OUTPUT, --sheet SHEET.png, or both");
    return o;
}

bool isEdit(const Options &options)
{
    // Two inputs alone are a plain transition; a third makes an edit, and so does any of the other
    // conditions even with two. parseOptions relies on this holding with no inputs too, to catch
    // edit options given without any.
    return options.inputs.size() > 2 || options.edit || options.hold || !options.music.empty() || options.film.any();
}

const char *usageText()
{
    // Adjacent literals join into one constant string, so the caller frees nothing. It holds
    // "%04d", so it must be printed as data and not passed as a printf format. Limits such as 2 to
    // 100 sheet frames are written out by hand here and have to be changed together with the
    // checks in parseOptions.
    return "usage: lorvantessima-render [options] [INPUT0 INPUT1 ...]\n"
           "\n"
           "Renders the curtain transition from INPUT0 (the curtains) to INPUT1 (what\n"
           "they uncover). Inputs are two pictures (PNG, JPEG, ...) or two video clips;\n"
           "without inputs a built-in pair of pictures is used. More inputs make an\n"
           "edit: each in turn, a transition between each neighbouring pair.\n"
           "\n"
           "  -o, --output PATH     frames/%04d.png: one PNG per frame, numbered from 0;\n"
           "                        NAME.mp4, .mov, .mkv, .webm or .gif: a video\n"
           "      --sheet PATH.png  a contact sheet: frames side by side, from t/d 0 to 1\n"
           "      --sheet-frames N  frames on the sheet, 2 to 100 (default 5)\n"
           "  -y, --overwrite       replace outputs that exist (without it they are\n"
           "                        refused before any work)\n"
           "      --duration SECS   length of the transition (default 1); 0, a hard cut\n"
           "                        with no transition frame and no crossfade\n"
           "      --ease CURVE      the transition's pace: linear (the default), ease-in\n"
           "                        (slow, then quick), ease-out (quick, then slow)\n"
           "                        or ease-in-out (slow at both ends)\n"
           "      --closing         INPUT1 arrives as curtains closing over INPUT0\n"
           "                        (by default INPUT0's curtains open over INPUT1)\n"
           "      --down            the curtains part at the middle row, upwards and\n"
           "                        downwards (by default at the middle column)\n"
           "      --edit FILE       an edit's inputs, their in and out points and holds,\n"
           "                        and its transitions' lengths and shapes, from FILE\n"
           "                        (see the manual); no inputs on the command line\n"
           "                        with it\n"
           "      --open-film SECS  the film begins with the curtains parting onto the\n"
           "                        first input over SECS, its sound fading in\n"
           "      --close-film SECS the film ends with the curtains closing over the\n"
           "                        last input over SECS, its sound fading out\n"
           "      --curtains WHAT   the film's curtains: black (the default), white,\n"
           "                        #RRGGBB, or a picture's file\n"
           "      --hold SECS       an edit's pictures stand whole this long between\n"
           "                        transitions and at the ends, the last frame of\n"
           "                        the transition into each the first (default 0)\n"
           "      --loudness LUFS   each clip's sound and the music brought to LUFS\n"
           "                        integrated (EBU R 128: -23; -16 for the web),\n"
           "                        at most 20 dB up or down and no peak past full\n"
           "                        scale\n"
           "      --music FILE      an edit's sound: FILE cut to the edit, faded out\n"
           "                        over its last second, instead of the clips'\n"
           "      --music-under     the music under the clips' sound, not instead\n"
           "      --music-level DB  the music's gain: -12dB (default 0dB)\n"
           "      --music-start SECS\n"
           "                        the music comes in this far into the output\n"
           "      --music-fade-in SECS\n"
           "                        it rises from silence over SECS (default 0)\n"
           "      --music-fade-out SECS\n"
           "                        it falls to silence over the last SECS (default 1)\n"
           "      --duck DEPTH      the music under the clips' sound, lowered by\n"
           "                        DEPTH dB (12dB) while they sound\n"
           "      --duck-threshold DB\n"
           "                        the clips' level that ducks it (default -40dB)\n"
           "      --duck-attack SECS\n"
           "                        it goes down over SECS (default 0.05)\n"
           "      --duck-release SECS\n"
           "                        and back up over SECS (default 0.5)\n"
           "      --fps RATE        frames per second: 25, 12.5, 30000/1001; 23.976,\n"
           "                        29.97 and 59.94 are 24000/1001, 30000/1001 and\n"
           "                        60000/1001 (default: the first clip's rate, 25\n"
           "                        for two pictures)\n"
           "      --size WxH        output size (default: the first input's size as\n"
           "                        players show it, 640x360 for the built-in pair)\n"
           "      --colour NAME     the output's colour: bt709, bt601 (525 lines) or\n"
           "                        bt601-625, each limited or -full range (default:\n"
           "                        the first clip's, else the first input's)\n"
           "      --fit MODE        a picture of another shape: pad (whole, with black\n"
           "                        bars; the default), crop (filling, edges cut off)\n"
           "                        or stretch\n"
           "      --deinterlace MODE\n"
           "                        auto (the default): an interlaced clip is\n"
           "                        deinterlaced, frame for frame; off: as it is\n"
           "      --codec NAME      h264 (default for .mp4, .mov, .mkv), hevc (not in\n"
           "                        .webm) or vp9 (.mp4, .mkv, .webm; default for .webm)\n"
           "      --crf N           quality, lower is better: H.264 and H.265 0-51\n"
           "                        (default 18 and 20), VP9 0-63 (default 30)\n"
           "      --preset NAME     H.264 and H.265 speed: ultrafast ... medium (the\n"
           "                        default) ... placebo\n"
           "      --no-audio        leave the sound out (by default clip 0's plays up\n"
           "                        to the transition, crossfades into clip 1's over\n"
           "                        it, and clip 1's plays on; AAC, Opus in .webm)\n"
           "      --gif-fast        a GIF in a fixed 256-colour palette, ordered\n"
           "                        dither: about twice as quick, and poorer (by\n"
           "                        default a GIF's palette is made from its frames'\n"
           "                        own colours, error-diffused)\n"
           "      --smart           H.264 or H.265 clips into .mp4, .mov or .mkv, VP9\n"
           "                        into .webm or .mkv, at the output's size, frame\n"
           "                        rate and colour: their packets\n"
           "                        outside the transition are copied, key frame to key\n"
           "                        frame, and only the stretch between is encoded (in\n"
           "                        an edit, the stretches around each transition and\n"
           "                        each picture; H.265 clips make H.265 unless --codec\n"
           "                        says otherwise); otherwise it says why in one line\n"
           "                        and renders in full\n"
           "      --library PATH    the filter library (default: liblorvantessima.so.0\n"
           "                        as the dynamic loader finds it)\n"
           "  -j, --jobs N          frames composed in parallel, and the most threads\n"
           "                        a decoder, a conversion or the encoder starts\n"
           "                        (default: the CPUs the process may use, as its\n"
           "                        affinity mask and CPU quota allow)\n"
           "      --memory SIZE     memory the render may take, as 512M or 4G (default\n"
           "                        half the machine's or its cgroup's); a render that\n"
           "                        cannot fit is refused at once\n"
           "      --max-length TIME the longest output to make, in seconds or as 90m\n"
           "                        or 2h (default 24h); a longer one is refused at once\n"
           "  -q, --quiet           no progress line, nor --smart's summary\n"
           "      --verbose         show FFmpeg's own messages, what the memory budget\n"
           "                        lowered of the encoder's settings, and what --smart\n"
           "                        copied and encoded, stretch by stretch\n"
           "  -h, --help            this text\n"
           "      --version         the version\n"
           "\n"
           "With two clips the transition covers the last --duration seconds of INPUT0\n"
           "and the first --duration seconds of INPUT1: the output is INPUT0 up to\n"
           "there, the transition, then the rest of INPUT1, at INPUT0's frame rate,\n"
           "with INPUT0's sound crossfading into INPUT1's over the transition.\n"
           "Pictures are used the way players show them (rotation, pixel aspect\n"
           "ratio); colours are read by their tags (untagged video: BT.601 below 720\n"
           "lines, BT.709 from 720) and a video is tagged with the first clip's\n"
           "(INPUT0's of two pictures) unless --colour says otherwise. HDR input is\n"
           "refused: it would need tone mapping.\n"
           "\n"
           "Outputs take their names together at the end. Exit status: 0, every output\n"
           "written; 1, none written and every old file as it was; 2, a bad command\n"
           "line; 3, old files that could not be put back (named); 128 + N, stopped by\n"
           "signal N with nothing written.\n";
}
