// POSIX: the CPU affinity of this process (sched_getaffinity) and the system's name (uname).
#include "runtime/platform/machine.h"

#include <sched.h>
#include <sys/utsname.h>

#include <cstring>

// Describes the host as text: the processors the calling thread may run on, empty if the query
// fails, and the system's name.
std::string platform_cpu_affinity() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return {};
    std::string text;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set)) continue;
        // Finds the end of a run, so processors 0, 1, 2, 3 and 8 give "0-3,8".
        int last = cpu;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) ++last;
        if (!text.empty()) text += ',';
        text += std::to_string(cpu);
        if (last > cpu) text += '-' + std::to_string(last);
        cpu = last;
    }
    return text;
}

const char* platform_system_name() {
    // Built once and kept, so the returned pointer stays valid between calls.
    static const std::string name = [] {
        utsname u{};
        if (uname(&u) != 0 || !u.sysname[0]) return std::string("Linux");
        return std::strcmp(u.sysname, "Darwin") == 0 ? std::string("macOS") : std::string(u.sysname);
    }();
    return name.c_str();
}
