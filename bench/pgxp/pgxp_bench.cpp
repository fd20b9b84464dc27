// What the PGXP tracker costs where it runs most:
//   BM_PgxpPreciseVertex  the GPU's question for every drawn vertex, answered from word shadows
//                         (lookups_per_s; target at least 20 million);
//   BM_PgxpInterp         a guest program (tests/guest/programs/sort_checksum.c) interpreted with
//                         the tracker off and on, the two alternating in one run
//                         (pgxp_on_over_off, the speed on over the speed off; target at least 0.5);
//   BM_RtpsPgxp           RTPS through gte_execute with PGXP and geometry correction on, so every
//                         vertex is pushed precisely and recorded in the cache (items_per_second;
//                         target at least 2.26 million, half the GTE's own floor);
//   BM_PgxpCheckpointSpan a render pass's span: checkpoint begin, 10,000 tracked word stores of a
//                         precise register (4096 of them over words holding shadows, each logged
//                         once), rollback (items_per_second, spans a second; target at least 1,000).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/devices/gte.h"
#include "runtime/devices/gte_precision.h"
#include "runtime/devices/pgxp.h"
#include "runtime/devices/pgxp_gpu.h"
#include "tests/guest/guest_machine.h"

namespace {

constexpr int kVertices = 4096;
constexpr uint32_t kBase = 0x80100000;

// A vertex list as a game stores it: SXY words with their precise shadows, written through the
// SWC2 path of the tracker itself.
void store_vertices(CPUState& c, std::vector<uint32_t>& words) {
    words.clear();
    for (int i = 0; i < kVertices; ++i) {
        const int16_t x = int16_t((i * 37) % 640 - 320), y = int16_t((i * 11) % 480 - 240);
        const uint32_t word = (uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16));
        pgxp_gte_push_sxy(x * 65536 + 0x4000 + (i & 0x3FFF), y * 65536 + 0x8000, uint16_t(100 + i), word);
        const uint32_t address = kBase + 4 * uint32_t(i);
        c.write_word(address, word);
        gte_precision_store_word(address, 14);
        psx_pgxp_cop2(&c, (58u << 26) | (14u << 16), word, address);
        words.push_back(word);
    }
}

void BM_PgxpPreciseVertex(benchmark::State& state) {
    guest_test::GuestMachine m;
    gte_geometry_correction_set(1);
    std::vector<uint32_t> words;
    store_vertices(m.cpu, words);
    uint64_t precise = 0, n = 0;
    for (auto _ : state) {
        for (int i = 0; i < kVertices; ++i) {
            const uint32_t w = words[size_t(i)];
            const int32_t sx = int32_t(w << 21) >> 21, sy = int32_t((w >> 16) << 21) >> 21;
            int32_t x, y;
            uint16_t z;
            precise += pgxp_get_precise_vertex(kBase + 4 * uint32_t(i), w, sx, sy, &x, &y, &z) == 2;
            benchmark::DoNotOptimize(x);
        }
        n += kVertices;
    }
    gte_geometry_correction_set(0);
    if (precise != n) state.SkipWithError("a vertex came back without its shadow");
    state.SetItemsProcessed(int64_t(n));
    state.counters["lookups_per_s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PgxpPreciseVertex);

// One run of the program; its interpreted instructions and host seconds.
struct Run {
    uint64_t insns;
    double seconds;
};
Run run_once(guest_test::GuestMachine& m) {
    const uint64_t before = g_dirty_ram_insns_run;
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(m.run(guest_test::kGuestLoadAddress, 0));
    const auto t1 = std::chrono::steady_clock::now();
    return {g_dirty_ram_insns_run - before, std::chrono::duration<double>(t1 - t0).count()};
}

void BM_PgxpInterp(benchmark::State& state) {
    guest_test::GuestMachine m;
    if (!m.load_file(GUEST_SORT_CHECKSUM_BIN)) {
        state.SkipWithError("guest image missing");
        return;
    }
    double off_s = 0, on_s = 0;
    uint64_t off_n = 0, on_n = 0;
    for (auto _ : state) {
        pgxp_set_enabled(0);
        const Run off = run_once(m);
        pgxp_set_enabled(1);
        const Run on = run_once(m);
        off_s += off.seconds, off_n += off.insns;
        on_s += on.seconds, on_n += on.insns;
    }
    pgxp_set_enabled(0);
    const double off_rate = double(off_n) / off_s, on_rate = double(on_n) / on_s;
    state.counters["guest_insns_per_s_off"] = off_rate;
    state.counters["guest_insns_per_s_on"] = on_rate;
    state.counters["pgxp_on_over_off"] = on_rate / off_rate;
}
BENCHMARK(BM_PgxpInterp)->Unit(benchmark::kMillisecond);

void BM_RtpsPgxp(benchmark::State& state) {
    gte_set_display_aspect(4, 3);
    gte_set_fov_scale(1, 1);
    gte_ws_set_dome_expand(0, 1, 1);
    guest_test::GuestMachine m;
    CPUState& c = m.cpu;
    gte_geometry_correction_set(1);
    gte_write_ctrl(&c, 0, 0x1000);
    gte_write_ctrl(&c, 2, 0x1000);
    gte_write_ctrl(&c, 4, 0x1000);
    gte_write_ctrl(&c, 7, 2000);
    gte_write_ctrl(&c, 24, 160u << 16);
    gte_write_ctrl(&c, 25, 120u << 16);
    gte_write_ctrl(&c, 26, 1000);
    uint32_t i = 0;
    for (auto _ : state) {
        // A new vertex each time, so the cache sees many positions.
        gte_write_data(&c, 0, ((i * 7) & 0xFF) | (((i * 13) & 0xFF) << 16));
        gte_write_data(&c, 1, (i * 3) & 0x1FF);
        gte_execute(&c, 0x80001);
        benchmark::DoNotOptimize(c.gte_data[14]);
        ++i;
    }
    gte_geometry_correction_set(0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RtpsPgxp);

void BM_PgxpCheckpointSpan(benchmark::State& state) {
    constexpr uint32_t kStores = 10000;
    guest_test::GuestMachine m;
    CPUState& c = m.cpu;
    pgxp_set_enabled(1);
    // Stored words with shadows to log, as a pass over a frame's vertex lists finds them.
    std::vector<uint32_t> words;
    store_vertices(c, words);
    // t0 holds a precise vertex, copied to a list of words as a game copies its vertices.
    pgxp_gte_push_sxy(3 * 65536 + 0x4000, 5 * 65536 + 0x8000, 7, 0x00050003);
    psx_pgxp_cop2(&c, (18u << 26) | (0u << 21) | (8u << 16) | (14u << 11), 0x00050003, 0);  // mfc2 t0, SXY2
    const uint32_t sw = (0x2Bu << 26) | (8u << 16);  // sw t0, 0(zero)
    uint64_t spans = 0;
    for (auto _ : state) {
        pgxp_checkpoint_begin();
        for (uint32_t i = 0; i < kStores; ++i) psx_pgxp_store(&c, sw, kBase + 4 * i, 0x00050003);
        pgxp_checkpoint_rollback();
        ++spans;
    }
    int32_t x = 0, y = 0;
    const bool kept = pgxp_load_precise_word(kBase, words[0], &x, &y, nullptr) == 1;
    pgxp_set_enabled(0);
    if (!kept) state.SkipWithError("the rollback lost a vertex shadow");
    state.SetItemsProcessed(int64_t(spans));
    state.counters["stores_per_span"] = kStores;
}
BENCHMARK(BM_PgxpCheckpointSpan)->Unit(benchmark::kMillisecond);

}  // namespace
