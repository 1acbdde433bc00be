// The memory this process may use in all: the machine's (MemTotal), lowered
// where its cgroup or one of the cgroup's parents sets a limit (v2's
// memory.max, v1's memory.limit_in_bytes). What is free at the moment is
// not counted: the default memory budget is sized from this figure, and
// the same command on the same machine must make the same file.
#ifndef LORVANTESSIMA_RENDER_USABLE_MEMORY_H
#define LORVANTESSIMA_RENDER_USABLE_MEMORY_H

#include <cstdint>
#include <string>

// Where the figures are read; the real ones by default, a fake tree in tests.
struct MemoryLimitSources {
    std::string meminfo = "/proc/meminfo";
    std::string selfCgroup = "/proc/self/cgroup";  // the process's cgroup, v1 or v2 lines
    std::string cgroupRoot = "/sys/fs/cgroup";     // where the hierarchies are mounted
};

// Bytes; 0 when neither the machine's memory nor a limit can be read.
uint64_t usableMemory(const MemoryLimitSources &sources);
// The process's own, read once.
uint64_t usableMemory();

#endif
