// The cgroup folders that may limit this process for one controller, as
// /proc/self/cgroup names its groups: the memory budget and the CPU count
// both read their limits from them.
#ifndef LORVANTESSIMA_RENDER_CGROUP_FOLDERS_H
#define LORVANTESSIMA_RENDER_CGROUP_FOLDERS_H

#include <functional>
#include <string>

// Calls `visit(folder, unified)` for each folder of a group the process is
// in, and each of its ancestors up to the hierarchy's root (a parent's limit
// binds its children): in cgroup v2's unified hierarchy under `root`
// (`unified` true), and in each v1 hierarchy whose controllers include
// `controller`, mounted under `root` by the controllers' names (and, with
// `alsoByName`, under `controller` alone, where "cpu" links to "cpu,cpuacct").
// `selfCgroup` is the file that names the groups; nothing is visited when it
// cannot be read.
void forEachCgroupFolder(const std::string &selfCgroup, const std::string &root, const std::string &controller,
                         bool alsoByName, const std::function<void(const std::string &folder, bool unified)> &visit);

#endif
