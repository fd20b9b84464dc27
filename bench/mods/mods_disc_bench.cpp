// The effective disc on the drive's read path:
//   - DiscSectorPatch: raw reads of 4,096 appended Mode 2 Form 1 sectors already in memory, each
//     produced with its synthesised header and then given the committed patch pass (raw and user
//     space), as the drive's image handle layer does on every sector it reads. Arg 0: no disc
//     patches planned; arg 1000: 1,000 guarded user-data writes and 1,000 raw overlays spread over
//     the sectors (the guards hold, so every pass checks and writes). items_per_second = sectors;
//     floor 1,000,000 in both.
// One core; run pinned (taskset -c N).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "runtime/mods/mod_runtime_disc.h"
#include "runtime/mods/mod_runtime_record.h"

namespace {

using namespace VessikV4;

constexpr uint32_t kSectors = 4096;
constexpr uint32_t kFirst = 1000;

void DiscSectorPatch(benchmark::State& state) {
    RuntimeMods& rt = mod_runtime_state();
    std::vector<uint8_t> records(size_t(kSectors) * 2336);
    for (uint32_t i = 0; i < kSectors; ++i) {
        uint8_t* r = records.data() + size_t(i) * 2336;
        const uint8_t sub[8] = {0, 0, 8, 0, 0, 0, 8, 0};
        std::memcpy(r, sub, 8);
        for (uint32_t b = 8; b < 2336; ++b) r[b] = uint8_t(i + b);
    }
    rt.plan = ModResolution();
    rt.plan.ok = true;
    const int planned = int(state.range(0));
    for (int k = 0; k < planned; ++k) {
        const uint32_t sector = (uint32_t(k) * 4) % kSectors;
        ModResolution::Write w;
        w.target = ModPatchTarget::disc_user;
        w.address = uint64_t(kFirst + sector) * 2048 + 100;
        const uint8_t* user = records.data() + size_t(sector) * 2336 + 8 + 100;
        w.expected.assign(user, user + 8);
        w.replace = w.expected; // the guard holds on every read
        rt.plan.writes.push_back(w);
        ModResolution::Overlay o;
        o.target = ModPatchTarget::disc_raw;
        o.offset = uint64_t(kFirst + (sector + 2) % kSectors) * 2352 + 2100;
        o.bytes.assign(16, uint8_t(k));
        rt.plan.overlays.push_back(o);
    }
    build_disc_index(rt);
    clear_disc_additions(rt);
    rt.disc_extents.push_back({kFirst, kSectors, records.data()});
    rt.stock_sector_count = kFirst;
    rt.initialized = rt.disc_patches_enabled = true;
    rt.disc_overlay_disabled = false;

    uint8_t sector[2352];
    uint32_t lba = 0;
    for (auto _ : state) {
        const uint32_t at = kFirst + (lba++ % kSectors);
        if (!mod_runtime_read_disc_extent(at, 1, sector, sizeof sector)) state.SkipWithError("extent read failed");
        mod_runtime_patch_disc_sector(at, 1, sector, sizeof sector);
        benchmark::DoNotOptimize(sector);
    }
    if (rt.disc_overlay_disabled) state.SkipWithError("a guard failed");
    state.SetItemsProcessed(int64_t(state.iterations()));
    clear_disc_additions(rt);
    rt.plan = ModResolution();
    build_disc_index(rt);
    rt.initialized = rt.disc_patches_enabled = false;
}
BENCHMARK(DiscSectorPatch)->Arg(0)->Arg(1000)->MinTime(1);

} // namespace
