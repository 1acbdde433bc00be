/*
 * Counts the CPUs the process may run on, and holds the size its thread pools take. The count
 * starts from the affinity mask and is lowered by each CPU quota found in the cgroup folders; a
 * quota that is unlimited or unreadable leaves it alone. The pool size is one atomic shared by all
 * threads, and until it is set poolThreads() falls back to the process's own count.
 */
#include "support/usable_cpus.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>

#include "support/cgroup_folders.h"

namespace {

constexpr int kMostCpus = 1024;

std::atomic<int> poolThreadsSet{0};  // 0: not set

int affinityCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call also fails where the kernel's mask is larger than a cpu_set_t holds, so a failure
    // lifts the bound rather than guessing low.
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return kMostCpus;  // unknown: no bound from here
    return std::max(1, CPU_COUNT(&set));
}

std::optional<std::string> firstLine(const std::string &file)
{
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    return line;
}

// CPUs a quota of `quota` microseconds every `period` allows, rounded up.
std::optional<int> quotaCpus(int64_t quota, int64_t period)
{
    if (quota <= 0 || period <= 0)
        return std::nullopt;
    // Adding period - 1 rounds up: 150000 over 100000 gives 249999 / 100000 = 2. The cap is
    // applied in 64 bits, before the narrowing to int.
    return static_cast<int>(std::min<int64_t>(kMostCpus, (quota + period - 1) / period));
}

// cgroup v2's "QUOTA PERIOD" or "max PERIOD".
std::optional<int> cpuMax(const std::string &file)
{
    const auto line = firstLine(file);
    if (!line)
        return std::nullopt;
    std::istringstream fields(*line);
    std::string quota;
    int64_t period = 0;
    if (!(fields >> quota >> period) || quota == "max")
        return std::nullopt;
    // std::stoll throws on text that is no number or does not fit; either counts as no quota.
    try {
        return quotaCpus(std::stoll(quota), period);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// cgroup v1's cpu.cfs_quota_us (-1: none) over cpu.cfs_period_us.
std::optional<int> cfsQuota(const std::string &folder)
{
    const auto quota = firstLine(folder + "/cpu.cfs_quota_us");
    const auto period = firstLine(folder + "/cpu.cfs_period_us");
    if (!quota || !period)
        return std::nullopt;
    try {
        return quotaCpus(std::stoll(*quota), std::stoll(*period));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void lower(int &cpus, std::optional<int> limit)
{
    if (limit)
        cpus = std::min(cpus, *limit);
}

}  // namespace

int usableCpus(const CpuLimitSources &sources)
{
    int cpus = std::clamp(sources.affinity > 0 ? sources.affinity : affinityCount(), 1, kMostCpus);
    // v1 mounts the controller as "cpu,cpuacct" (often with "cpu" linked to
    // it), or as "cpu".
    forEachCgroupFolder(sources.selfCgroup, sources.cgroupRoot, "cpu", true,
                        [&](const std::string &folder, bool unified) {
                            lower(cpus, unified ? cpuMax(folder + "/cpu.max") : cfsQuota(folder));
                        });
    return std::max(cpus, 1);
}

int usableCpus()
{
    // Worked out on the first call and kept, so a quota changed later in the run is not seen.
    static const int cpus = usableCpus(CpuLimitSources{});
    return cpus;
}

void setPoolThreads(int threads)
{
    // At least 1 is stored, because 0 would read as not set.
    poolThreadsSet = std::clamp(threads, 1, kMostCpus);
}

int poolThreads()
{
    const int set = poolThreadsSet;
    return set > 0 ? set : usableCpus();
}
