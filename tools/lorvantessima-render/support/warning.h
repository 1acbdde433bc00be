// A warning: one line on standard error, the run goes on.
#ifndef LORVANTESSIMA_RENDER_WARNING_H
#define LORVANTESSIMA_RENDER_WARNING_H

#include <string>

void warning(const std::string &subject, const std::string &text);

#endif
