/*
 * Prepares text for one-line messages, by escaping control characters and by looking up FFmpeg's
 * error reasons.
 */
#include "support/render_error.h"

#include <cstdio>

extern "C" {
#include <libavutil/error.h>
}

std::string printable(const std::string &text)
{
    std::string out;
    // Unsigned, so that UTF-8 bytes from 0x80 up are copied; as negative chars they would pass the
    // c < 0x20 test.
    for (unsigned char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string ffmpegReason(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(error, text, sizeof text);
    return text;
}
