// device_path.cpp (POSIX) — the /dev/input/by-path/ link of an event node (device_path.h).
#include "runtime/platform/device_path.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

// Returns the first entry of link_dir, by name, whose realpath equals that of node, or an empty
// string when nothing matches.
std::string platform_stable_device_path(const char* node, const char* link_dir) {
    if (!node || !*node || !link_dir || !*link_dir) return {};
    char target[PATH_MAX];
    if (!realpath(node, target)) return {};
    const std::string folder = link_dir;
    DIR* dir = opendir(link_dir);
    if (!dir) return {};
    std::vector<std::string> names;
    while (const dirent* e = readdir(dir))
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    closedir(dir);
    // The order of readdir is unspecified; sorting makes the same link win when several lead to
    // one node.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // No separator is added, so link_dir must end with a slash.
        const std::string link = folder + name;
        char resolved[PATH_MAX];
        if (realpath(link.c_str(), resolved) && std::string(resolved) == target) return link;
    }
    return {};
}
