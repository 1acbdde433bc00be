#include "support/usable_memory.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

std::optional<uint64_t> number(const std::string &text)
{
    try {
        size_t used = 0;
        const unsigned long long value = std::stoull(text, &used);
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
    if (!bytes || *bytes == 0 || *bytes >= (uint64_t(1) << 62))
        return std::nullopt;
    return bytes;
}

void lower(uint64_t &bytes, std::optional<uint64_t> limit)
{
    if (limit)
        bytes = bytes == 0 ? *limit : std::min(bytes, *limit);
}

// The folder and its ancestors up to `root`: a parent's limit binds its children.
template <typename Check>
void eachFolderUp(const std::string &root, std::string path, Check check)
{
    for (;;) {
        check(root + path);
        if (path.empty() || path == "/")
            return;
        const size_t slash = path.find_last_of('/');
        path = slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
}

}  // namespace

uint64_t usableMemory(const MemoryLimitSources &sources)
{
    uint64_t bytes = memTotal(sources.meminfo).value_or(0);
    std::ifstream self(sources.selfCgroup);
    std::string line;
    while (std::getline(self, line)) {
        // "ID:CONTROLLERS:PATH"; v2 has ID 0 and no controllers.
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (controllers.empty()) {
            eachFolderUp(sources.cgroupRoot, path,
                         [&](const std::string &f) { lower(bytes, limitIn(f + "/memory.max")); });
            continue;
        }
        std::istringstream names(controllers);
        std::string name;
        bool memory = false;
        while (std::getline(names, name, ','))
            memory = memory || name == "memory";
        if (memory)
            eachFolderUp(sources.cgroupRoot + "/" + controllers, path,
                         [&](const std::string &f) { lower(bytes, limitIn(f + "/memory.limit_in_bytes")); });
    }
    return bytes;
}

uint64_t usableMemory()
{
    static const uint64_t bytes = usableMemory(MemoryLimitSources{});
    return bytes;
}
