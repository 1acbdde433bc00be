/*
 * Works out the bytes the process may use: the machine's total first, then lowered by each limit
 * read from the cgroup folders. 0 stands for not known throughout, and a limit that cannot be read
 * leaves the figure as it was.
 */
#include "support/usable_memory.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "support/cgroup_folders.h"

namespace {

std::optional<uint64_t> number(const std::string &text)
{
    try {
        size_t used = 0;
        const unsigned long long value = std::stoull(text, &used);
        // std::stoull accepts a minus sign and wraps the value, turning "-1" into 2^64 - 1, so a
        // leading minus is refused.
        if (used == 0 || text[0] == '-')
            return std::nullopt;
        return static_cast<uint64_t>(value);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// "MemTotal:       24678064 kB"
std::optional<uint64_t> memTotal(const std::string &file)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key, unit;
        uint64_t kib = 0;
        // The kernel's kB is 1024 bytes: 24678064 kB gives 25270337536.
        if (fields >> key >> kib >> unit && key == "MemTotal:" && unit == "kB" && kib > 0)
            return kib * 1024;
    }
    return std::nullopt;
}

// A limit file's bytes: v2 writes "max" where there is none, v1 a number
// near 2^63 (the page-aligned largest), which is no limit either.
std::optional<uint64_t> limitIn(const std::string &file)
{
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line) || line == "max")
        return std::nullopt;
    const std::optional<uint64_t> bytes = number(line);
    // A limit of 0 is dropped as well, since lower() would take it for a figure not known.
    if (!bytes || *bytes == 0 || *bytes >= (uint64_t(1) << 62))
        return std::nullopt;
    return bytes;
}

void lower(uint64_t &bytes, std::optional<uint64_t> limit)
{
    // With nothing known yet the limit becomes the figure, as min() would keep the 0; after that
    // the smallest wins.
    if (limit)
        bytes = bytes == 0 ? *limit : std::min(bytes, *limit);
}

}  // namespace

uint64_t usableMemory(const MemoryLimitSources &sources)
{
    uint64_t bytes = memTotal(sources.meminfo).value_or(0);
    forEachCgroupFolder(sources.selfCgroup, sources.cgroupRoot, "memory", false,
                        [&](const std::string &folder, bool unified) {
                            lower(bytes, limitIn(folder + (unified ? "/memory.max" : "/memory.limit_in_bytes")));
                        });
    return bytes;
}

uint64_t usableMemory()
{
    static const uint64_t bytes = usableMemory(MemoryLimitSources{});
    return bytes;
}
