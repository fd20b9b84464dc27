// interp_probes.cpp — the boundary probe, the call-return window and the instruction log marker.
#include "runtime/core/interp_probes.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "runtime/config/env/env_record.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dirty_ram_interp_neighbours.h"
#include "runtime/debug/debug_server.h"
#include "runtime/platform/stack.h"

namespace {

// Keeps evidence about guest calls in fixed rings and can halt the run when a threshold is passed.
// A note for a watched target updates the frame's summary, adds a detail record and then tests the
// thresholds; the JSON writer reads the same data back. The call-return functions work as a pair:
// the first fills a slot with registers and counters, the second completes that slot with later
// values and differences. The log marker is a single record, overwritten until the armed freeze
// stops it. The rings are indexed by running totals modulo their size, so new entries replace the
// oldest.
constexpr uint32_t kWatchedRoutine = 0x0001A954; // physical address of the routine counted apart

uint32_t s_watch[kXprobeWatchMax];
int s_watch_count;
bool s_watch_decided; // set explicitly or read from the environment

struct FrameSummary {
    // 0xFFFFFFFF means that no watched call has been noted yet.
    uint32_t frame = 0xFFFFFFFF;
    uint32_t crossings = 0;
    uint32_t a954 = 0;
    int max_depth = 0;
    uint32_t max_stk_kb = 0;
    uint64_t start_cycle = 0;
    uint64_t first_detail = 0; // detail ring index of the frame's first record
};
struct FinishedSummary {
    uint32_t frame, crossings, a954;
    int max_depth;
    uint32_t stk_kb;
    uint64_t cycles;
};
FrameSummary s_summary;
constexpr uint32_t kSummaryRing = 512;
FinishedSummary s_summary_ring[kSummaryRing];
uint64_t s_summary_count;

// One boundary note: the call's return address and target, a value register (r4 before the call,
// r2 after it), the guest's sp and ra, the host stack in use, the interrupt lines and the nesting.
struct DetailRecord {
    uint32_t frame;
    uint64_t cycle;
    uint32_t src, target, value, sp, ra, stk_kb, i_stat, i_mask;
    uint16_t depth;
    uint8_t op;   // 6: a probed dispatcher call
    uint8_t site; // 20 before the call, 21 after
};
constexpr uint32_t kDetailRing = 16384;
constexpr uint8_t kOpProbedCall = 6;
DetailRecord s_detail[kDetailRing];
// Total ever written, not the number held: readers derive the oldest surviving index from it.
uint64_t s_detail_count;

int s_frame_trip, s_stk_kb_trip, s_warmup;
bool s_thresholds_read;
bool s_tripped;
// Frame and cycle of the first watched call noted at a non-zero dispatch depth. They are latched
// once, and arming the probe again does not clear them.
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


void decide_watch_list() {
    if (s_watch_decided) return;
    // Set before the parse, and by an explicit set as well, so the environment is consulted at
    // most once and never replaces a list that was set by hand.
    s_watch_decided = true;
    if (const char* v = vessik_env_record().core.xprobe_watch.text) dirty_ram_xprobe_watch_set(v);
}

bool watched(uint32_t target) {
    // The mask drops the segment bits, so 0x8001A954 and 0xA001A954 both match a stored
    // 0x0001A954.
    const uint32_t phys = target & 0x1FFFFFFF;
    for (int i = 0; i < s_watch_count; ++i) {
        if (s_watch[i] == phys) return true;
    }
    return false;
}

}  // namespace

extern "C" {

void dirty_ram_xprobe_watch_set(const char* text) {
    // Even a null text counts as a decision: the list becomes empty and the environment is not
    // read afterwards.
    s_watch_decided = true;
    s_watch_count = 0;
    if (!text) return;
    const char* p = text;
    while (s_watch_count < kXprobeWatchMax) {
        while (*p == ' ' || *p == '\t' || *p == ',' || *p == ';') ++p;
        if (*p < '0' || *p > '9') break; // a character that starts no number ends the list
        char* end = nullptr;
        // Base 0 accepts decimal, 0x hexadecimal and octal with a leading 0. "0x8001A954; 4096"
        // yields 0x0001A954 and 0x1000, while "4096 x 8192" keeps only the first number.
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
    // Marks the thresholds as read so that the next note does not overwrite them from the
    // environment. Clearing the trip flag lets the probe trip again; the rings and the current
    // summary are kept.
    s_thresholds_read = true;
    s_frame_trip = frame_trip;
    s_stk_kb_trip = stk_kb;
    s_warmup = warmup;
    s_tripped = false;
}

int dirty_ram_xprobe_tripped(void) { return s_tripped; }

// `phase` is 0 before the call and non-zero after it. Each note counts as one crossing, so a call
// noted on both sides adds two.
void dirty_ram_xprobe_call_note(CPUState* c, uint32_t target, uint32_t return_address, int phase) {
    decide_watch_list();
    if (!watched(target)) return;
    const uint32_t frame = static_cast<uint32_t>(s_frame_count);
    const uint64_t now = psx_get_cycle_count();
    const int depth = g_psx_dispatch_depth;
    if (frame == s_summary.frame) {
        ++s_summary.crossings;
    } else {
        // A summary is closed only by the first watched call of a different frame. Its cycle count
        // therefore runs up to that call, not to the end of its own frame, and frames without
        // watched calls leave no entry.
        if (s_summary.frame != 0xFFFFFFFF) {
            s_summary_ring[s_summary_count++ % kSummaryRing] = {s_summary.frame, s_summary.crossings, s_summary.a954,
                                                                s_summary.max_depth, s_summary.max_stk_kb,
                                                                now - s_summary.start_cycle};
        }
        s_summary = FrameSummary{};
        s_summary.frame = frame;
        s_summary.crossings = 1;
        s_summary.start_cycle = now;
        // Taken before this note's record is added, so it is the index that record is about to
        // get.
        s_summary.first_detail = s_detail_count;
    }
    // Reached only when the watch list holds this address too, because unwatched targets return at
    // the top.
    if ((target & 0x1FFFFFFF) == kWatchedRoutine) ++s_summary.a954;
    if (depth > s_summary.max_depth) s_summary.max_depth = depth;
    if (depth > 0 && s_first_depth_frame == 0xFFFFFFFF) {
        s_first_depth_frame = frame;
        s_first_depth_cycle = now;
    }

    // Whole kilobytes, rounded down: with a threshold of 64 the trip needs at least 66,560 bytes
    // in use.
    const uint32_t stk_kb = static_cast<uint32_t>(platform_stack_used_bytes() / 1024);
    if (stk_kb > s_summary.max_stk_kb) s_summary.max_stk_kb = stk_kb;

    DetailRecord& d = s_detail[s_detail_count++ % kDetailRing];
    // A null context still produces a record, with zeros for the three guest registers. The depth
    // is clamped because its field has 16 bits.
    d = DetailRecord{frame,
                     now,
                     return_address,
                     target,
                     c ? (phase ? c->gpr[2] : c->gpr[4]) : 0,
                     c ? c->gpr[29] : 0,
                     c ? c->gpr[31] : 0,
                     stk_kb,
                     i_stat,
                     i_mask,
                     static_cast<uint16_t>(std::clamp(depth, 0, 65535)),
                     kOpProbedCall,
                     static_cast<uint8_t>(phase ? 21 : 20)};

    // Happens at the first watched call, so JSON written earlier shows zero thresholds unless they
    // were armed explicitly.
    if (!s_thresholds_read) {
        s_thresholds_read = true;
        // The leading number of each, 0 when unset or empty.
        const EnvCoreSwitches& env = vessik_env_record().core;
        s_frame_trip = static_cast<int>(env.xprobe_frame_trip.value);
        s_stk_kb_trip = static_cast<int>(env.xprobe_stk_kb.value);
        s_warmup = static_cast<int>(env.xprobe_warmup.value);
    }
    // One trip per arming. Frames numbered below the warm-up still fill the rings but cannot trip;
    // a negative warm-up counts as 0.
    if (s_tripped || frame < static_cast<uint32_t>(s_warmup < 0 ? 0 : s_warmup)) return;
    // Strictly greater, and a threshold of 0 or less is off: a limit of 100 trips on the frame's
    // 101st crossing.
    const bool crossings_over = s_frame_trip > 0 && s_summary.crossings > static_cast<uint32_t>(s_frame_trip);
    const bool stack_over = s_stk_kb_trip > 0 && stk_kb > static_cast<uint32_t>(s_stk_kb_trip);
    if (crossings_over || stack_over) {
        // Raised before the halt so that the state already shows the trip when the halt code runs.
        s_tripped = true;
        psx_fatal_halt("xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over "
                       "armed threshold — see xprobe rings)");
    }
}

// Returns the length written without the terminating zero, or 0 when there is no buffer.
int dirty_ram_xprobe_json(char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    decide_watch_list();
    buf[0] = '\0';
    size_t pos = 0;
    auto put = [&](const char* fmt, auto... args) {
        if (pos + 1 >= size) return;
        const int n = std::snprintf(buf + pos, size - pos, fmt, args...);
        // snprintf returns the length it wanted, not what fitted, so the advance is capped. With
        // size 100 and pos 90, a 30-character piece moves pos by 9 to 99, where the terminator
        // sits, and later pieces are dropped. As pos stays below size, `left` cannot wrap around.
        if (n > 0) pos += std::min(static_cast<size_t>(n), size - pos - 1);
    };
    auto left = [&] { return size - pos; };
    static const char* const kOpNames[] = {"JAL", "JALR", "JR", "J", "DD", "BR", "RES"};
    // `named` bounds the names in use: a probed call, op 6, prints as "RES" with 7 and as "?" with
    // 6.
    auto op_name = [](uint8_t op, uint8_t named) { return op < named ? kOpNames[op] : "?"; };
    auto put_record = [&](const DetailRecord& d, bool with_lines, uint8_t named) {
        put("{\"f\": %u, \"cyc\": %" PRIu64 ", \"op\": \"%s\", \"site\": %u, \"src\": \"0x%08X\", "
            "\"tgt\": \"0x%08X\", \"ds\": \"0x%08X\", \"sp\": \"0x%08X\", \"ra\": \"0x%08X\", \"d\": %u, "
            "\"stk\": %u",
            d.frame, d.cycle, op_name(d.op, named), d.site, d.src, d.target, d.value, d.sp, d.ra, d.depth, d.stk_kb);
        if (with_lines) put(", \"ist\": \"0x%08X\", \"imk\": \"0x%08X\"", d.i_stat, d.i_mask);
        put("}");
    };

    // The frame in progress is listed after the finished ones.
    FinishedSummary current{s_summary.frame, s_summary.crossings, s_summary.a954, s_summary.max_depth,
                            s_summary.max_stk_kb, 0};
    if (s_summary.frame != 0xFFFFFFFF) {
        const uint64_t now = psx_get_cycle_count();
        current.cycles = now - s_summary.start_cycle;
    }

    put("{\"tripped\": %d, \"trip_frame\": %u, \"mixed_depth_now\": %d, \"first_depth_frame\": %u, "
        "\"first_depth_cycle\": %" PRIu64 ", \"frame_trip\": %d, \"stk_kb_trip\": %d, \"warmup\": %d",
        s_tripped ? 1 : 0, s_summary.frame, g_psx_dispatch_depth, s_first_depth_frame, s_first_depth_cycle,
        s_frame_trip, s_stk_kb_trip, s_warmup);

    const uint64_t kept = std::min<uint64_t>(s_detail_count, kDetailRing);
    // After 20,000 notes the ring holds the last 16,384, so the oldest readable index is 3,616.
    const uint64_t oldest = s_detail_count - kept;
    put(", \"watched\": [");
    bool first = true;
    for (uint64_t i = oldest; i < s_detail_count; ++i) {
        // The reserve ends the list before a record is begun with little room left, instead of
        // cutting it in the middle.
        if (left() < 240) break;
        const DetailRecord& d = s_detail[i % kDetailRing];
        // The op test keeps probed calls listed after the watch list has changed and no longer
        // holds their target.
        if (!watched(d.target) && d.op != kOpProbedCall) continue;
        if (!first) put(", ");
        first = false;
        put_record(d, false, 7);
    }
    put("], \"summary\": [");
    const uint64_t finished = std::min<uint64_t>(s_summary_count, kSummaryRing);
    first = true;
    auto put_summary = [&](const FinishedSummary& f) {
        put("%s{\"f\": %u, \"cr\": %u, \"a954\": %u, \"dmax\": %d, \"stk\": %u, \"cyc\": %" PRIu64 "}",
            first ? "" : ", ", f.frame, f.crossings, f.a954, f.max_depth, f.stk_kb, f.cycles);
        first = false;
    };
    for (uint64_t i = s_summary_count - finished; i < s_summary_count; ++i) {
        if (left() < 160) break;
        put_summary(s_summary_ring[i % kSummaryRing]);
    }
    if (s_summary.frame != 0xFFFFFFFF && left() >= 160) put_summary(current);
    put("], \"detail\": [");
    const bool frame_has_records = s_summary.frame != 0xFFFFFFFF && s_summary.first_detail < s_detail_count;
    // Starts 24 records before the current frame's first one to show what led up to it, or at the
    // last 24 records when no frame has started. The next line moves the start past entries that
    // have been overwritten.
    uint64_t from = frame_has_records ? (s_summary.first_detail >= 24 ? s_summary.first_detail - 24 : 0)
                                      : (s_detail_count >= 24 ? s_detail_count - 24 : 0);
    from = std::max(from, oldest);
    for (uint64_t i = from; i < s_detail_count; ++i) {
        if (left() < 240) break;
        if (i != from) put(", ");
        put_record(s_detail[i % kDetailRing], true, 6);
    }
    put("]}");
    return static_cast<int>(pos);
}

uint32_t g_callret_lo, g_callret_hi;

void callret_set_window(uint32_t lo, uint32_t hi) {
    g_callret_lo = lo;
    g_callret_hi = hi;
}

// The initial window of 0 and 0, like any other with lo not below hi, is disarmed. Neither
// recording function tests this itself.
int callret_armed(void) { return g_callret_lo < g_callret_hi; }

// The returned slot must be handed to `callret_after`. It refers to this call only until
// kCallRetRing further calls have been started, since the ring then reuses it. The context must
// not be null.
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
    // These counters are stored as they stand here; `callret_after` subtracts them to get what the
    // call itself, nested work included, added.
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
    // Once frozen, neither the record nor its sequence number changes, so the last marker stays
    // readable; the result 1 tells the caller so.
    if (s_frozen) return 1;
    s_marker = DirtyRamLogMarker{};
    s_marker.seq = s_marker_seq++;
    s_marker.pc = pc;
    s_marker.word = word;
    s_marker.frame = static_cast<uint32_t>(s_frame_count);
    // Kept in eight bits, so the subtraction wraps: tag 56 is stored as 0 and tag 55 as 255.
    s_marker.tag = static_cast<uint8_t>(tag - 56);
    return 0;
}

const DirtyRamLogMarker* dirty_ram_log_marker_record(void) { return &s_marker; }

// Arming also thaws a frozen marker and restarts the count; 0 hits turns the freeze off.
void dirty_ram_log_freeze_arm(uint32_t address, uint32_t hits) {
    s_freeze_address = address;
    s_freeze_hits = hits;
    s_freeze_count = 0;
    s_frozen = false;
}

void dirty_ram_log_freeze_get(uint32_t* address, uint32_t* hits, uint32_t* count, int* frozen) {
    *address = s_freeze_address;
    *hits = s_freeze_hits;
    *count = s_freeze_count;
    *frozen = s_frozen ? 1 : 0;
}

uint64_t dirty_ram_log_marker_seq(void) { return s_marker_seq; }

void dirty_ram_log_freeze_note(uint32_t pc) {
    if (s_freeze_hits == 0 || s_frozen || pc != s_freeze_address) return;
    // With 3 hits armed, the third match freezes the marker. Later matches return early, so the
    // count stays at 3 until the next arming.
    if (++s_freeze_count >= s_freeze_hits) s_frozen = true;
}

}  // extern "C"
