#include "compose/filter_library.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "support/render_error.h"

namespace {

constexpr const char *kLibraryName = LORVANTESSIMA_LIBRARY_NAME;  // the SONAME: liblorvantessima.so.0

// The library beside the running executable, or where its RUNPATH points
// ($ORIGIN/../lib): looked up here too, as a sanitizer's dlopen, called
// from its own library, does not see the executable's RUNPATH.
std::string besideExecutable()
{
    std::vector<char> buffer(4096);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0)
        return {};
    std::string folder(buffer.data(), static_cast<size_t>(n));
    const size_t slash = folder.rfind('/');
    if (slash == std::string::npos)
        return {};
    folder.erase(slash + 1);
    for (const std::string &path : {folder + kLibraryName, folder + LORVANTESSIMA_LIBDIR_FROM_BINDIR "/" + kLibraryName}) {
        struct stat st;
        if (stat(path.c_str(), &st) == 0)
            return path;
    }
    return {};
}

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
    lib.path = requested;
    if (lib.path.empty())
        lib.path = besideExecutable();
    const bool bySoname = lib.path.empty();
    if (bySoname)
        lib.path = kLibraryName;

    // The SONAME goes to the loader's search as it is; a name given with
    // --library is a file, even without a slash.
    std::string file = lib.path;
    if (!bySoname && file.find('/') == std::string::npos)
        file = "./" + file;
    void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *text = dlerror();
        std::string reason = text ? text : "unknown reason";
        if (reason.rfind(file + ": ", 0) == 0)  // dlerror starts with the name we already give
            reason.erase(0, file.size() + 2);
        throw RenderError(lib.path, "cannot load the library: " + reason +
                                        (bySoname ? " (choose one with --library PATH)" : ""));
    }
    try {
        lookUpAll(handle, lib);
    } catch (...) {
        dlclose(handle);
        throw;
    }
    return lib;
}
