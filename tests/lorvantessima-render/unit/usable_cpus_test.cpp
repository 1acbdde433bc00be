// The CPUs a render sizes its threads from: the affinity mask, lowered by
// a cgroup's CPU quota (v2's cpu.max, v1's CFS quota) on the process's
// cgroup or any of its parents, read here from a fake tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "scratch_folder.h"
#include "support/usable_cpus.h"

namespace {

// Creates the parent folders first, because ofstream makes none and the cases name files several
// levels down, such as job/cpu.max.
void put(const std::string &file, const std::string &text)
{
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file) << text;
}

TEST(UsableCpusTest, AffinityLoweredByTheTightestQuota)
{
    struct Case {
        const char *what;
        int affinity;
        // Null leaves the file unwritten, so usableCpus is given a path where nothing exists.
        const char *selfCgroup;
        std::vector<std::pair<std::string, std::string>> files;  // under the cgroup root
        int cpus;
    };
    // The expected count is quota over period rounded up, at least 1 and at most the affinity:
    // 250000/100000 is 2.5 and gives 3, 20000/100000 is 0.2 and gives 1, 800000/100000 is 8 but a
    // mask of 2 keeps it at 2.
    const Case cases[] = {
        {"no cgroup file", 6, nullptr, {}, 6},
        {"v2 without a quota", 6, "0::/job\n", {{"job/cpu.max", "max 100000\n"}}, 6},
        {"v2 quota of 2.5 CPUs", 6, "0::/job\n", {{"job/cpu.max", "250000 100000\n"}}, 3},
        {"v2 quota above the mask", 2, "0::/job\n", {{"job/cpu.max", "800000 100000\n"}}, 2},
        {"v2 parent's quota binds", 8, "0::/a/b\n",
         {{"a/b/cpu.max", "max 100000\n"}, {"a/cpu.max", "100000 100000\n"}}, 1},
        {"v2 quota at the namespace root", 8, "0::/\n", {{"cpu.max", "400000 100000\n"}}, 4},
        {"v2 below one CPU counts one", 4, "0::/job\n", {{"job/cpu.max", "20000 100000\n"}}, 1},
        {"v2 nonsense ignored", 4, "0::/job\n", {{"job/cpu.max", "lots\n"}}, 4},
        {"v1 cpu,cpuacct quota", 8, "4:cpu,cpuacct:/docker/x\n12:memory:/docker/x\n",
         {{"cpu,cpuacct/docker/x/cpu.cfs_quota_us", "150000\n"}, {"cpu,cpuacct/docker/x/cpu.cfs_period_us", "100000\n"}},
         2},
        {"v1 no quota (-1)", 8, "4:cpu,cpuacct:/x\n",
         {{"cpu,cpuacct/x/cpu.cfs_quota_us", "-1\n"}, {"cpu,cpuacct/x/cpu.cfs_period_us", "100000\n"}}, 8},
        {"v1 memory controller alone", 8, "12:memory:/x\n",
         {{"memory/x/cpu.cfs_quota_us", "100000\n"}, {"memory/x/cpu.cfs_period_us", "100000\n"}}, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case keeps one case's quota files from lowering the next one's
        // count.
        ScratchFolder folder;
        CpuLimitSources sources{c.affinity, folder / "self-cgroup", folder / "root"};
        if (c.selfCgroup)
            put(sources.selfCgroup, c.selfCgroup);
        for (const auto &[file, text] : c.files)
            put(sources.cgroupRoot + "/" + file, text);
        EXPECT_EQ(usableCpus(sources), c.cpus);
    }
}

TEST(UsableCpusTest, TheProcessHasAtLeastOneAndNoMoreThanItsMask)
{
    // This reads the real machine, whose quota is unknown here, so the result can only be bounded:
    // at least 1, and no more than the CPUs in the mask.
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_GE(usableCpus(), 1);
    EXPECT_LE(usableCpus(), CPU_COUNT(&set));
}

}  // namespace
