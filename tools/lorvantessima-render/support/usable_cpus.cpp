/*
 * Works out how many CPUs the process may use. It starts from the affinity mask and lowers that by
 * each cgroup quota found, for the process's own groups and their ancestors, within 1 to
 * kMostCpus. A limit that is absent or does not parse counts as no limit. poolThreads() prefers a
 * number set by setPoolThreads() and otherwise uses the count cached by usableCpus().
 */
#include "support/usable_cpus.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

constexpr int kMostCpus = 1024;

std::atomic<int> poolThreadsSet{0};  // 0: not set

int affinityCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Fails, for one, when the kernel's CPU mask is larger than cpu_set_t.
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
    // A quota of 150000 over 100000 gives 249999 / 100000 = 2. The cap is applied in 64 bits,
    // before the narrowing to int.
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
    // The quota is read as text because it may be the word "max".
    if (!(fields >> quota >> period) || quota == "max")
        return std::nullopt;
    try {
        return quotaCpus(std::stoll(quota), period);
    } catch (const std::exception &) {
        // std::stoll throws on text that is no number and on one out of range.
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

// Can only reduce the count, so the order in which limits are found does not matter.
void lower(int &cpus, std::optional<int> limit)
{
    if (limit)
        cpus = std::min(cpus, *limit);
}

// The folder and its ancestors up to `root`: a parent's quota binds its children.
template <typename Check>
void eachFolderUp(const std::string &root, std::string path, Check check)
{
    // For "/a/b" this checks root + "/a/b", root + "/a", then root itself.
    for (;;) {
        check(root + path);
        if (path.empty() || path == "/")
            return;
        const size_t slash = path.find_last_of('/');
        path = slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
}

}  // namespace

int usableCpus(const CpuLimitSources &sources)
{
    // A positive affinity in `sources` replaces the system's answer.
    int cpus = std::clamp(sources.affinity > 0 ? sources.affinity : affinityCount(), 1, kMostCpus);
    std::ifstream self(sources.selfCgroup);
    std::string line;
    while (std::getline(self, line)) {
        // "ID:CONTROLLERS:PATH"; v2 has ID 0 and no controllers.
        const size_t first = line.find(':');
        // Only the first two colons split the line, so the path may contain more.
        // "4:cpu,cpuacct:/job" gives "cpu,cpuacct" and "/job".
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (controllers.empty()) {
            eachFolderUp(sources.cgroupRoot, path, [&](const std::string &f) { lower(cpus, cpuMax(f + "/cpu.max")); });
            continue;
        }
        std::istringstream names(controllers);
        std::string name;
        bool cpu = false;
        // Whole names are compared, so "cpuset" or "cpuacct" alone does not count.
        while (std::getline(names, name, ','))
            cpu = cpu || name == "cpu";
        if (!cpu)
            continue;
        // Mounted as "cpu,cpuacct" (often with "cpu" linked to it), or "cpu".
        for (const std::string &mount : {controllers, std::string("cpu")})
            eachFolderUp(sources.cgroupRoot + "/" + mount, path, [&](const std::string &f) { lower(cpus, cfsQuota(f)); });
    }
    return std::max(cpus, 1);
}

int usableCpus()
{
    // Computed on the first call and kept, so a quota changed later is not noticed.
    static const int cpus = usableCpus(CpuLimitSources{});
    return cpus;
}

void setPoolThreads(int threads)
{
    // The lower bound of 1 keeps 0 free to mean "not set".
    poolThreadsSet = std::clamp(threads, 1, kMostCpus);
}

int poolThreads()
{
    // Loaded once, so the value tested is the value returned.
    const int set = poolThreadsSet;
    return set > 0 ? set : usableCpus();
}
