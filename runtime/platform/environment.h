// environment.h — the process environment as a list.
//
// The configuration digest of the replay and state identity hashes every `PSX_*` entry of the
// environment, so it needs them all, not one by name. Any thread; the list is a copy.
#pragma once

#include <string>
#include <vector>

// Every entry as the environment holds it ("NAME=value"), in the environment's own order.
std::vector<std::string> platform_environment_entries();
