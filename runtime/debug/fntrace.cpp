// fntrace.cpp — the per-dispatch hook, its rings and the game-start marker (see fntrace.h), with
// the commands that arm and read the function-entry ring and the call-entry/exit rings.
#include "runtime/debug/fntrace.h"
#include "runtime/debug/fntrace_inline.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "psx_cpu.h"
#include "runtime/config/env/env_record.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/inert_stubs.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/traps.h"
#include "runtime/debug/debug_dump_text.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/debug_server_commands.h"
#include "runtime/debug/debug_server_traces.h"
#include "runtime/devices/cdrom.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/state/machine_image.h"
#include "runtime/ui/text_xlate.h"

extern "C" {
// Filled by fntrace_record_rest when the stack pointer moves to another 64 KiB block. g_spdom_seq
// counts the records written, and its low 9 bits pick the slot, so the newest 512 remain.
FnSpDomRecord g_spdom_ring[512];
uint64_t g_spdom_seq = 0;
uint64_t g_fntrace_seq = 0;
// While this is non-zero, fntrace_record_rest adds nothing to the function-entry ring. That
// function sets it and does not clear it.
int g_insn_log_frozen = 0;
// Both hooks may be null. The entry hook runs only when a start is marked; the load hook also runs
// when a restored state turns the marker on.
void (*g_fntrace_game_entry_hook)(void) = nullptr;
void (*g_fntrace_game_load_hook)(void) = nullptr;
}

namespace {

// ---- marker ----
uint32_t s_game_entry_phys = 0;  // 0: no entry, nothing marks

// ---- rings ----
FnTraceRecord s_fntrace_ring[kFnTraceCapacity];  // static: committed by the system as it is written
// Targets are compared with the dispatched PC bit for bit, segment bits included: an armed
// 0x80010000 does not match a dispatch to 0x00010000.
uint32_t s_arm_targets[32];
uint32_t s_arm_count = 0;
int s_arm_record_all = 0;
// Three states: -1 not read yet, 0 off, 1 record every dispatch. The -1 also keeps g_fntrace_rest
// set until the first read has happened.
int s_boot_all = -1;  // PSX_FNTRACE_ALL, read at the first dispatch

// ---- call-entry and call-exit rings (allocated at the first server start; nothing feeds them) ----
constexpr uint32_t kCallRing = 0x40000;
// The record carries its own sequence number because a slot is reused every 0x40000 records; a
// reader that finds another number there knows the slot no longer holds the record it wants.
// exit_seq is meant for pairing with the exit ring, as entry_seq is on the other side.
struct FnEntryRecord {
    uint64_t seq, exit_seq;
    uint32_t func, ra, a0, a1, a2, a3, t1, s0, s1, s2, s3, depth, frame;
};
struct FnExitRecord {
    uint64_t seq, entry_seq;
    uint32_t func, v0, v1, depth, frame;
};
// Null until fntrace_server_start allocates them, and still null if that fails, so the readers
// test the pointer first.
FnEntryRecord* s_fn_entry = nullptr;
FnExitRecord* s_fn_exit = nullptr;
uint64_t s_fn_entry_seq = 0, s_fn_exit_seq = 0;
int s_fn_stack_top = 0;
uint64_t s_fn_unmatched_returns = 0, s_fn_stack_overflows = 0, s_fn_tail_calls = 0;
uint64_t s_fn_direct_seen = 0, s_fn_direct_no_cpu = 0, s_fn_direct_filtered = 0;
// The default bounds span the address range; s_fn_trace_active says separately whether the filter
// is on.
uint32_t s_fn_trace_filter_lo = 0, s_fn_trace_filter_hi = 0xFFFFFFFFu;
int s_fn_trace_active = 0;


// Whether a dispatch has more to do here than the common path (see fntrace_inline.h).
void note_rest() {
    // The flag is a cached answer, so code that changes the marker, the game's entry or the arming
    // must call this afterwards, or the fast path goes on with the old answer. s_boot_all is
    // tested against 0 rather than for 1 so that its unread state, -1, also counts as work to do.
    g_fntrace_rest = (!g_fntrace_game_started && s_game_entry_phys) || s_boot_all != 0 || s_arm_record_all || s_arm_count;
}

// A linear search is enough, as the list holds at most 32 targets.
bool armed(uint32_t pc) {
    for (uint32_t i = 0; i < s_arm_count; ++i)
        if (s_arm_targets[i] == pc) return true;
    return false;
}

// Follows the pointer kept at address 0x108 and reads the word it points to. A null pointer gives
// 0 rather than the word at address 0.
uint32_t tcb_word() {
    const uint32_t p = psx_read_word(0x108);
    return p ? psx_read_word(p & 0x1FFFFFFFu) : 0;
}

// Does not test the marker itself: the callers do, and that is what keeps the notifications to one
// per start.
void mark_now(CPUState* ctx) {
    g_fntrace_game_started = 1;  // first: the hooks below may ask
    // Refreshed at once, since marking the start removes one of the reasons for dispatches to take
    // the longer path.
    note_rest();
    if (g_fntrace_game_entry_hook) g_fntrace_game_entry_hook();
    // The written-RAM marks of the game's text stay: this program holds no compiled game text, so
    // the interpreter must go on running it.
    if (g_fntrace_game_load_hook) g_fntrace_game_load_hook();
    cdrom_notify_game_started();
    // The capture needs the CPU state, so a start marked without one skips it and still does the
    // rest.
    if (ctx) boot_state_trigger_capture(ctx);
}

bool is_sep(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';'; }

}  // namespace

extern "C" {

// =================================================================================================
// Game-start marker
// =================================================================================================
void fntrace_set_game_range(uint32_t entry) {
    // Clearing the marker lets a newly set game be detected afresh. An entry of 0 switches the
    // automatic detection off, though fntrace_mark_game_started still works.
    g_fntrace_game_started = 0;
    s_game_entry_phys = entry & 0x1FFFFFFFu;
    note_rest();
}

void fntrace_maybe_mark_game_started(CPUState* ctx, uint32_t pc) {
    if (g_fntrace_game_started || !s_game_entry_phys) return;
    // Segment bits are ignored, so the entry is recognised whether the jump goes through
    // 0x80010000 or 0xA0010000.
    if ((pc & 0x1FFFFFFFu) == s_game_entry_phys) {
        mark_now(ctx);
        return;
    }
    // Second way to notice the start, for a game that is running without its entry having been
    // seen: a dispatch into the registered text counts once that text passes the native check. The
    // cheap registration test comes first.
    if (dirty_ram_text_image_registered() && psx_game_address_in_text(pc) && psx_game_text_native_ok(pc)) mark_now(ctx);
}

// Marks the start without looking at a PC. A repeated call does nothing, as the marker is already
// set.
void fntrace_mark_game_started(CPUState* ctx) {
    if (!g_fntrace_game_started) mark_now(ctx);
}

void fntrace_restore_game_started(int started) {
    // Only a change from not started to started runs the load hook, and it runs while the marker
    // still reads 0. The entry hook, the CD-ROM notice and the boot capture are left out, since a
    // restored state is not a fresh start.
    if (started && !g_fntrace_game_started && g_fntrace_game_load_hook) g_fntrace_game_load_hook();
    g_fntrace_game_started = started ? 1 : 0;
    note_rest();
}

// =================================================================================================
// Dispatch hook
// =================================================================================================
void fntrace_record(CPUState* ctx, uint32_t pc) {
    // The tail runs first because it yields the cycle count that the rest writes into its records.
    fntrace_record_rest(ctx, pc, fntrace_record_tail(ctx, pc));
}

void fntrace_record_rest(CPUState* ctx, uint32_t pc, uint64_t cycle) {
    const uint32_t ra = ctx->gpr[31], sp = ctx->gpr[29];
    // The exclusive-or exceeds 0xFFFF when the upper halves differ. From 0x801FFF00 to 0x801FE000
    // it is 0x1F00 and nothing happens; to 0x800A0000 it is 0x15FF00, so the move is recorded.
    if ((g_fntrace_spdom_sp ^ sp) > 0xFFFF) [[unlikely]] {
        // A previous value of 0 means no stack has been seen yet; the first one is remembered
        // without a record.
        if (g_fntrace_spdom_sp) {
            FnSpDomRecord& r = g_spdom_ring[g_spdom_seq & 0x1FF];
            r = FnSpDomRecord{g_spdom_seq, cycle, g_fntrace_spdom_sp, sp, pc, ra, tcb_word(), uint32_t(s_frame_count)};
            ++g_spdom_seq;
        }
        // Updated only on a change of block, so the comparison is with the stack pointer that
        // entered the current block, not with the last dispatch.
        g_fntrace_spdom_sp = sp;
    }
    if (text_xlate_dispatch_armed()) [[unlikely]]
        text_xlate_on_dispatch(ctx, pc);
    if (VessikV4::g_mod_entry_pending) [[unlikely]]
        mod_runtime_on_dispatch(pc);
    if (parity_trace_is_armed()) [[unlikely]]
        parity_trace_record(0, pc, ra, sp, pc, [](CPUState* c, uint32_t a) { return c ? psx_read_word(a) : 0u; }, ctx);
    // The global counter is compared with the value last seen here, so several bails between two
    // dispatches leave one record.
    if (g_psx_bail_flattened != g_fntrace_bail_seen) [[unlikely]] {
        g_fntrace_bail_seen = g_psx_bail_flattened;
        psx_bail_record(g_debug_current_func_addr, sp, pc, ra);
    }
    if (!g_fntrace_game_started && s_game_entry_phys) [[unlikely]]
        fntrace_maybe_mark_game_started(ctx, pc);

    // Read before the test below can set the flag, so the dispatch that triggers the freeze can
    // still be recorded as the ring's last entry.
    const int frozen = g_insn_log_frozen;
    // True for addresses 0x00 to 0x3F in any segment: 0x80000030 matches, the exception vector at
    // 0x80000080 does not.
    if ((pc & 0x1FFFFFC0u) == 0) [[unlikely]]
        g_insn_log_frozen = 1;
    // Read here and not at startup, then cached, so later dispatches cost one comparison.
    // note_rest then drops the -1 state as a reason for the longer path.
    if (s_boot_all < 0) [[unlikely]] {
        s_boot_all = vessik_env_record().debug.fntrace_all.on ? 1 : 0;
        note_rest();
    }
    // With recording of everything off, only an armed target gets past this point; the checks
    // above have already run for the dispatch either way.
    if (!s_boot_all && !s_arm_record_all && !armed(pc)) return;
    if (frozen) return;
    // Registers 4 to 7 are a0 to a3, and 19 is s3. The record has no sequence number of its own;
    // readers derive it from g_fntrace_seq and the slot.
    s_fntrace_ring[g_fntrace_seq & (kFnTraceCapacity - 1)] =
        FnTraceRecord{uint32_t(s_frame_count), pc, ra, ctx->gpr[4], ctx->gpr[5], ctx->gpr[6], ctx->gpr[7], ctx->gpr[19], sp};
    ++g_fntrace_seq;
}

// Makes no range check. The caller must ask for one of the last kFnTraceCapacity sequence numbers,
// or it gets whatever record now occupies that slot.
const FnTraceRecord* fntrace_ring_at(uint64_t seq) { return &s_fntrace_ring[seq & (kFnTraceCapacity - 1)]; }

uint64_t fntrace_call_entry_total(void) { return s_fn_entry ? s_fn_entry_seq : 0; }
// Returns the slot's content without comparing sequence numbers, so an old number gives the
// function of a newer entry.
uint32_t fntrace_call_entry_func(uint64_t seq) { return s_fn_entry ? s_fn_entry[seq & (kCallRing - 1)].func : 0; }

// Two values are commands, not addresses: 0 disarms everything and 0xFFFFFFFF records every
// dispatch. A target already armed, or one beyond the 32nd, is dropped without notice;
// fntrace_arm_count shows whether it was taken.
void fntrace_arm(uint32_t target) {
    if (target == 0) {
        // Resetting the count is enough to disarm, because the readers stop at it; the old targets
        // stay in the array unseen.
        s_arm_count = 0;
        s_arm_record_all = 0;
    } else if (target == 0xFFFFFFFFu) {
        s_arm_record_all = 1;
    } else if (!armed(target) && s_arm_count < 32) {
        s_arm_targets[s_arm_count++] = target;
    }
    note_rest();
}

void fntrace_arm_clear(void) {
    s_arm_count = 0;
    s_arm_record_all = 0;
    std::memset(s_arm_targets, 0, sizeof s_arm_targets);
    note_rest();
}

uint32_t fntrace_arm_count(void) { return s_arm_count; }
// An index past the end gives 0, which cannot be mistaken for a target, since 0 is not stored as
// one.
uint32_t fntrace_arm_get(uint32_t i) { return i < s_arm_count ? s_arm_targets[i] : 0; }

// Adds the listed targets to those already armed. Tokens are split at blanks, commas and
// semicolons, so "0x80010000, 0x80020000" arms two. A null name or an unset variable changes
// nothing.
void fntrace_arm_from_env(const char* name) {
    const char* p = name ? vessik_env_record_text(name) : nullptr;
    if (!p) return;
    while (*p) {
        while (is_sep(*p)) ++p;
        if (!*p) break;
        const auto up = [](char c) { return char(std::toupper(static_cast<unsigned char>(c))); };
        // The tests run left to right and stop at the first mismatch, so a short token is not read
        // past its terminator. A separator or the end must follow, which keeps "ALLOC" from
        // counting as ALL.
        if (up(p[0]) == 'A' && up(p[1]) == 'L' && up(p[2]) == 'L' && (!p[3] || is_sep(p[3]))) {
            fntrace_arm(0xFFFFFFFFu);
            p += 3;
            continue;
        }
        char* end = nullptr;
        const bool minus = *p == '-';
        const unsigned long long v = std::strtoull(p, &end, 0);
        // The conversion is narrowed to 32 bits, so the special values work here as well: "-1"
        // becomes 0xFFFFFFFF and records everything, and "0" disarms what earlier tokens armed. A
        // token that does not begin with a digit or sign is skipped.
        if (end != p && (minus || std::isdigit(static_cast<unsigned char>(*p)) || *p == '+')) {
            fntrace_arm(uint32_t(v));
            p = end;
        }
        while (*p && !is_sep(*p)) ++p;  // a token without digits, or what follows the digits
    }
}

// Only the count is reset. The old records stay in memory, but the dump derives what is available
// from the count and does not reach them.
void fntrace_clear(void) { g_fntrace_seq = 0; }
void fntrace_reset_env_cache(void) {
    // Back to the unread state. note_rest must follow, because the variable is read only on the
    // longer path and the flag sends the next dispatch there.
    s_boot_all = -1;
    note_rest();
}

// Takes two numbers with a ':', ';', ',' or '-' between them, such as "0x80010000-0x80020000", and
// returns 1. On failure it returns 0 and leaves both outputs untouched. Text after the second
// number is ignored.
int fntrace_parse_filter(const char* text, uint32_t* lo, uint32_t* hi) {
    if (!text || !*text) return 0;
    char* end = nullptr;
    const char* p = text;
    // Requiring a digit refuses signs and leading space, which strtoull would accept.
    if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
    const unsigned long long a = std::strtoull(p, &end, 0);
    p = end;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != ':' && *p != ';' && *p != ',' && *p != '-') return 0;
    ++p;
    while (*p == ' ' || *p == '\t') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
    const unsigned long long b = std::strtoull(p, &end, 0);
    // An overflowing number comes back from strtoull as its largest value and so fails the 32-bit
    // limit. Equal bounds are refused too, as they would make an empty range.
    if (a > 0xFFFFFFFFull || b > 0xFFFFFFFFull || a >= b) return 0;
    *lo = uint32_t(a);
    *hi = uint32_t(b);
    return 1;
}

void fntrace_server_start(void) {
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    // Allocated once and kept on later starts, where only the counters and the filter return to
    // their defaults. calloc supplies zeroed slots the first time.
    if (!s_fn_entry) s_fn_entry = static_cast<FnEntryRecord*>(std::calloc(kCallRing, sizeof(FnEntryRecord)));
    if (!s_fn_exit) s_fn_exit = static_cast<FnExitRecord*>(std::calloc(kCallRing, sizeof(FnExitRecord)));
    s_fn_entry_seq = s_fn_exit_seq = 0;
    s_fn_stack_top = 0;
    s_fn_unmatched_returns = s_fn_stack_overflows = s_fn_tail_calls = 0;
    s_fn_direct_seen = s_fn_direct_no_cpu = s_fn_direct_filtered = 0;
    s_fn_trace_filter_lo = 0;
    s_fn_trace_filter_hi = 0xFFFFFFFFu;
    s_fn_trace_active = 0;
    uint32_t lo = 0, hi = 0;
    // The filter becomes active only if the configured text parses; otherwise it stays at the full
    // range and inactive.
    if (fntrace_parse_filter(vessik_env_record().debug.fn_filter.text, &lo, &hi)) {
        s_fn_trace_filter_lo = lo;
        s_fn_trace_filter_hi = hi;
        s_fn_trace_active = 1;
    }
}


}  // extern "C"

// =================================================================================================
// Commands
// =================================================================================================
void debug_cmd_fntrace_arm(int id, const char* line) {
    uint32_t target = 0;
    if (!dump_arg_hex(line, "target", &target)) return debug_server_send_error(id, "missing target");
    // Zero is handled apart because it disarms, so the reply has no target to report.
    if (target == 0) {
        fntrace_arm(0);
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
    }
    fntrace_arm(target);
    // The count comes from the list after the call. It does not grow for a duplicate, a full list
    // or 0xFFFFFFFF, which sets a flag instead of taking an entry.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"target\":\"0x%08X\",\"armed\":%u}", id, target, s_arm_count);
}

void debug_cmd_fntrace_arm_clear(int id, const char*) {
    fntrace_arm_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void debug_cmd_fntrace_armed(int id, const char*) {
    // Ample for the full list: 32 targets at 13 characters each make 416.
    DumpText t(2048);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"targets\":[", id, s_arm_count);
    for (uint32_t i = 0; i < s_arm_count; ++i) t.add("%s\"0x%08X\"", i ? "," : "", s_arm_targets[i]);
    t.add("]}");
    t.send();
}

void debug_cmd_fntrace_clear(int id, const char*) {
    fntrace_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void debug_cmd_fntrace_dump(int id, const char* line) {
    // The range is half-open, so with the default upper bound only a PC of 0xFFFFFFFF itself is
    // left out.
    uint32_t tlo = 0, thi = 0xFFFFFFFFu;
    dump_arg_hex(line, "target_lo", &tlo);
    dump_arg_hex(line, "target_hi", &thi);
    uint64_t qlo = 0, qhi = 0;
    const bool has_lo = dump_arg_number(line, "seq_lo", &qlo);
    const bool has_hi = dump_arg_number(line, "seq_hi", &qhi);
    const int count = dump_clamp(json_get_int(line, "count", 256), 1, int(kFnTraceCapacity));
    const uint64_t total = g_fntrace_seq;
    const uint64_t available = total < kFnTraceCapacity ? total : kFnTraceCapacity;
    const uint64_t oldest = total - available;
    // Stopping 256 bytes short of the 4 MiB buffer leaves room for one more record, at most 196
    // characters, and the closing text.
    constexpr size_t kBuf = 4u << 20, kStop = 0x3FFF00;
    DumpText t(kBuf);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    uint64_t seq_lo = 0, seq_hi = 0;
    // Either sequence bound selects a walk from old to new; without one the newest records come
    // first. In that second case the reply shows 0 for both sequence bounds.
    const bool forward = has_lo || has_hi;
    if (forward) {
        // An upper bound of 0 or beyond the total is replaced by the total, while a lower bound is
        // raised to the oldest record still held. A lower bound above the upper one is pulled down
        // to it and gives an empty list.
        seq_hi = (has_hi && qhi >= 1 && qhi <= total) ? qhi : total;
        seq_lo = has_lo ? qlo : 0;
        if (seq_lo < oldest) seq_lo = oldest;
        if (seq_lo > seq_hi) seq_lo = seq_hi;
    }
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"target_lo\":\"0x%08X\","
          "\"target_hi\":\"0x%08X\",\"armed\":%u,\"entries\":[",
          id, (unsigned long long)total, (unsigned long long)available, (unsigned long long)seq_lo,
          (unsigned long long)seq_hi, tlo, thi, s_arm_count);
    int emitted = 0;
    // Returns false to end the walk. A record outside the target range returns true without being
    // counted, so `count` limits the records sent and not the ones examined.
    auto visit = [&](uint64_t seq) {
        const FnTraceRecord& r = *fntrace_ring_at(seq);
        if (r.pc < tlo || r.pc >= thi) return true;
        if (t.size() > kStop) return false;
        t.add("%s{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
              "\"a3\":\"0x%08X\",\"s3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
              emitted ? "," : "", (unsigned long long)seq, r.pc, r.ra, r.a0, r.a1, r.a2, r.a3, r.s3, r.sp, r.frame);
        return ++emitted < count;
    };
    if (forward) {
        for (uint64_t s = seq_lo; s < seq_hi; ++s)
            if (!visit(s)) break;
    } else {
        for (uint64_t k = 0; k < available; ++k)
            if (!visit(total - 1 - k)) break;
    }
    t.add("],\"emitted\":%d}", emitted);
    t.send();
}

void debug_cmd_fn_filter(int id, const char* line) {
    uint32_t v = 0;
    // Either bound can be changed alone, the other keeping its value. Even a request with no
    // bounds switches the filter on.
    if (dump_arg_hex(line, "lo", &v)) s_fn_trace_filter_lo = v;
    if (dump_arg_hex(line, "hi", &v)) s_fn_trace_filter_hi = v;
    s_fn_trace_active = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"active\":%d}", id,
                          s_fn_trace_filter_lo, s_fn_trace_filter_hi, s_fn_trace_active);
}

void debug_cmd_fn_disable(int id, const char*) {
    // The bounds are kept, so a later fn_filter without arguments resumes with the same range.
    s_fn_trace_active = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0}", id);
}

void debug_cmd_fn_clear(int id, const char*) {
    // Counters and slots are cleared together, so no old sequence number is left for a reader to
    // match. The filter and its active flag are not touched.
    s_fn_entry_seq = s_fn_exit_seq = 0;
    s_fn_stack_top = 0;
    s_fn_unmatched_returns = s_fn_stack_overflows = s_fn_tail_calls = 0;
    s_fn_direct_seen = s_fn_direct_no_cpu = s_fn_direct_filtered = 0;
    if (s_fn_entry) std::memset(s_fn_entry, 0, kCallRing * sizeof(FnEntryRecord));
    if (s_fn_exit) std::memset(s_fn_exit, 0, kCallRing * sizeof(FnExitRecord));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void debug_cmd_fn_stats(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"entry_total\":%llu,\"exit_total\":%llu,\"stack_top\":%d,\"unmatched_returns\":%llu,"
        "\"stack_overflows\":%llu,\"tail_calls\":%llu,\"entry_capacity\":%llu,\"exit_capacity\":%llu,"
        "\"filter_lo\":\"0x%08X\",\"filter_hi\":\"0x%08X\",\"active\":%d,\"direct_seen\":%llu,\"direct_no_cpu\":%llu,"
        "\"direct_filtered\":%llu}",
        id, (unsigned long long)s_fn_entry_seq, (unsigned long long)s_fn_exit_seq, s_fn_stack_top,
        (unsigned long long)s_fn_unmatched_returns, (unsigned long long)s_fn_stack_overflows,
        (unsigned long long)s_fn_tail_calls, (unsigned long long)kCallRing, (unsigned long long)kCallRing,
        s_fn_trace_filter_lo, s_fn_trace_filter_hi, s_fn_trace_active, (unsigned long long)s_fn_direct_seen,
        (unsigned long long)s_fn_direct_no_cpu, (unsigned long long)s_fn_direct_filtered);
}

namespace {

// Sequence and address bounds are both half-open, and count limits the records printed.
struct FnWindow {
    uint64_t seq_lo, seq_hi;
    uint32_t addr_lo, addr_hi;
    int count;
};

FnWindow fn_dump_parse(const char* line, uint64_t total) {
    // The default span of 0x100000 records is wider than the 0x40000-slot ring; the clamp to the
    // oldest record below narrows it. For a total under 0x100000 the test avoids an unsigned wrap
    // and starts at 0.
    FnWindow w{total > 0x100000 ? total - 0x100000 : 0, total, 0, 0xFFFFFFFFu, 256};
    dump_arg_number(line, "seq_lo", &w.seq_lo);
    dump_arg_number(line, "seq_hi", &w.seq_hi);
    dump_arg_hex(line, "addr_lo", &w.addr_lo);
    dump_arg_hex(line, "addr_hi", &w.addr_hi);
    w.count = dump_clamp(json_get_int(line, "count", 256), 1, 2048);
    const uint64_t oldest = dump_oldest(total, kCallRing);
    if (w.seq_lo < oldest) w.seq_lo = oldest;
    // Only the outer limits are enforced. A lower bound above the upper one stays as it is, and
    // the dump loops then run zero times.
    if (w.seq_hi > total) w.seq_hi = total;
    return w;
}

}  // namespace

void debug_server_freeze_dump_fn_entry_json(DebugDumpSink sink, void* ctx, uint32_t cap) {
    const uint64_t total = s_fn_entry_seq, back = std::min<uint64_t>(cap, kCallRing);
    const auto element = [](char* buf, size_t size, const char* sep, uint64_t q) {
        const FnEntryRecord& r = s_fn_entry[q & (kCallRing - 1)];
        if (r.seq != q) return 0;  // overwritten since (or being written)
        return std::snprintf(buf, size,
                             "%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                             "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t1\":\"0x%08X\",\"frame\":%u}",
                             sep, (unsigned long long)r.seq, r.func, r.ra, r.a0, r.a1, r.a2, r.a3, r.t1, r.frame);
    };
    const uint64_t from = total > back ? total - back : 0;
    // With no ring allocated the start is passed as the end too, giving an empty span and nothing
    // for `element` to read.
    debug_server_freeze_dump_seq_json(sink, ctx, from, s_fn_entry ? total : from, element);
}

void debug_cmd_fn_entry_dump(int id, const char* line) {
    if (!s_fn_entry) return debug_server_send_error(id, "not initialized");
    const FnWindow w = fn_dump_parse(line, s_fn_entry_seq);
    // An entry needs at most about 300 characters, so 640 for each is generous. The loop stops 640
    // short of the end, which leaves space for a last entry and the closing text.
    const size_t cap = size_t(w.count) * 640 + 256;
    DumpText t(cap);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[", id,
          (unsigned long long)s_fn_entry_seq, (unsigned long long)dump_oldest(s_fn_entry_seq, kCallRing),
          (unsigned long long)w.seq_lo, (unsigned long long)w.seq_hi);
    int emitted = 0;
    for (uint64_t s = w.seq_lo; s < w.seq_hi && emitted < w.count && t.size() < cap - 640; ++s) {
        const FnEntryRecord& r = s_fn_entry[s & (kCallRing - 1)];
        // Filtered entries are passed over without counting, so the walk continues until enough
        // match or the window ends.
        if (r.func < w.addr_lo || r.func >= w.addr_hi) continue;
        t.add("%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
              "\"a3\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\","
              "\"depth\":%u,\"frame\":%u,\"exit_seq\":%llu}",
              emitted ? "," : "", (unsigned long long)r.seq, r.func, r.ra, r.a0, r.a1, r.a2, r.a3, r.t1, r.s0, r.s1,
              r.s2, r.s3, r.depth, r.frame, (unsigned long long)r.exit_seq);
        ++emitted;
    }
    t.add("],\"emitted\":%d}", emitted);
    t.send();
}

void debug_cmd_fn_entry_tail(int id, const char* line) {
    if (!s_fn_entry) return debug_server_send_error(id, "not initialized");
    const int count = dump_clamp(json_get_int(line, "count", 64), 1, 256);
    const uint64_t total = s_fn_entry_seq, oldest = dump_oldest(total, kCallRing);
    // Kept 512 bytes below the buffer's size: for 64 entries the buffer is 33024 and the limit
    // 32512, room for one more entry and the closing text.
    const size_t limit = size_t(count) * 512 - 256;
    DumpText t(size_t(count) * 512 + 256);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    uint64_t start = 0;
    // With a total no greater than count, at most 256, the ring has not wrapped and the walk
    // starts at 0. Otherwise it starts count records back, so 1000 entries and a count of 64 begin
    // at 936.
    if (uint64_t(count) < total) start = total - uint64_t(count) > oldest ? total - uint64_t(count) : oldest;
    int emitted = 0;
    for (uint64_t s = start; s < total && t.size() < limit; ++s) {
        const FnEntryRecord& r = s_fn_entry[s & (kCallRing - 1)];
        if (r.seq != s) continue;  // stale or empty slot
        t.add("%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
              "\"a3\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\","
              "\"frame\":%u}",
              emitted ? "," : "", (unsigned long long)r.seq, r.func, r.ra, r.a0, r.a1, r.a2, r.a3, r.t1, r.s0, r.s1,
              r.s2, r.s3, r.frame);
        ++emitted;
    }
    t.add("],\"emitted\":%d}", emitted);
    t.send();
}

void debug_cmd_fn_exit_dump(int id, const char* line) {
    if (!s_fn_exit) return debug_server_send_error(id, "not initialized");
    // Shares the window parser with the entry dump, but the sequence numbers here are those of the
    // exit ring, which counts on its own.
    const FnWindow w = fn_dump_parse(line, s_fn_exit_seq);
    const size_t cap = size_t(w.count) * 512 + 256;
    DumpText t(cap);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[", id,
          (unsigned long long)s_fn_exit_seq, (unsigned long long)dump_oldest(s_fn_exit_seq, kCallRing),
          (unsigned long long)w.seq_lo, (unsigned long long)w.seq_hi);
    int emitted = 0;
    for (uint64_t s = w.seq_lo; s < w.seq_hi && emitted < w.count && t.size() < cap - 512; ++s) {
        const FnExitRecord& r = s_fn_exit[s & (kCallRing - 1)];
        if (r.func < w.addr_lo || r.func >= w.addr_hi) continue;
        t.add("%s{\"seq\":%llu,\"entry_seq\":%llu,\"func\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"depth\":%u,"
              "\"frame\":%u}",
              emitted ? "," : "", (unsigned long long)r.seq, (unsigned long long)r.entry_seq, r.func, r.v0, r.v1,
              r.depth, r.frame);
        ++emitted;
    }
    t.add("],\"emitted\":%d}", emitted);
    t.send();
}

namespace {
// The dispatch hook handed to a loaded BIOS module, the hook's rest and the game-start detector,
// through the services record, in place before main runs.
[[maybe_unused]] const bool s_services_registered = [] {
    DebugServices s{};
    s.fntrace_record = fntrace_record;
    s.fntrace_record_rest = fntrace_record_rest;
    s.fntrace_maybe_mark_game_started = fntrace_maybe_mark_game_started;
    debug_services_register(&s);
    // The value itself is of no use; the constant exists so that its initialiser runs during
    // static initialisation.
    return true;
}();
}  // namespace
