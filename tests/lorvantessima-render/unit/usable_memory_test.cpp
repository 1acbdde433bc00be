// The memory the default budget is sized from: the machine's MemTotal,
// lowered by a cgroup's limit (v2's memory.max, v1's
// memory.limit_in_bytes) on the process's cgroup or any of its parents,
// read here from a fake tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "scratch_folder.h"
#include "support/memory_budget.h"
#include "support/usable_memory.h"

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kGiB = uint64_t(1) << 30;

// The parent folders come first because an ofstream creates none, and a case's files lie several
// levels down, as in root/a/b/memory.max. The stream is a temporary, closed at the end of its
// statement, so the text is written out before usableMemory reads it.
void put(const std::string &file, const std::string &text)
{
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file) << text;
}

TEST(UsableMemoryTest, TheMachinesMemoryLoweredByTheTightestLimit)
{
    // 24 GB machine: what /proc/meminfo says of it.
    const std::string machine = "MemTotal:       24678064 kB\nMemFree:         1000000 kB\n"
                                "MemAvailable:    2000000 kB\n";
    // A kB in /proc/meminfo is 1024 bytes, so this is 25270337536. That is past 32 bits, hence the
    // cast before the multiplication.
    const uint64_t total = uint64_t(24678064) * 1024;
    struct Case {
        const char *what;
        // Null here or in selfCgroup leaves that file unwritten, so its path does not exist in the
        // fake tree.
        const char *meminfo;
        const char *selfCgroup;
        std::vector<std::pair<std::string, std::string>> files;  // under the cgroup root
        // The expected result, 0 where neither the machine's memory nor a limit can be read.
        uint64_t bytes;
    };
    // A limit counts only below the machine's total: 68719476736 (64 GiB) leaves it standing,
    // while 4294967296 replaces it.
    const Case cases[] = {
        {"no cgroup file: the machine's, not what is free", machine.c_str(), nullptr, {}, total},
        {"v2 without a limit", machine.c_str(), "0::/job\n", {{"job/memory.max", "max\n"}}, total},
        {"v2 limit of 4 GiB", machine.c_str(), "0::/job\n", {{"job/memory.max", "4294967296\n"}}, 4 * kGiB},
        {"v2 limit above the machine's", machine.c_str(), "0::/job\n", {{"job/memory.max", "68719476736\n"}}, total},
        {"v2 parent's limit binds", machine.c_str(), "0::/a/b\n",
         {{"a/b/memory.max", "max\n"}, {"a/memory.max", "1073741824\n"}}, kGiB},
        {"v2 limit at the namespace root", machine.c_str(), "0::/\n", {{"memory.max", "536870912\n"}}, 512 * kMiB},
        {"v2 nonsense ignored", machine.c_str(), "0::/job\n", {{"job/memory.max", "lots\n"}}, total},
        {"v1 limit", machine.c_str(), "4:memory:/docker/x\n3:cpu,cpuacct:/docker/x\n",
         {{"memory/docker/x/memory.limit_in_bytes", "2147483648\n"}}, 2 * kGiB},
        {"v1 no limit (the largest page-aligned number)", machine.c_str(), "4:memory:/x\n",
         {{"memory/x/memory.limit_in_bytes", "9223372036854771712\n"}}, total},
        {"v1 parent's limit binds", machine.c_str(), "4:memory:/a/b\n",
         {{"memory/a/b/memory.limit_in_bytes", "9223372036854771712\n"},
          {"memory/a/memory.limit_in_bytes", "3221225472\n"}},
         3 * kGiB},
        {"v1 cpu controller's file is not a memory limit", machine.c_str(), "3:cpu:/x\n",
         {{"cpu/x/memory.limit_in_bytes", "1073741824\n"}}, total},
        {"no meminfo: the limit alone", nullptr, "0::/job\n", {{"job/memory.max", "1073741824\n"}}, kGiB},
        {"nothing known", nullptr, nullptr, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that no limit file of an earlier case can lower a later
        // one's result.
        ScratchFolder folder;
        MemoryLimitSources sources{folder / "meminfo", folder / "self-cgroup", folder / "root"};
        if (c.meminfo)
            put(sources.meminfo, c.meminfo);
        if (c.selfCgroup)
            put(sources.selfCgroup, c.selfCgroup);
        for (const auto &[file, text] : c.files)
            put(sources.cgroupRoot + "/" + file, text);
        // An EXPECT, so that one failing case does not keep the rest from running.
        EXPECT_EQ(usableMemory(sources), c.bytes);
    }
}

// The default budget from a container's limit: half of it.
TEST(UsableMemoryTest, TheDefaultBudgetIsHalfACgroupsLimit)
{
    ScratchFolder folder;
    MemoryLimitSources sources{folder / "meminfo", folder / "self-cgroup", folder / "root"};
    put(sources.meminfo, "MemTotal:       24678064 kB\n");
    put(sources.selfCgroup, "0::/ci/runner\n");
    // The limit is on the parent ci, and runner has no memory.max at all, so the search has to go
    // on past a missing file. 8589934592 is 8 GiB, below the machine's 23.5 GiB or so, and half of
    // it is 4 GiB.
    put(sources.cgroupRoot + "/ci/memory.max", "8589934592\n");
    EXPECT_EQ(defaultMemory(usableMemory(sources)), 4 * kGiB);
}

TEST(UsableMemoryTest, TheProcessMayUseSomeMemoryAndNoMoreThanTheMachines)
{
    // This reads the real machine, so only bounds can be checked. The second call names cgroup
    // paths that do not exist, which leaves MemTotal alone as the upper bound; the two are equal
    // where no limit applies.
    const uint64_t bytes = usableMemory();
    EXPECT_GT(bytes, 0u);
    EXPECT_LE(bytes, usableMemory(MemoryLimitSources{"/proc/meminfo", "/nonexistent", "/nonexistent"}));
}

}  // namespace
