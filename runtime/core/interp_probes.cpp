// interp_probes.cpp — the boundary probe, the call-return window and the instruction log marker.
#include "runtime/core/interp_probes.h"

#include <cstdlib>

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dirty_ram_interp_neighbours.h"
#include "runtime/debug/debug_server.h"

namespace {

constexpr uint32_t kWatchedRoutine = 0x0001A954; // physical address of the routine counted apart

uint32_t s_watch[kXprobeWatchMax];
int s_watch_count;
bool s_watch_decided; // set explicitly or read from the environment

struct FrameSummary {
    uint32_t frame = 0xFFFFFFFF;
    uint32_t crossings = 0;
    uint32_t a954 = 0;
    int max_depth = 0;
    uint64_t start_cycle = 0;
};
struct FinishedSummary {
    uint32_t frame, crossings, a954;
    int max_depth;
    uint32_t stk_kb;
    uint64_t cycles;
};
FrameSummary s_summary;
FinishedSummary s_summary_ring[512];
uint64_t s_summary_count;

int s_frame_trip, s_stk_kb_trip, s_warmup;
bool s_thresholds_read;
bool s_tripped;
uint32_t s_first_depth_frame = 0xFFFFFFFF;
uint64_t s_first_depth_cycle;

uint64_t s_callret_seq;
CallRetRecord s_callret_ring[kCallRetRing];

DirtyRamLogMarker s_marker;
uint64_t s_marker_seq;
uint32_t s_freeze_address, s_freeze_hits, s_freeze_count;
bool s_frozen;

// Exception entries so far, as the freeze diagnostics count them.
uint64_t exception_entries() {
    uint64_t checks = 0, cooldown = 0, entries = 0, reentry = 0;
    uint32_t dispatches = 0;
    int in_exception = 0;
    psx_get_freeze_diag(&checks, &dispatches, &in_exception, &cooldown, &entries, &reentry);
    return entries;
}

int env_int(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? static_cast<int>(std::strtol(v, nullptr, 10)) : 0;
}

void decide_watch_list() {
    if (s_watch_decided) return;
    s_watch_decided = true;
    if (const char* v = std::getenv("PSX_XPROBE_WATCH")) dirty_ram_xprobe_watch_set(v);
}

bool watched(uint32_t target) {
    const uint32_t phys = target & 0x1FFFFFFF;
    for (int i = 0; i < s_watch_count; ++i) {
        if (s_watch[i] == phys) return true;
    }
    return false;
}

}  // namespace

extern "C" {

void dirty_ram_xprobe_watch_set(const char* text) {
    s_watch_decided = true;
    s_watch_count = 0;
    if (!text) return;
    const char* p = text;
    while (s_watch_count < kXprobeWatchMax) {
        while (*p == ' ' || *p == '\t' || *p == ',' || *p == ';') ++p;
        if (*p < '0' || *p > '9') break; // a character that starts no number ends the list
        char* end = nullptr;
        const unsigned long v = std::strtoul(p, &end, 0);
        if (end == p) break;
        s_watch[s_watch_count++] = static_cast<uint32_t>(v) & 0x1FFFFFFF;
        p = end;
    }
}

int dirty_ram_xprobe_watch_get(int index, uint32_t* out) {
    decide_watch_list();
    if (index < 0 || index >= s_watch_count) return 0;
    if (out) *out = s_watch[index];
    return 1;
}

int dirty_ram_xprobe_watch_count(void) {
    decide_watch_list();
    return s_watch_count;
}

void dirty_ram_xprobe_arm(int frame_trip, int stk_kb, int warmup) {
    s_thresholds_read = true;
    s_frame_trip = frame_trip;
    s_stk_kb_trip = stk_kb;
    s_warmup = warmup;
    s_tripped = false;
}

int dirty_ram_xprobe_tripped(void) { return s_tripped; }

void dirty_ram_xprobe_call_note(CPUState*, uint32_t target, uint32_t, int) {
    decide_watch_list();
    if (!watched(target)) return;
    const uint32_t frame = static_cast<uint32_t>(s_frame_count);
    const uint64_t now = psx_get_cycle_count();
    const int depth = g_psx_dispatch_depth;
    if (frame == s_summary.frame) {
        ++s_summary.crossings;
    } else {
        if (s_summary.frame != 0xFFFFFFFF) {
            s_summary_ring[s_summary_count++ % 512] = {s_summary.frame, s_summary.crossings, s_summary.a954,
                                                       s_summary.max_depth, 0, now - s_summary.start_cycle};
        }
        s_summary = FrameSummary{};
        s_summary.frame = frame;
        s_summary.crossings = 1;
        s_summary.start_cycle = now;
    }
    if ((target & 0x1FFFFFFF) == kWatchedRoutine) ++s_summary.a954;
    if (depth > s_summary.max_depth) s_summary.max_depth = depth;
    if (depth > 0 && s_first_depth_frame == 0xFFFFFFFF) {
        s_first_depth_frame = frame;
        s_first_depth_cycle = now;
    }
    if (!s_thresholds_read) {
        s_thresholds_read = true;
        s_frame_trip = env_int("PSX_XPROBE_FRAME_TRIP");
        s_stk_kb_trip = env_int("PSX_XPROBE_STK_KB");
        s_warmup = env_int("PSX_XPROBE_WARMUP");
    }
    if (s_tripped || frame < static_cast<uint32_t>(s_warmup < 0 ? 0 : s_warmup)) return;
    if (s_frame_trip > 0 && s_summary.crossings > static_cast<uint32_t>(s_frame_trip)) {
        s_tripped = true;
        psx_fatal_halt("xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over "
                       "armed threshold — see xprobe rings)");
    }
}

uint32_t g_callret_lo, g_callret_hi;

void callret_set_window(uint32_t lo, uint32_t hi) {
    g_callret_lo = lo;
    g_callret_hi = hi;
}

int callret_armed(void) { return g_callret_lo < g_callret_hi; }

uint32_t callret_before(CPUState* c, uint32_t pc, uint32_t target) {
    const uint32_t slot = static_cast<uint32_t>(s_callret_seq % kCallRetRing);
    CallRetRecord& r = s_callret_ring[slot];
    r = CallRetRecord{};
    r.seq = s_callret_seq++;
    r.cyc = psx_get_cycle_count();
    r.f = static_cast<uint32_t>(s_frame_count);
    r.pc = pc;
    r.tgt = target;
    r.sp_b = c->gpr[29];
    r.ra_b = c->gpr[31];
    r.s0_b = c->gpr[16];
    r.s3_b = c->gpr[19];
    r.static_b = g_dispatch_static_hits;
    r.blocks_b = g_dirty_ram_blocks_run;
    r.exc_b = exception_entries();
    return slot;
}

void callret_after(CPUState* c, uint32_t slot, uint32_t next_pc, uint32_t path) {
    CallRetRecord& r = s_callret_ring[slot % kCallRetRing];
    r.path = path;
    r.pc_a = next_pc;
    r.ra_a = c->gpr[31];
    r.sp_a = c->gpr[29];
    r.s0_a = c->gpr[16];
    r.s3_a = c->gpr[19];
    r.v0_a = c->gpr[2];
    r.bail = g_psx_call_bail;
    r.esc = psx_exception_escape_reason();
    r.rfe = r.esc == 1; // the RFE escape marks reason 1
    r.in_exc = psx_get_in_exception();
    r.dstatic = g_dispatch_static_hits - r.static_b;
    r.dblocks = g_dirty_ram_blocks_run - r.blocks_b;
    r.dexc = exception_entries() - r.exc_b;
    r.last_func = g_debug_current_func_addr;
}

uint64_t callret_seq(void) { return s_callret_seq; }
const CallRetRecord* callret_ring(void) { return s_callret_ring; }

int dirty_ram_log_marker(uint32_t pc, uint32_t word, uint32_t tag) {
    if (s_frozen) return 1;
    s_marker = DirtyRamLogMarker{};
    s_marker.seq = s_marker_seq++;
    s_marker.pc = pc;
    s_marker.word = word;
    s_marker.frame = static_cast<uint32_t>(s_frame_count);
    s_marker.tag = static_cast<uint8_t>(tag - 56);
    return 0;
}

const DirtyRamLogMarker* dirty_ram_log_marker_record(void) { return &s_marker; }

void dirty_ram_log_freeze_arm(uint32_t address, uint32_t hits) {
    s_freeze_address = address;
    s_freeze_hits = hits;
    s_freeze_count = 0;
    s_frozen = false;
}

void dirty_ram_log_freeze_note(uint32_t pc) {
    if (s_freeze_hits == 0 || s_frozen || pc != s_freeze_address) return;
    if (++s_freeze_count >= s_freeze_hits) s_frozen = true;
}

}  // extern "C"
