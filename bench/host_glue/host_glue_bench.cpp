// The per-dispatch and per-block-end costs of the host glue: the BIOS HLE hook on PCs it does not
// handle, the idle-skip note when the detector is off and on a loop it is tracking, and one overlay
// draw through the swappable hook.
#include <benchmark/benchmark.h>

#include "runtime/core/bios_hle.h"
#include "runtime/core/host_overlay.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/native/bios_registry.h"

namespace {

void BM_BiosHleHookMiss(benchmark::State& state) {
    psx_bios_image.shell_entry_phys = 0x30000;
    CPUState ctx{};
    uint32_t pc = 0x00010000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bios_hle_dispatch(&ctx, pc));
        pc = (pc + 4) & 0x1FFFFC;
        pc |= 0x10000;
    }
}
BENCHMARK(BM_BiosHleHookMiss);

void BM_IdleNoteOff(benchmark::State& state) {
    g_idle_skip_enabled = 0;
    CPUState ctx{};
    for (auto _ : state) psx_idle_note_check(&ctx, 0x80010040);
}
BENCHMARK(BM_IdleNoteOff);

// A register countdown turn by turn: compare, snapshot and (every fifth turn) a skip.
void BM_IdleNoteCountdown(benchmark::State& state) {
    psx_cycles_reset_for_boot();
    g_idle_skip_enabled = 1;
    CPUState ctx{};
    ctx.gpr[8] = 0xFFFFFFF0;
    for (auto _ : state) {
        psx_advance_cycles(12);
        ctx.gpr[8] -= 1;
        psx_idle_note_check(&ctx, 0x80010040);
        if (ctx.gpr[8] < 0x1000) ctx.gpr[8] = 0xFFFFFFF0;
    }
    g_idle_skip_enabled = 0;
    psx_idle_skip_reset_after_restore();
}
BENCHMARK(BM_IdleNoteCountdown);

void BM_OverlayDraw(benchmark::State& state) {
    int calls = 0;
    psx_host_overlay_set_draw_cb([](int, int, void* u) { ++*static_cast<int*>(u); }, &calls);
    for (auto _ : state) psx_host_overlay_draw(1280, 720);
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_OverlayDraw);

}  // namespace
