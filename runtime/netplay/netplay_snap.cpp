// netplay_snap.cpp — the snapshot ring adapter (see netplay_snap.h).
#include "runtime/netplay/netplay_snap.h"

#include <chrono>
#include <cstdio>

#include "libs/netplay/hvbe_snap_ring.h"
#include "runtime/state/machine_image.h"

namespace {

struct Telemetry {
    uint32_t count;
    double bytes, ms, dirty_rows;
    uint32_t incremental;
};
Telemetry s_tele;

}  // namespace

extern "C" {

int netplay_snap_ring_save(HvbeSnapRing* ring, uint32_t tick, CPUState* cpu, uint32_t bios_word,
                           uint32_t entry_word) {
    if (!ring || !cpu) return 0;
    const auto t0 = std::chrono::steady_clock::now();
    if (!psx_capture_ring_save(ring, tick, cpu, bios_word, entry_word)) return 0;
    size_t size = 0;
    if (!hvbe_snap_ring_peek(ring, tick, &size)) return 0;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const uint32_t dirty = boot_state_last_vram_dirty_rows();
    const int incr = boot_state_last_vram_incremental() ? 1 : 0;
    Telemetry& t = s_tele;
    ++t.count;
    t.bytes += double(size);
    t.ms += ms;
    t.dirty_rows += dirty;
    t.incremental += uint32_t(incr);
    if (t.count % 64 == 0) {
        std::fprintf(stderr,
                     "vessik: rb snap tele n=%u last=%.2fms avg=%.2fms bytes=%zu avg_bytes=%.0f dirty_rows=%u incr=%d "
                     "(avg_dirty=%.1f incr%%=%.0f)\n",
                     t.count, ms, t.ms / t.count, size, t.bytes / t.count, dirty, incr, t.dirty_rows / t.count,
                     100.0 * t.incremental / t.count);
        std::fflush(stderr);
    }
    return 1;
}

int netplay_snap_ring_load(HvbeSnapRing* ring, uint32_t tick, CPUState* cpu, uint32_t bios_word,
                           uint32_t entry_word) {
    if (!ring || !cpu) return 0;
    size_t size = 0;
    const uint8_t* blob = hvbe_snap_ring_peek(ring, tick, &size);
    if (!blob) return 0;
    return boot_state_load_buffer(blob, size, bios_word, entry_word, cpu);
}

uint32_t netplay_snap_count(void) { return s_tele.count; }

}  // extern "C"
