// Temporary names that say whose they are. A render killed outright
// (SIGKILL, a power cut) can remove nothing; the next render that writes
// into the same folder removes what such a dead render left there.
#ifndef LORVANTESSIMA_RENDER_LEFTOVER_FILES_H
#define LORVANTESSIMA_RENDER_LEFTOVER_FILES_H

#include <string>

// ".lvr-<machine>.<pid>.<start>-": a tag of this machine's name, this
// process's id and the time it started (in clock ticks since boot), so
// that neither a later process given the same id nor one on another
// machine sharing the folder is taken for it. Every temporary file of this
// render begins with it.
const std::string &temporaryPrefix();

// Removes from `folder` (ending in '/', or empty: the working folder) the
// temporary files of renders whose process is gone: their unfinished
// outputs, and the links a commit made to old files, which keep their own
// names. An old file that a commit had moved aside (its one name, where
// the file system makes no links) is left for its owner to find.
void removeLeftovers(const std::string &folder);

#endif
