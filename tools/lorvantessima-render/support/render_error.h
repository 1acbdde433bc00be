// The one kind of failure the tool reports: a single line that names the
// file (or option) at fault and the reason.
#ifndef LORVANTESSIMA_RENDER_ERROR_H
#define LORVANTESSIMA_RENDER_ERROR_H

#include <stdexcept>
#include <string>

class RenderError : public std::runtime_error {
public:
    RenderError(const std::string &subject, const std::string &reason)
        : std::runtime_error(subject + ": " + reason) {}
};

// A bad command line: reported like any error, with its own exit status.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string &message) : std::runtime_error(message) {}
};

// `text` with control characters escaped (\n, \x1b, \u009b, \u202e) and
// bytes that are not UTF-8 as \xNN: a file's name never moves the
// terminal's cursor, turns the line round or breaks the one line of a
// message.
std::string printable(const std::string &text);

// The reason FFmpeg gives for an error code.
std::string ffmpegReason(int error);

#endif
