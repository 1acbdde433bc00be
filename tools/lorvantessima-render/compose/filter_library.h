// The filter library, loaded at run time and reached through its eleven
// entry points looked up by their plain names.
#ifndef LORVANTESSIMA_RENDER_FILTER_LIBRARY_H
#define LORVANTESSIMA_RENDER_FILTER_LIBRARY_H

#include <string>

#include "lorvantessima.h"

struct FilterLibrary {
    std::string path;  // the file that was loaded, for messages
    decltype(&mfilter_initInfoStore) initInfoStore = nullptr;
    decltype(&mfilter_releaseInfoStore) releaseInfoStore = nullptr;
    decltype(&mfilter_setParam) setParam = nullptr;
    decltype(&mfilter_getInputCount) getInputCount = nullptr;
    decltype(&mfilter_getLastError) getLastError = nullptr;
    decltype(&mfilter_setInputImage) setInputImage = nullptr;
    decltype(&mfilter_open) open = nullptr;
    decltype(&mfilter_close) close = nullptr;
    decltype(&mfilter_beginReadFrame) beginReadFrame = nullptr;
    decltype(&mfilter_endReadFrame) endReadFrame = nullptr;
    decltype(&mfilter_nextFrame) nextFrame = nullptr;
};

// Loads `path`, or when it is empty liblorvantessima.so.0 from beside the
// executable or from the installed library folder relative to it, else as
// the dynamic loader finds it by that name (the tool's RUNPATH, then the
// loader's cache). No path is fixed at build time.
// Throws RenderError naming the file when it cannot be loaded or lacks an
// entry point. The library stays loaded for the life of the process.
FilterLibrary loadFilterLibrary(const std::string &path);

#endif
