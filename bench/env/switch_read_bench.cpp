// A switch read every frame (PSX_RUMBLE_TRACE in a headless run): by name at the point of use, as
// the program read it before the record (the table's row, then the environment, then the rule),
// against a read of the record's field. The environment holds what the run was started with.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "runtime/config/env/env_switches.h"

extern char** environ;

namespace {

double environment_entries() {
    double n = 0;
    for (char** e = environ; e && *e; ++e) ++n;
    return n;
}

void BM_SwitchReadByName(benchmark::State& state) {
    for (auto _ : state) {
        const EnvSwitch* row = vessik_env_find("PSX_RUMBLE_TRACE");
        const char* v = row ? std::getenv(row->name) : nullptr;
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["environment_entries"] = environment_entries();
}
BENCHMARK(BM_SwitchReadByName);

void BM_SwitchReadField(benchmark::State& state) {
    for (auto _ : state) {
        const bool set = vessik_env_record().host.rumble_trace.set();
        benchmark::DoNotOptimize(set);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["environment_entries"] = environment_entries();
}
BENCHMARK(BM_SwitchReadField);

}  // namespace
