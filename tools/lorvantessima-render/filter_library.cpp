/*
 * Turns a requested path, or the first default place that exists, into a filled table of function
 * pointers by way of dlopen and dlsym. The path is settled first, since later error messages quote
 * it. A missing symbol unloads the library again and throws, so a caller gets a complete table or
 * an exception.
 */
#include "filter_library.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "render_error.h"

namespace {

constexpr const char *kLibraryName = LORVANTESSIMA_LIBRARY_NAME;  // the SONAME: liblorvantessima.so.0

std::string executableDirectory()
{
    std::vector<char> buffer(4096);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0)
        return {};
    // readlink writes no terminating null, so the length must come from its return value.
    std::string path(buffer.data(), static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    // "/opt/bin/tool" gives "/opt/bin"; an empty result makes the caller pass over the places
    // relative to the program.
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string defaultLibraryPath()
{
    std::vector<std::string> places;
    const std::string here = executableDirectory();
    if (!here.empty()) {
        places.push_back(here + "/" + kLibraryName);
        places.push_back(here + "/" LORVANTESSIMA_LIBDIR_FROM_BINDIR "/" + kLibraryName);
    }
    // Tried last, so a library beside the program or in its library folder wins.
    places.push_back(LORVANTESSIMA_BUILD_TREE_LIBRARY);
    for (const std::string &place : places)
        if (exists(place))
            return place;
    throw RenderError(kLibraryName,
                      "not found beside this program nor in the build tree (choose one with --library PATH)");
}

// Function is deduced from the field, so nothing checks that the symbol has that signature: name
// and field must be paired correctly by hand.
template <typename Function>
void lookUp(void *library, const std::string &path, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (!function)
        throw RenderError(path, std::string("lacks the entry point ") + name);
}

void lookUpAll(void *handle, FilterLibrary &lib)
{
    lookUp(handle, lib.path, "mfilter_initInfoStore", lib.initInfoStore);
    lookUp(handle, lib.path, "mfilter_releaseInfoStore", lib.releaseInfoStore);
    lookUp(handle, lib.path, "mfilter_setParam", lib.setParam);
    lookUp(handle, lib.path, "mfilter_getInputCount", lib.getInputCount);
    lookUp(handle, lib.path, "mfilter_getLastError", lib.getLastError);
    lookUp(handle, lib.path, "mfilter_setInputImage", lib.setInputImage);
    lookUp(handle, lib.path, "mfilter_open", lib.open);
    lookUp(handle, lib.path, "mfilter_close", lib.close);
    lookUp(handle, lib.path, "mfilter_beginReadFrame", lib.beginReadFrame);
    lookUp(handle, lib.path, "mfilter_endReadFrame", lib.endReadFrame);
    lookUp(handle, lib.path, "mfilter_nextFrame", lib.nextFrame);
}

}  // namespace

FilterLibrary loadFilterLibrary(const std::string &requested)
{
    FilterLibrary lib;
    lib.path = requested.empty() ? defaultLibraryPath() : requested;

    // A name without a slash would send dlopen searching the system's
    // library path; the user means a file.
    std::string file = lib.path;
    if (file.find('/') == std::string::npos)
        file = "./" + file;
    // RTLD_NOW makes unresolved functions fail here rather than at a first call mid-render;
    // RTLD_LOCAL keeps the library's symbols from resolving those of libraries loaded later.
    void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *text = dlerror();
        std::string reason = text ? text : "unknown reason";
        // With file "./a.so", "./a.so: bad header" loses 6 + 2 characters and leaves "bad header".
        if (reason.rfind(file + ": ", 0) == 0)  // dlerror starts with the name we already give
            reason.erase(0, file.size() + 2);
        throw RenderError(lib.path, "cannot load the library: " + reason);
    }
    try {
        lookUpAll(handle, lib);
    } catch (...) {
        dlclose(handle);
        throw;
    }
    // The handle is not closed on success, because the pointers lead into the mapped library.
    return lib;
}
