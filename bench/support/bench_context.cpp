// Puts the CPUs the benchmark program may run on into every report's context ("cpu_affinity"),
// beside the library's own "load_avg": the machine is shared, and a figure means little without the
// core it was pinned to and the load it was measured under.
#include <benchmark/benchmark.h>

#include "runtime/platform/machine.h"

namespace {

const bool s_context_added = [] {
    const std::string cpus = platform_cpu_affinity();
    if (!cpus.empty()) benchmark::AddCustomContext("cpu_affinity", cpus);
    return true;
}();

}  // namespace
