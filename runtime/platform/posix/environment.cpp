// POSIX environment: the entries of `environ`.
#include "runtime/platform/environment.h"

#include <unistd.h>

extern char** environ;

std::vector<std::string> platform_environment_entries() {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
    return out;
}
