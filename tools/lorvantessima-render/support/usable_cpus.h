// The CPUs this process may use: those of its affinity mask (taskset,
// a container's cpuset), fewer where a cgroup's CPU quota allows less
// time than that (docker --cpus, systemd's CPUQuota), at least one. Every
// pool of threads a render starts is sized from this figure, or from -j.
#ifndef LORVANTESSIMA_RENDER_USABLE_CPUS_H
#define LORVANTESSIMA_RENDER_USABLE_CPUS_H

#include <string>

// Where the figures are read; the real ones by default, a fake tree in tests.
struct CpuLimitSources {
    int affinity = 0;                             // CPUs in the affinity mask; 0: ask sched_getaffinity
    std::string selfCgroup = "/proc/self/cgroup";  // the process's cgroup, v1 or v2 lines
    std::string cgroupRoot = "/sys/fs/cgroup";     // where the hierarchies are mounted
};

// At most 1024; a quota of 1.5 CPUs counts as 2.
int usableCpus(const CpuLimitSources &sources);
// The process's own, counted once.
int usableCpus();

// The threads a pool (the composing workers, each decoder, each conversion,
// the encoder) may start: set once by the job, from -j or usableCpus().
void setPoolThreads(int threads);
int poolThreads();

#endif
