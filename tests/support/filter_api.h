// The library as a host sees it: loaded at run time, entry points looked up
// by their plain names. Behavioural tests go through this and nothing else,
// so the same sources test every build of the library.
#ifndef LORVANTESSIMA_TEST_FILTER_API_H
#define LORVANTESSIMA_TEST_FILTER_API_H

#include <cstdint>

#include "lorvantessima.h"

struct FilterApi {
    decltype(&mfilter_initInfoStore) initInfoStore;
    decltype(&mfilter_releaseInfoStore) releaseInfoStore;
    decltype(&mfilter_setParam) setParam;
    decltype(&mfilter_getInputCount) getInputCount;
    decltype(&mfilter_getLastError) getLastError;
    decltype(&mfilter_setInputImage) setInputImage;
    decltype(&mfilter_open) open;
    decltype(&mfilter_close) close;
    decltype(&mfilter_beginReadFrame) beginReadFrame;
    decltype(&mfilter_endReadFrame) endReadFrame;
    decltype(&mfilter_nextFrame) nextFrame;
};

// The entry points of the library under test: the file named by the
// environment variable LORVANTESSIMA_LIBRARY, else the one this test was
// built with. Aborts the test program when it cannot be loaded.
const FilterApi &api();

#endif
