// debug_block_observer.cpp — the block observer and the state of the cycle watch, the written-RAM
// break range and the PC probes (debug_block_observer.h). Runs on the emulation thread only.
#include "runtime/debug/debug_block_observer.h"

#include <cstdlib>
#include <cstring>

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/psx_cycles.h"

namespace {

CycWatchState s_cyc{0, 0, 0, 0, 0, 16, 0, 0, 0, ~0ull, {}};
DirtyBreakState s_break{};
PcProbeState s_probe{{}, 0, 0, 32, {}, 0};

void refresh_interest() {
    uint32_t w = g_psx_debug_block_interest & ~kDebugBlockInterestObserve;
    if (s_cyc.armed) w |= 1u;
    if (s_probe.armed) w |= 2u;
    if (s_break.active) w |= 8u;
    // The interpreter calls the observer through its hook while any of these bits is set.
    g_psx_debug_block_observer = debug_server_dirty_break_maybe_pause;
    g_psx_debug_block_interest = w;
}

void cyc_disarm() {
    s_cyc.armed = 0;
    refresh_interest();
}

void cyc_record(uint32_t phys, uint64_t cycles) {
    s_cyc.ring[s_cyc.hits % kCycWatchRing] = {s_cyc.hits, phys, cycles};
    if (++s_cyc.hits >= s_cyc.max_hits) cyc_disarm();
}

void cyc_step(uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFF;
    // A block that is neither the anchor nor the end only breaks a repeat; the clock is read only
    // for the blocks that can make a hit, since the observer runs for every block.
    // The last block seen is kept with the interpreter's filter, which updates it in place for the
    // blocks it does not pass on.
    uint32_t& last_phys = g_psx_debug_block_filter.last_phys;
    if (phys != s_cyc.anchor_phys && (s_cyc.end_phys == 0 || phys != s_cyc.end_phys)) {
        last_phys = phys;
        return;
    }
    const uint64_t now = psx_get_cycle_count();
    if (phys == last_phys && now == s_cyc.last_cycle) return;
    last_phys = phys;
    s_cyc.last_cycle = now;
    if (s_cyc.end_phys == 0) {
        if (phys != s_cyc.anchor_phys) return;
        if (s_cyc.hits >= s_cyc.max_hits) {
            cyc_disarm();
            return;
        }
        cyc_record(phys, now);
        return;
    }
    if (!s_cyc.in_region) {
        if (phys == s_cyc.anchor_phys) {
            s_cyc.region_start = now;
            s_cyc.in_region = 1;
        }
        return;
    }
    if (phys == s_cyc.end_phys) {
        s_cyc.in_region = 0;
        cyc_record(phys, now - s_cyc.region_start);
    }
}

}  // namespace

extern "C" {

int debug_server_dirty_break_maybe_pause(uint32_t pc, CPUState* ctx) {
    if (s_cyc.armed) cyc_step(pc);
    if (!s_break.active) return 0;
    if (pc < s_break.lo || pc >= s_break.hi) return 0;
    ++s_break.hits;
    s_break.active = 0;
    refresh_interest();
    s_break.target = pc;
    s_break.ra = ctx ? ctx->gpr[31] : 0;
    s_break.a0 = ctx ? ctx->gpr[4] : 0;
    s_break.a1 = ctx ? ctx->gpr[5] : 0;
    s_break.a2 = ctx ? ctx->gpr[6] : 0;
    s_break.a3 = ctx ? ctx->gpr[7] : 0;
    s_break.sp = ctx ? ctx->gpr[29] : 0;
    s_break.frame = uint32_t(frame_count_now());
    return 1;
}

const CycWatchState* cyc_watch_state(void) { return &s_cyc; }

uint32_t cyc_watch_arm(uint32_t anchor, uint32_t end, int n) {
    s_cyc.armed = 0;
    s_cyc.in_region = 0;
    s_cyc.region_start = 0;
    s_cyc.hits = 0;
    s_cyc.last_cycle = ~0ull;
    s_cyc.anchor_raw = anchor;
    s_cyc.end_raw = end;
    s_cyc.anchor_phys = anchor & 0x1FFFFFFF;
    s_cyc.end_phys = end & 0x1FFFFFFF;
    s_cyc.max_hits = uint32_t(n < 1 ? 1 : n > int(kCycWatchRing) ? int(kCycWatchRing) : n);
    g_psx_debug_block_filter = {s_cyc.anchor_phys, s_cyc.end_phys, 0xFFFFFFFFu};
    std::memset(s_cyc.ring, 0, sizeof s_cyc.ring);
    s_cyc.armed = 1;
    refresh_interest();
    return g_psx_debug_block_interest;
}

void cyc_watch_clear(void) {
    s_cyc.armed = 0;
    s_cyc.hits = 0;
    s_cyc.anchor_raw = s_cyc.anchor_phys = s_cyc.end_raw = s_cyc.end_phys = 0;
    g_psx_debug_block_filter.anchor_phys = g_psx_debug_block_filter.end_phys = 0;
    s_cyc.in_region = 0;
    s_cyc.region_start = 0;
    std::memset(s_cyc.ring, 0, sizeof s_cyc.ring);
    refresh_interest();
}

const DirtyBreakState* dirty_break_state(void) { return &s_break; }

void dirty_break_arm(uint32_t lo, uint32_t hi) {
    s_break.lo = lo;
    s_break.hi = hi;
    s_break.target = s_break.ra = s_break.a0 = s_break.a1 = s_break.a2 = s_break.a3 = s_break.sp = 0;
    s_break.frame = 0;
    s_break.active = 1;
    refresh_interest();
}

void dirty_break_disarm(void) {
    s_break.active = 0;
    refresh_interest();
}

const PcProbeState* pc_probe_state(void) { return &s_probe; }

void pc_probe_reset(void) {
    s_probe.armed = 0;
    s_probe.n = 0;
    s_probe.sample_n = 0;
    std::memset(s_probe.slots, 0, sizeof s_probe.slots);
    std::memset(s_probe.samples, 0, sizeof s_probe.samples);
    refresh_interest();
}

void pc_probe_set_sample_max(uint32_t n) { s_probe.sample_max = n < 1 ? 1 : n > 64 ? 64 : n; }

void pc_probe_add(uint32_t pc) {
    pc &= 0x1FFFFFFF;
    if (pc == 0 || s_probe.n >= kPcProbeSlots) return;
    for (int i = 0; i < s_probe.n; ++i)
        if (s_probe.slots[i].pc == pc) return;
    s_probe.slots[s_probe.n++].pc = pc;
}

void pc_probe_parse_list(const char* text) {
    if (!text) return;
    char buf[512];
    std::strncpy(buf, text, sizeof buf - 1);
    buf[sizeof buf - 1] = 0;
    char* save = nullptr;
    for (char* tok = strtok_r(buf, ", \t\n", &save); tok; tok = strtok_r(nullptr, ", \t\n", &save))
        pc_probe_add(uint32_t(std::strtoul(tok, nullptr, 0)));
}

int pc_probe_arm_if_any(void) {
    if (s_probe.n > 0) s_probe.armed = 1;
    refresh_interest();
    return s_probe.armed;
}

}  // extern "C"
