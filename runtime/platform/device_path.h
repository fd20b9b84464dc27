// device_path.h — a name for an input device that survives re-plugging on the same port.
//
// SDL names a pad by its device node, which the system may renumber on every connection (on Linux
// /dev/input/eventN). The launcher's pad identity wants the port instead. Callers: the launcher's
// gamepad poll. Any thread; reads the device folders only.
#pragma once

#include <string>

// The stable path for `node`: on Linux the /dev/input/by-path/ link that resolves to the same node
// (first in name order); empty when there is none or the node does not exist. Windows device paths
// are stable already and come back unchanged. `link_dir` (ending in a slash) names another folder
// of such links.
std::string platform_stable_device_path(const char* node, const char* link_dir = "/dev/input/by-path/");
