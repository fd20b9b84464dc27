// machine.h — where this process may run: the CPUs of its affinity, and the operating system. The
// benchmarks put the CPUs in their report beside the load averages that the benchmark library
// records, so that a figure can be read against the core it was pinned to and the load it was
// measured under; texts that tell the player what the system will do name the system.
#pragma once

#include <string>

// The CPUs this process may run on, as a list of numbers and ranges ("3", "0-3,8"); empty when the
// host does not tell.
std::string platform_cpu_affinity();

// The operating system's name as its users know it ("Linux", "Windows", "macOS"), for texts shown
// to the player.
const char* platform_system_name();
