#include "support/warning.h"

#include "support/render_error.h"

#include <algorithm>
#include <cstdio>

void warning(const std::string &subject, const std::string &text)
{
    // FFmpeg's reasons may hold a newline: a space keeps them on the line,
    // and what else a name holds is escaped as in the error line.
    std::string line = subject + ": " + text;
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::fprintf(stderr, "lorvantessima-render: warning: %s\n", printable(line).c_str());
}
