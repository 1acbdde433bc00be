#include "support/render_error.h"

#include <cstdint>
#include <cstdio>

extern "C" {
#include <libavutil/error.h>
}

namespace {

// The length of the UTF-8 sequence at `text[i]` and the code point it
// encodes, or 0 where it is not one (a stray byte, an overlong or cut
// short sequence, a surrogate).
size_t utf8Sequence(const std::string &text, size_t i, uint32_t &point)
{
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = lead >= 0xf0 && lead <= 0xf4 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 && lead < 0xe0 ? 2 : 0;
    if (length == 0 || lead >= 0xf5 || i + length > text.size())
        return 0;
    point = lead & (0x7f >> length);
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xc0) != 0x80)
            return 0;
        point = point << 6 | (next & 0x3f);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < least[length] || point > 0x10ffff || (point >= 0xd800 && point < 0xe000))
        return 0;
    return length;
}

// A code point a terminal takes for a command or a reordering, not text:
// C1 controls (0x9b starts a command as ESC [ does) and the bidirectional
// embeddings, overrides and isolates, which turn what follows round.
bool isControlPoint(uint32_t point)
{
    return (point >= 0x80 && point < 0xa0) || (point >= 0x202a && point <= 0x202e) ||
           (point >= 0x2066 && point <= 0x2069);
}

}  // namespace

std::string printable(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        char escaped[12];
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            uint32_t point = 0;
            const size_t length = utf8Sequence(text, i, point);
            if (length == 0) {
                // Not UTF-8: the byte itself, as a terminal in UTF-8 cannot show it.
                std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
                out += escaped;
            } else if (isControlPoint(point)) {
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(point));
                out += escaped;
                i += length;
                continue;
            } else {
                out.append(text, i, length);
                i += length;
                continue;
            }
        }
        ++i;
    }
    return out;
}

std::string ffmpegReason(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(error, text, sizeof text);
    return text;
}
