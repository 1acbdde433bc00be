#include "cli/edit_file.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "cli/film_curtains.h"
#include "support/render_error.h"

namespace {

constexpr double kMaxSeconds = 3600 * 24;  // a day: any real clip's point

struct LineError {
    std::string what;
};

// The line's words; a quoted word may hold blanks.
std::vector<std::string> wordsOf(const std::string &line)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        // # opens a comment only where a word would start, so take2#b.mp4 stays one word.
        if (i == line.size() || line[i] == '#')
            return words;
        std::string word;
        if (line[i] == '"') {
            for (++i;; ++i) {
                if (i == line.size())
                    throw LineError{"a quoted name has no closing \""};
                if (line[i] == '"')
                    break;
                // A backslash escapes only a quote or another backslash; before anything else it
                // is kept as it is.
                if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
                    ++i;
                word += line[i];
            }
            ++i;
            if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                throw LineError{"a quoted name runs into what follows it"};
            // inputLine reads words[1][0] without a test and depends on this; an unquoted word has
            // at least one character anyway.
            if (word.empty())
                throw LineError{"an empty name"};
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                word += line[i++];
        }
        words.push_back(word);
    }
}

double secondsOf(const std::string &key, const std::string &text, bool zeroAllowed, double max)
{
    double value = 0;
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars reads inf and nan as numbers and stops at the first character that does not fit,
    // so the finite test and ptr == end are both needed: 12.5s is refused.
    if (ec != std::errc() || ptr != end || !std::isfinite(value) || value < 0 || (!zeroAllowed && value == 0) ||
        value > max)
        throw LineError{key + ": \"" + text + "\" is not a number of seconds " +
                        (zeroAllowed ? "from 0" : "above 0") + " up to " + std::to_string(static_cast<int>(max))};
    return value;
}

std::string folderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    // The slash stays on: cuts/day.txt gives cuts/, ready to go in front of a name. Without a
    // slash the result is empty, and a relative name stays relative to the working directory.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

double decibelsOf(const std::string &key, const std::string &text)
{
    const std::optional<double> value = parseDecibels(text);
    if (!value || *value < -60 || *value > 20)
        throw LineError{key + ": \"" + text + "\" is not a level from -60dB to 20dB"};
    return *value;
}

// The words about an input's sound, at `words[i]`: how many it takes, or
// 0 when `words[i]` is none of them.
size_t soundWords(const std::vector<std::string> &words, size_t i, EditEntry &entry)
{
    const std::string &key = words[i];
    if (key == "mute") {
        if (entry.mute)
            throw LineError{"mute: given twice"};
        entry.mute = true;
    } else if (key == "level") {
        if (entry.levelDb)
            throw LineError{"level: given twice"};
        if (i + 1 == words.size())
            throw LineError{"level: needs a level in dB, as -6dB"};
        entry.levelDb = decibelsOf(key, words[i + 1]);
    } else {
        return 0;
    }
    if (entry.mute && entry.levelDb)
        throw LineError{"mute and level: not both"};
    return key == "mute" ? 1 : 2;
}

EditEntry inputLine(const std::vector<std::string> &words, const std::string &folder)
{
    if (words.size() < 2)
        throw LineError{"input: needs a file name"};
    EditEntry entry;
    entry.file = words[1][0] == '/' || words[1] == "-" ? words[1] : folder + words[1];
    if (words[1] == "-")
        throw LineError{"input: standard input cannot be one of an edit's inputs"};
    for (size_t i = 2; i < words.size();) {
        if (const size_t taken = soundWords(words, i, entry)) {
            i += taken;
            continue;
        }
        const std::string &key = words[i];
        std::optional<double> *field = key == "in" ? &entry.in : key == "out" ? &entry.out
                                     : key == "hold"                     ? &entry.hold
                                                                         : nullptr;
        if (!field)
            throw LineError{"\"" + key + "\" is not in, out, hold, level or mute"};
        if (*field)
            throw LineError{key + ": given twice"};
        if (i + 1 == words.size())
            throw LineError{key + ": needs a number of seconds"};
        *field = secondsOf(key, words[i + 1], key != "out", key == "hold" ? 3600 : kMaxSeconds);
        i += 2;
    }
    if (entry.hold && (entry.in || entry.out))
        throw LineError{"hold is for a picture, in and out for a clip: not both"};
    if (entry.in && entry.out && *entry.out <= *entry.in)
        throw LineError{"out must come after in"};
    return entry;
}

// A transition line: "transition SECONDS" and, in any order, at most one
// of each kind of shape word.
void transitionLine(const std::vector<std::string> &words, EditList &list)
{
    if (words.size() < 2)
        throw LineError{"transition: takes one number of seconds, then its shape if any"};
    const double seconds = secondsOf("transition", words[1], true, 3600);
    EditShape shape;
    // The word already given of a kind, for "X and Y: choose one".
    auto once = [](const char *given, const std::string &word) {
        if (given)
            throw LineError{"transition: " + std::string(given) + " and " + word + ": choose one"};
    };
    for (size_t i = 2; i < words.size(); ++i) {
        const std::string &word = words[i];
        const int easing = lorvantessima_easing_named(word.c_str());
        if (easing >= 0) {
            once(shape.easing ? lorvantessima_easing_name(*shape.easing) : nullptr, word);
            shape.easing = static_cast<lorvantessima_easing>(easing);
        } else if (word == "opening" || word == "closing") {
            once(shape.closing ? (*shape.closing ? "closing" : "opening") : nullptr, word);
            shape.closing = word == "closing";
        } else if (word == "across" || word == "down") {
            once(shape.down ? (*shape.down ? "down" : "across") : nullptr, word);
            shape.down = word == "down";
        } else {
            throw LineError{"transition: \"" + word + "\" is not an easing (" + kEasingNames +
                            "), opening or closing, or across or down"};
        }
    }
    if (seconds == 0 && words.size() > 2)
        throw LineError{"transition: 0 s is a cut, which has no shape"};
    list.transitions.push_back(seconds);
    list.shapes.push_back(shape);
}

// A cut line: "cut", a transition of no frames.
void cutLine(const std::vector<std::string> &words, EditList &list)
{
    if (words.size() > 1)
        throw LineError{"cut: takes nothing after it"};
    list.transitions.push_back(0.0);
    list.shapes.push_back(EditShape{});
}

// The film's curtain lines: "open-film SECS", "close-film SECS",
// "curtains WHAT". False for any other line.
bool filmLine(const std::vector<std::string> &words, const std::string &folder, EditList &list)
{
    const std::string &key = words[0];
    if (key != "open-film" && key != "close-film" && key != "curtains")
        return false;
    if (words.size() != 2)
        throw LineError{key + (key != "curtains"    ? ": takes one number of seconds"
                               : words.size() == 1 ? ": takes one colour or picture (# starts a comment: quote a "
                                                     "colour as \"#RRGGBB\")"
                                                   : ": takes one colour or picture")};
    if (key == "curtains") {
        if (list.curtains)
            throw LineError{"curtains: given twice"};
        list.curtains = curtainColour(words[1]) || words[1][0] == '/' ? words[1] : folder + words[1];
        return true;
    }
    std::optional<double> &seconds = key == "open-film" ? list.openFilm : list.closeFilm;
    if (seconds)
        throw LineError{key + ": given twice"};
    try {
        seconds = curtainSeconds(key, words[1]);
    } catch (const UsageError &e) {
        throw LineError{e.what()};
    }
    return true;
}

}  // namespace

const char *const kEasingNames = "linear, ease-in, ease-out or ease-in-out";

std::optional<double> parseDecibels(const std::string &text)
{
    std::string number = text;
    if (number.size() > 2 && (number.compare(number.size() - 2, 2, "dB") == 0 ||
                              number.compare(number.size() - 2, 2, "db") == 0))
        number.resize(number.size() - 2);
    if (!number.empty() && number[0] == '+')
        number.erase(0, 1);
    double value = 0;
    const char *end = number.data() + number.size();
    auto [ptr, ec] = std::from_chars(number.data(), end, value);
    if (number.empty() || ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

EditList parseEditText(const std::string &text, const std::string &path)
{
    EditList list;
    const std::string folder = folderOf(path);
    // Editors on Windows start a UTF-8 file with its byte-order mark: it
    // is no part of the first line.
    constexpr char kByteOrderMark[] = "\xef\xbb\xbf";
    std::istringstream lines(text.rfind(kByteOrderMark, 0) == 0 ? text.substr(3) : text);
    std::string line;
    bool transitionPending = false;
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::string where = path + ":" + std::to_string(number);
        try {
            if (line.find('\0') != std::string::npos)
                throw LineError{"holds a NUL byte: not a text file"};
            const std::vector<std::string> words = wordsOf(line);
            if (words.empty())
                continue;
            if (words[0] == "input") {
                EditEntry entry = inputLine(words, folder);
                entry.where = where;
                if (!list.inputs.empty() && !transitionPending) {
                    list.transitions.push_back(std::nullopt);
                    list.shapes.push_back(EditShape{});
                    list.transitionWhere.emplace_back();
                }
                transitionPending = false;
                list.inputs.push_back(std::move(entry));
            } else if (words[0] == "transition" || words[0] == "cut") {
                if (list.inputs.empty())
                    throw LineError{words[0] + ": comes before any input; it goes between two"};
                if (transitionPending)
                    throw LineError{words[0] + ": a second transition or cut between the same two inputs"};
                if (words[0] == "cut")
                    cutLine(words, list);
                else
                    transitionLine(words, list);
                list.transitionWhere.push_back(where);
                transitionPending = true;
            } else if (!filmLine(words, folder, list)) {
                throw LineError{"\"" + words[0] + "\" is not input, transition or cut"};
            }
        } catch (const LineError &e) {
            throw UsageError(where + ": " + e.what);
        }
    }
    if (transitionPending)
        throw UsageError(path + ": ends with a transition or cut: it goes between two inputs");
    if (list.inputs.size() < 2)
        throw UsageError(path + (list.inputs.empty() ? ": holds no input" : ": holds one input") +
                         ": an edit needs two or more");
    return list;
}

EditList readEditFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw UsageError(path + ": cannot be read (" + std::strerror(errno) + ")");
    // A person's edit is a few kilobytes; a device or a wrong name is not
    // read to its end.
    constexpr size_t kMaxBytes = size_t(4) << 20;
    // One byte over the limit: a file of exactly 4 MiB still passes, and a longer one shows by
    // filling the extra byte.
    std::string text(kMaxBytes + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets eofbit and failbit, the normal case here; only badbit
    // means that reading failed.
    if (file.bad())
        throw UsageError(path + ": cannot be read");
    const size_t size = static_cast<size_t>(file.gcount());
    if (size > kMaxBytes)
        throw UsageError(path + ": is larger than 4 MiB: not an edit file");
    // Cuts off the unread zero bytes, which parseEditText would otherwise refuse as NULs.
    text.resize(size);
    return parseEditText(text, path);
}
