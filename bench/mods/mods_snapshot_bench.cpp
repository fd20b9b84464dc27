// Mod snapshots at every rollback snapshot: capture and parse (validate, then read) of an MSNP blob
// of 64 active providers of 1 KiB each. items_per_second counts provider records.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "runtime/mods/mod_package.h"
#include "runtime/mods/mod_runtime_record.h"
#include "runtime/mods/mod_snapshot.h"

namespace {

// Both benchmarks work on process-wide state: set_up fills the provider registry and the runtime's
// installed plan, and neither undoes it afterwards. Capture makes and frees a new blob on each
// pass, while parse takes one blob before timing starts and reads it again and again.
constexpr int kProviders = 64;
constexpr uint32_t kPayload = 1024;

// The callbacks carry no context pointer, so the template index gives each provider its own static
// buffer and its own save and load functions.
template <int N>
struct Kib {
    static inline uint8_t bytes[kPayload];
    static uint32_t size() { return kPayload; }
    static int save(void* dst, uint32_t n) { return std::memcpy(dst, bytes, n), 1; }
    // load copies whatever length it is given into the 1,024-byte buffer, so any other length has
    // to be refused here.
    static int validate(const void*, uint32_t n) { return n == kPayload; }
    static void load(const void* src, uint32_t n) { std::memcpy(bytes, src, n); }
};

// Counting from 100 keeps the names equally long, from bench.provider-100 to bench.provider-163.
std::string provider_name(int i) { return "bench.provider-" + std::to_string(100 + i); }

template <int... N>
void register_all(std::integer_sequence<int, N...>) {
    (psx_mod_register_snapshot_provider(
         provider_name(N).c_str(),
         std::make_unique<VUDEdeSnapshotProvider>(VUDEdeSnapshotProvider{
                                                      0x1000u + N, Kib<N>::size, Kib<N>::save, Kib<N>::validate,
                                                      Kib<N>::load, nullptr})
             .get()),
     ...);
}

// The 64 providers registered once and their packages in the installed plan.
void set_up() {
    // The static initializer runs once per process, though both benchmarks call this and the
    // library may re-enter each with new iteration counts; repeating it would append the 64
    // packages again.
    static const bool done = [] {
        register_all(std::make_integer_sequence<int, kProviders>{});
        VessikV4::RuntimeMods& rt = VessikV4::mod_runtime_state();
        rt.initialized = true;
        rt.plan.ok = true;
        for (int i = 0; i < kProviders; ++i) {
            auto p = std::make_shared<VessikV4::ModPackage>();
            p->id = provider_name(i);
            rt.plan.packages.push_back(p);
        }
        return true;
    }();
    (void)done;
}

void SnapshotCapture(benchmark::State& state) {
    set_up();
    for (auto _ : state) {
        uint8_t* blob = nullptr;
        uint32_t size = 0;
        if (!psx_mod_snapshot_capture(&blob, &size) || !blob) {
            state.SkipWithError("capture failed");
            break;
        }
        benchmark::DoNotOptimize(blob);
        // Freed inside the loop, so the time per capture includes the release.
        std::free(blob);
    }
    state.SetItemsProcessed(state.iterations() * kProviders);
}
BENCHMARK(SnapshotCapture);

void SnapshotParse(benchmark::State& state) {
    set_up();
    uint8_t* blob = nullptr;
    uint32_t size = 0;
    if (!psx_mod_snapshot_capture(&blob, &size) || !blob) {
        state.SkipWithError("capture failed");
        return;
    }
    for (auto _ : state) {
        // The short circuit keeps a refused blob from being read.
        if (!psx_mod_snapshot_validate(blob, size) || !psx_mod_snapshot_read(blob, size)) {
            state.SkipWithError("parse failed");
            // Leaving by break rather than return still reaches the free below.
            break;
        }
    }
    std::free(blob);
    state.SetItemsProcessed(state.iterations() * kProviders);
}
BENCHMARK(SnapshotParse);

}  // namespace
