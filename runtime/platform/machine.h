// machine.h — where this process may run: the CPUs of its affinity. The benchmarks put them in
// their report beside the load averages that the benchmark library records, so that a figure can
// be read against the core it was pinned to and the load it was measured under.
#pragma once

#include <string>

// The CPUs this process may run on, as a list of numbers and ranges ("3", "0-3,8"); empty when the
// host does not tell.
std::string platform_cpu_affinity();
