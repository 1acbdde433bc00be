#include "support/descriptor_limit.h"

#include <dirent.h>
#include <sys/resource.h>

#include <string>

#include "support/render_error.h"

void raiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max)
        return;
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // An unlimited hard limit is still bounded by the kernel's own
    // (fs.nr_open): try a generous number where the whole is refused.
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0 && limit.rlim_cur < (rlim_t(1) << 20)) {
        raised.rlim_cur = rlim_t(1) << 20;
        if (raised.rlim_cur > limit.rlim_max || setrlimit(RLIMIT_NOFILE, &raised) != 0) {
            raised.rlim_cur = 65536;
            if (raised.rlim_cur <= limit.rlim_max)
                setrlimit(RLIMIT_NOFILE, &raised);
        }
    }
}

namespace {

// Descriptors open now (those inherited too); 3 where it cannot be told.
size_t openDescriptors()
{
    DIR *folder = opendir("/proc/self/fd");
    if (!folder)
        return 3;
    size_t count = 0;
    while (const dirent *entry = readdir(folder))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(folder);
    return count > 0 ? count - 1 : 0;  // not the folder's own
}

}  // namespace

void checkDescriptorLimit(size_t inputs)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return;
    const rlim_t needed = static_cast<rlim_t>(openDescriptors() + inputs + kDescriptorsBeyondInputs);
    if (needed <= limit.rlim_cur)
        return;
    throw RenderError("the limit on open files (ulimit -n) is " + std::to_string(limit.rlim_cur),
                      "an edit of " + std::to_string(inputs) + " inputs holds each open and needs " +
                          std::to_string(needed) + "; raise the hard limit (ulimit -Hn) to that or more");
}
