#include "commit/leftover_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr char kStem[] = ".lvr-";

// The start time of process `pid` (field 22 of /proc/PID/stat), or 0 when
// there is no such process.
unsigned long long startTime(long pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE *file = std::fopen(path, "r");
    if (!file)
        return 0;
    char line[1024];
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    if (!read)
        return 0;
    // The command name, in parentheses, may hold anything: count after its end.
    const char *at = std::strrchr(line, ')');
    if (!at)
        return 0;
    unsigned long long start = 0;
    if (std::sscanf(at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                    &start) != 1)
        return 0;
    return start;
}

// Eight hex digits for this machine (a hash of its name): a folder shared
// over the network holds files of processes this machine cannot see.
const std::string &machineTag()
{
    static const std::string tag = [] {
        char host[256] = "";
        if (gethostname(host, sizeof host - 1) != 0)
            host[0] = '\0';
        uint32_t hash = 2166136261u;  // FNV-1a
        for (const char *c = host; *c; ++c)
            hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
        char text[9];
        std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(hash));
        return std::string(text);
    }();
    return tag;
}

// Whether `name` is a temporary name of a process of this machine that has
// ended.
bool leftByTheDead(const char *name)
{
    const std::string stem = kStem + machineTag() + ".";
    long pid = 0;
    unsigned long long start = 0;
    int used = 0;
    if (std::strncmp(name, stem.c_str(), stem.size()) != 0 ||
        std::sscanf(name + stem.size(), "%ld.%llu-%n", &pid, &start, &used) != 2 || used == 0 || pid <= 0)
        return false;  // another machine's, or of a version that did not say whose
    return startTime(pid) != start;
}

}  // namespace

const std::string &temporaryPrefix()
{
    static const std::string prefix = [] {
        const long pid = static_cast<long>(getpid());
        return std::string(kStem) + machineTag() + "." + std::to_string(pid) + "." + std::to_string(startTime(pid)) +
               "-";
    }();
    return prefix;
}

void removeLeftovers(const std::string &folder)
{
    const int dirFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;  // creating the output reports a folder that cannot be read
    DIR *dir = fdopendir(dirFd);
    if (!dir) {
        close(dirFd);
        return;
    }
    while (const dirent *entry = readdir(dir)) {
        if (!leftByTheDead(entry->d_name))
            continue;
        struct stat st;
        if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        const size_t length = std::strlen(entry->d_name);
        const bool aside = length > 0 && entry->d_name[length - 1] == '~';
        if (aside && st.st_nlink < 2)
            continue;  // an old file's only name
        unlinkat(dirFd, entry->d_name, 0);
    }
    closedir(dir);  // closes dirFd
}
