/*
 * Prints a warning to stderr and lets the caller carry on.
 */
#include "warning.h"

#include <algorithm>
#include <cstdio>

void warning(const std::string &subject, const std::string &text)
{
    std::string line = subject + ": " + text;
    // A newline in either string would split the warning.
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::fprintf(stderr, "lorvantessima-render: warning: %s\n", line.c_str());
}
