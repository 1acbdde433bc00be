/*
 * Fills one table of the library's entry points and hands it to the tests through api(). On native
 * platforms the library is opened from a path and each entry is looked up by name; under
 * Emscripten the linked functions are taken directly. A failed load or lookup ends the program, so
 * callers get a complete table and need no null checks.
 */
#include "filter_api.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#elif !defined(__EMSCRIPTEN__)
#include <dlfcn.h>
#endif

namespace {

#if defined(__EMSCRIPTEN__)
// WebAssembly has no shared libraries: the test program links the library's
// objects, as the page's module does, and takes the entry points from them.
FilterApi load()
{
    // Filled by position, so this order must match FilterApi's members; entries of the same type,
    // such as open and close, could be swapped without a compile error.
    return FilterApi{mfilter_initInfoStore, mfilter_releaseInfoStore, mfilter_setParam,
                     mfilter_getInputCount, mfilter_getLastError, mfilter_setInputImage,
                     mfilter_open, mfilter_close, mfilter_beginReadFrame,
                     mfilter_endReadFrame, mfilter_nextFrame};
}
#else
std::string libraryPath()
{
    if (const char *path = std::getenv("LORVANTESSIMA_LIBRARY"))
        return path;
    return LORVANTESSIMA_LIBRARY_PATH;
}

// Aborts rather than returning an error, so the code after a failed check can rely on a valid
// library and address.
[[noreturn]] void giveUp(const std::string &what)
{
    std::fprintf(stderr, "cannot use the library under test: %s\n", what.c_str());
    std::abort();
}

// Function is deduced from the table member, so the cast takes its type from the library header's
// declaration. A wrong name fails here, but a signature that differs from the header goes
// unnoticed.
template <typename Function>
void lookUp(void *library, const char *name, Function &function)
{
#ifdef _WIN32
    FARPROC address = GetProcAddress(static_cast<HMODULE>(library), name);
#else
    void *address = dlsym(library, name);
#endif
    if (!address)
        giveUp(std::string("no entry point ") + name);
#ifdef _WIN32
    // Through the generic function type: FARPROC's own signature is not the entry point's.
    function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
#else
    function = reinterpret_cast<Function>(address);
#endif
}

FilterApi load()
{
    const std::string path = libraryPath();
#ifdef _WIN32
    void *library = LoadLibraryA(path.c_str());
    if (!library)
        giveUp(path + ": LoadLibrary failed");
#else
    // RTLD_NOW makes unresolved symbols fail here instead of in the middle of a test; RTLD_LOCAL
    // keeps the library's symbols out of later lookups by other libraries.
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        giveUp(dlerror());
#endif
    FilterApi a;
    lookUp(library, "mfilter_initInfoStore", a.initInfoStore);
    lookUp(library, "mfilter_releaseInfoStore", a.releaseInfoStore);
    lookUp(library, "mfilter_setParam", a.setParam);
    lookUp(library, "mfilter_getInputCount", a.getInputCount);
    lookUp(library, "mfilter_getLastError", a.getLastError);
    lookUp(library, "mfilter_setInputImage", a.setInputImage);
    lookUp(library, "mfilter_open", a.open);
    lookUp(library, "mfilter_close", a.close);
    lookUp(library, "mfilter_beginReadFrame", a.beginReadFrame);
    lookUp(library, "mfilter_endReadFrame", a.endReadFrame);
    lookUp(library, "mfilter_nextFrame", a.nextFrame);
    return a;  // the library stays loaded for the program's life
}
#endif

}  // namespace

const FilterApi &api()
{
    // Loaded on the first call; C++ runs this initialisation once, even with several threads
    // calling.
    static const FilterApi loaded = load();
    return loaded;
}
