/*
 * Turns each line of the process's cgroup list into folders and visits them from the group's own
 * up to the hierarchy's root. A line is split at its first two colons, its controllers decide
 * whether it is v2, a wanted v1 hierarchy or skipped, and eachFolderUp then walks its path.
 */
#include "support/cgroup_folders.h"

#include <fstream>
#include <sstream>

namespace {

// The folder and its ancestors up to `root`.
void eachFolderUp(const std::string &root, std::string path, const std::function<void(const std::string &)> &visit)
{
    // With the path "/a/b" this visits root/a/b, root/a and root itself, in that order; the path
    // "/" gives one visit, to root with a slash after it.
    for (;;) {
        visit(root + path);
        if (path.empty() || path == "/")
            return;
        const size_t slash = path.find_last_of('/');
        path = slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
}

// Compares whole names, so "cpu" is not found in "cpuset,cpuacct".
bool names(const std::string &controllers, const std::string &controller)
{
    std::istringstream each(controllers);
    std::string name;
    while (std::getline(each, name, ','))
        if (name == controller)
            return true;
    return false;
}

}  // namespace

void forEachCgroupFolder(const std::string &selfCgroup, const std::string &root, const std::string &controller,
                         bool alsoByName, const std::function<void(const std::string &folder, bool unified)> &visit)
{
    std::ifstream self(selfCgroup);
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
            eachFolderUp(root, path, [&](const std::string &folder) { visit(folder, true); });
            continue;
        }
        if (!names(controllers, controller))
            continue;
        eachFolderUp(root + "/" + controllers, path, [&](const std::string &folder) { visit(folder, false); });
        // Where the controller is mounted alone, both walks give the same folders, so `visit` must
        // bear repeats.
        if (alsoByName)
            eachFolderUp(root + "/" + controller, path, [&](const std::string &folder) { visit(folder, false); });
    }
}
