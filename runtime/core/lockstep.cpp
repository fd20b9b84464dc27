// lockstep.cpp — the bus-access trace and the three checks built on it: the shadow switches, the
// block lockstep and the function lockstep, with their JSON reports.
//
// Replays run on a copy of the recorded starting context through the interpreter's one-instruction
// entry with the trace answering every bus access; the live pending-load record and the
// interpreter's refusal record are put back afterwards, so a replay leaves the guest as it was.
#include "runtime/core/lockstep.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/memory.h"

extern "C" {
// 0 idle, 1 recording bus accesses, 2 answering them from the trace.
int g_ls_mode = 0;
// Set while the interpreter replays a block or function; a shadow replay uses mode 2 without
// setting it.
int g_ls_replay_active = 0;
int g_ls_suppress_record = 0;
// Flags telling which reports are wanted, kept up to date by update_interest.
uint32_t g_ls_block_interest = 0;
}

namespace {

constexpr uint32_t kTraceMax = 65536;
// A divergence record keeps at most this many entries, taken from the start of the trace.
constexpr uint32_t kTraceCopy = 48;
constexpr int kBlockReplayMax = 512;
constexpr int kFuncReplayMax = 250000;

struct TraceEntry {
    uint8_t kind; // 0 read, 1 write
    uint8_t width;
    uint32_t address;
    uint32_t value;
};

// The one trace that the shadow, block and function checks share. Only one of them may record or
// replay at a time, which is why their entry points test each other's state.
TraceEntry s_trace[kTraceMax];
uint32_t s_count;
uint32_t s_replay_index;
bool s_overflow;
bool s_unreplayable;
bool s_replay_done; // a replay asked for more accesses than were recorded
uint64_t s_shadow_exceptions_at_begin; // g_ls_exception_entries when the shadow began recording
int s_shadow_owner; // 0 none, 1 recording, 2 replaying
uint32_t s_replay_pc;

// First bus mismatch of a replay: kind 1 read address, 2 write address, 3 write value; expected is
// the replaying side's address or value, actual the recorded one.
struct Mismatch {
    bool found;
    uint32_t kind, pc, address, expected, actual;
};
Mismatch s_mismatch;

// The first divergence of a check, kept for its report. Once `found` is set, that check starts no
// further recordings.
struct Divergence {
    bool found;
    uint32_t kind, frame, block, pc, address, expected, actual, reg;
    uint32_t div_idx;
    uint32_t trace_count;
    TraceEntry trace[kTraceCopy];
};

// State of the block check. `lo` and `hi` are frame numbers, both included, and `hi` of 0 turns
// the check off. `start` is the context at `leader`, from which the replay begins.
struct BlockCheck {
    uint32_t lo, hi;
    bool record_only;
    bool recording;
    uint32_t leader;
    CPUState start;
    Divergence div;
    uint64_t checked;
};
BlockCheck s_block;

// State of the function check. `active` spans a call from entry to exit, while `recording` begins
// at the first leader reported inside it, where `start` is taken. The `skipped_*` counters tell
// why calls were not compared.
struct FuncCheck {
    uint32_t lo, hi;
    bool record_only;
    bool active, recording;
    uint32_t entry_pc;
    uint32_t frame;
    uint64_t exceptions_at_enter;
    CPUState start;
    Divergence div;
    uint32_t trace_ops, replay_ops, steps;
    uint64_t segments, skipped_irq, skipped_overflow, skipped_unhandled, skipped_conflict, skipped_disabled;
};
FuncCheck s_func;

// Indexed by the kind numbers that block_kind returns, so the order of the names must follow those
// numbers.
constexpr const char* kBlockKinds[] = {"none",      "reg",        "hi",       "lo",
                                       "write-val", "read-addr",  "write-addr", "trace-exhausted",
                                       "compiled-extra-ops", "path-cap"};
// Indexed by the kinds that replay_function and func_kind pass on; these differ from the block
// numbers, so 5 is a write value here and a read address there.
constexpr const char* kFuncKinds[] = {"none",      "gpr",        "hi",        "lo",
                                      "pc",        "write-val",  "read-addr", "write-addr",
                                      "trace-exhausted", "trace-leftover", "path-cap", "unsupported"};

uint32_t frame_now() { return static_cast<uint32_t>(s_frame_count); }

void trace_clear() {
    s_count = 0;
    s_replay_index = 0;
    s_overflow = false;
    s_unreplayable = false;
    s_replay_done = false;
}

void append(uint8_t kind, uint32_t width, uint32_t address, uint32_t value) {
    // The trace is cut, not wrapped: access 65537 sets the flag, and a trace with that flag is not
    // replayed.
    if (s_count >= kTraceMax) {
        s_overflow = true;
        return;
    }
    s_trace[s_count++] = {kind, static_cast<uint8_t>(width), address, value};
}

void note_mismatch(uint32_t kind, uint32_t address, uint32_t expected, uint32_t actual) {
    // Only the first mismatch is kept, since later ones may merely follow from it.
    if (s_mismatch.found) return;
    s_mismatch = {true, kind, s_replay_pc, address, expected, actual};
}

// Where a guest PC lies in RAM, or a value at or beyond the RAM size when it does not.
uint32_t ram_offset(uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFF;
    // 0xBFC00000 keeps region bits and yields 0xFFFFFFFF, while 0x80010000 and 0x00010000 both
    // reduce to the same RAM offset.
    return (pc & 0x1F800000) ? 0xFFFFFFFFu : (phys & g_psx_ram_mask);
}

uint32_t fetch(uint32_t pc) {
    const uint32_t off = ram_offset(pc);
    if (off + 4 > g_psx_ram_size) return psx_peek_word_untraced(pc & ~3u);
    uint32_t w;
    std::memcpy(&w, g_psx_ram + off, 4);
    return w;
}

// The function check needs leader reports too, but only while a call is active, because its
// recording starts at a leader.
bool interest_wanted() { return s_block.hi != 0 || s_func.active; }

void update_interest() {
    if (interest_wanted()) {
        g_ls_block_interest |= kLsBlockInterestLeaders;
    } else {
        g_ls_block_interest &= ~kLsBlockInterestLeaders;
    }
    if (s_func.hi != 0) {
        g_ls_block_interest |= kLsBlockInterestFunctions;
    } else {
        g_ls_block_interest &= ~kLsBlockInterestFunctions;
    }
}

void start_recording() {
    trace_clear();
    g_ls_mode = 1;
}

void stop_recording() {
    // Ends a block or function recording and leaves one owned by the shadow running.
    if (g_ls_mode == 1 && s_shadow_owner == 0) g_ls_mode = 0;
}

// Runs `ctx` through the interpreter in replay mode from `pc`; `done` says when to stop after an
// instruction (given the next PC and whether it was a control transfer). Returns the steps taken
// and leaves the PC reached in *end_pc; *refused reports an unsupported instruction.
template <typename Done>
int replay(CPUState* ctx, uint32_t pc, int max_steps, Done done, uint32_t* end_pc, bool* refused) {
    DirtyRamRefusalState refusal{};
    dirty_ram_refusal_save(&refusal);
    DirtyRamLdDelaySnapshot live{};
    dirty_ram_ld_delay_save(&live);
    const DirtyRamLdDelaySnapshot none{};
    // The replay starts with no load in flight; the live record was saved just above and returns
    // at the end.
    dirty_ram_ld_delay_restore(&none);

    s_replay_index = 0;
    s_replay_done = false;
    s_mismatch = Mismatch{};
    // From here the bus hooks answer from the trace, so the replay neither reads live memory nor
    // writes to it through them.
    g_ls_mode = 2;
    g_ls_replay_active = 1;
    dirty_ram_clear_unsupported();

    int steps = 0;
    *refused = false;
    while (steps < max_steps) {
        s_replay_pc = pc;
        uint32_t seq = 0;
        // Cleared before each instruction, so a target found afterwards was set by this
        // instruction and not left by an earlier one.
        ctx->next_pc = 0;
        const int transfer = exec_one_fetched(ctx, pc, fetch(pc), &seq);
        ++steps;
        // Leaves before `pc` moves on, so *end_pc names the refused instruction.
        if (dirty_ram_unsupported_pending()) {
            *refused = true;
            break;
        }
        const uint32_t next = transfer ? ctx->next_pc : seq;
        pc = next;
        if (done(next, transfer != 0)) break;
    }
    // Must come before the live record is restored, because the flush completes the replay's own
    // pending load into `ctx`.
    dirty_ram_ld_delay_flush(ctx); // the replayed registers as they stand after the last load

    g_ls_replay_active = 0;
    // The mode goes to 0, not back to an earlier value, so callers stop their recording before
    // they replay.
    g_ls_mode = 0;
    dirty_ram_ld_delay_restore(&live);
    dirty_ram_refusal_restore(&refusal);
    *end_pc = pc;
    return steps;
}

void keep_trace(Divergence& d) {
    // The position where the replay ended. It runs on after a mismatch, so this can lie beyond the
    // mismatching access, and also beyond the entries copied below.
    d.div_idx = s_replay_index;
    d.trace_count = std::min(s_count, kTraceCopy);
    std::memcpy(d.trace, s_trace, d.trace_count * sizeof(TraceEntry));
}

// Kind of a bus mismatch in the block record (read address 5, write address 6, write value 4) and
// in the function record (6, 7, 5).
uint32_t block_kind(uint32_t bus_kind) { return bus_kind == 1 ? 5 : bus_kind == 2 ? 6 : 4; }
uint32_t func_kind(uint32_t bus_kind) { return bus_kind == 1 ? 6 : bus_kind == 2 ? 7 : 5; }

// The block recorded since the previous leader, replayed up to the new one.
void replay_block(uint32_t new_leader) {
    CPUState copy = s_block.start;
    // A leader given as 0x00012340 is replayed from 0x80012340; stop addresses are compared with
    // the segment bits removed, so either form matches.
    const uint32_t start = 0x80000000u | (s_block.leader & 0x1FFFFFFF);
    const uint32_t stop = new_leader & 0x1FFFFFFF;
    uint32_t end_pc = 0;
    bool refused = false;
    replay(&copy, start, kBlockReplayMax,
           [&](uint32_t next, bool transfer) { return transfer || (next & 0x1FFFFFFF) == stop; }, &end_pc,
           &refused);
    ++s_block.checked;
    // Only bus mismatches are turned into a block divergence; registers are not compared here.
    if (!s_mismatch.found) return;
    Divergence& d = s_block.div;
    d.found = true;
    d.kind = block_kind(s_mismatch.kind);
    d.frame = frame_now();
    d.block = s_block.leader;
    d.pc = s_mismatch.pc;
    d.address = s_mismatch.address;
    d.expected = s_mismatch.expected;
    d.actual = s_mismatch.actual;
    d.reg = 0;
    keep_trace(d);
}

void func_divergence(uint32_t kind, uint32_t pc, uint32_t address, uint32_t expected, uint32_t actual,
                     uint32_t reg) {
    Divergence& d = s_func.div;
    d.found = true;
    d.kind = kind;
    d.frame = s_func.frame;
    d.block = s_func.entry_pc;
    d.pc = pc;
    d.address = address;
    d.expected = expected;
    d.actual = actual;
    d.reg = reg;
    keep_trace(d);
}

// The recorded function, replayed from its entry context until it returns to the entry's r31.
void replay_function(const CPUState& final_ctx) {
    CPUState copy = s_func.start;
    // Taken from the starting context, as the replayed code may change r31 on the way.
    const uint32_t ret = copy.gpr[31] & 0x1FFFFFFF;
    uint32_t end_pc = 0;
    bool refused = false;
    const int steps = replay(&copy, s_func.entry_pc, kFuncReplayMax,
                             [&](uint32_t next, bool) { return next == 0 || (next & 0x1FFFFFFF) == ret; },
                             &end_pc, &refused);
    s_func.steps = static_cast<uint32_t>(steps);
    s_func.trace_ops = s_count;
    s_func.replay_ops = s_replay_index;
    ++s_func.segments;

    const bool returned = end_pc != 0 && (end_pc & 0x1FFFFFFF) == ret;
    // The order of these tests picks the cause to report. A refused instruction or a bus mismatch
    // makes later differences unavoidable, so registers are looked at only after the accesses
    // agree in full.
    if (refused) return func_divergence(11, s_replay_pc, 0, 0, 0, 0);
    if (s_mismatch.found) {
        return func_divergence(func_kind(s_mismatch.kind), s_mismatch.pc, s_mismatch.address, s_mismatch.expected,
                               s_mismatch.actual, 0);
    }
    if (s_replay_done) return func_divergence(8, s_replay_pc, 0, 0, 0, 0);
    if (!returned && steps >= kFuncReplayMax) return func_divergence(10, end_pc, 0, 0, 0, 0);
    // The recorded run made accesses that the replay did not. The record carries counts here:
    // expected is the number replayed, actual the number recorded.
    if (s_replay_index < s_count) return func_divergence(9, end_pc, 0, s_replay_index, s_count, 0);
    // r0 is left out; the lowest register that differs is the one reported.
    for (uint32_t r = 1; r < 32; ++r) {
        if (copy.gpr[r] != final_ctx.gpr[r]) return func_divergence(1, end_pc, 0, copy.gpr[r], final_ctx.gpr[r], r);
    }
    if (copy.hi != final_ctx.hi) return func_divergence(2, end_pc, 0, copy.hi, final_ctx.hi, 0);
    if (copy.lo != final_ctx.lo) return func_divergence(3, end_pc, 0, copy.lo, final_ctx.lo, 0);
    // Compiled code that returned normally leaves no next PC: it stands for the return address.
    const uint32_t compiled_pc = final_ctx.next_pc ? final_ctx.next_pc : final_ctx.gpr[31];
    // Compared last, so kind 4 means that accesses and registers agreed but one of the two sides
    // did not end at the return address.
    if (!returned || (compiled_pc & 0x1FFFFFFF) != ret) return func_divergence(4, end_pc, 0, end_pc, compiled_pc, 0);
}

// --- JSON ------------------------------------------------------------------------------------------

struct Out {
    char* buf;
    size_t size;
    size_t pos = 0;
    void put(const char* fmt, auto... args) {
        // Appending stops once only the terminator's byte is left.
        if (pos + 1 >= size) return;
        const int n = std::snprintf(buf + pos, size - pos, fmt, args...);
        // snprintf returns the full length even when it cuts the text. With size 10, pos 4 and a
        // 20-character piece, pos advances by 5 to 9, the terminator's place.
        if (n > 0) pos += std::min(static_cast<size_t>(n), size - pos - 1);
    }
    size_t left() const { return size - pos; }
};

template <size_t N> const char* kind_name(const char* const (&names)[N], uint32_t kind) {
    return kind < N ? names[kind] : "none";
}

// The members both divergence records share; `where` names the block leader or function entry.
void put_divergence(Out& o, const Divergence& d, const char* kind, const char* where) {
    o.put("{\"found\": %d, \"kind\": \"%s\", \"frame\": %u, \"%s\": \"0x%08X\", \"pc\": \"0x%08X\", "
          "\"addr\": \"0x%08X\", \"interp_expected\": \"0x%08X\", \"compiled_actual\": \"0x%08X\", \"reg\": %u",
          d.found ? 1 : 0, kind, d.frame, where, d.block, d.pc, d.address, d.expected, d.actual, d.reg);
}

void put_trace(Out& o, const Divergence& d) {
    o.put(", \"div_idx\": %u, \"trace\": [", d.div_idx);
    for (uint32_t i = 0; i < d.trace_count; ++i) {
        // An entry with a one-digit width takes at most 24 characters, so 48 bytes leave room for
        // it and for the closing brackets.
        if (o.left() < 48) break;
        const TraceEntry& e = d.trace[i];
        o.put("%s\"%c%u:%08X=%08X\"", i ? ", " : "", e.kind ? 'W' : 'R', e.width, e.address, e.value);
    }
    // Closes the array and also the object that put_divergence opened, so nothing may be added
    // after it.
    o.put("]}");
}

}  // namespace

extern "C" {

// --- Bus side --------------------------------------------------------------------------------------

uint32_t ls_read_hook(uint32_t address, uint32_t width, uint32_t value) {
    if (g_ls_mode == 1) {
        append(0, width, address, value);
        return value;
    }
    if (g_ls_mode != 2) return value;
    if (s_replay_index >= s_count) {
        // Running out of trace is flagged separately from a mismatch, and the replay continues on
        // zeros until its own stop condition.
        s_replay_done = true;
        return 0;
    }
    const TraceEntry& e = s_trace[s_replay_index];
    // A difference in kind or width also counts as an address mismatch, so the expected and actual
    // addresses reported may be equal. The index stays put, and the next access is tested against
    // the same entry.
    if (e.kind != 0 || e.width != width || e.address != address) {
        note_mismatch(1, address, address, e.address);
        return 0;
    }
    ++s_replay_index;
    return e.value;
}

void ls_write_hook(uint32_t address, uint32_t width, uint32_t value) {
    if (g_ls_mode == 1) {
        append(1, width, address, value);
        return;
    }
    if (g_ls_mode != 2) return;
    if (s_replay_index >= s_count) {
        s_replay_done = true;
        return;
    }
    const TraceEntry& e = s_trace[s_replay_index];
    if (e.kind != 1 || e.width != width || e.address != address) {
        note_mismatch(2, address, address, e.address);
        return;
    }
    ++s_replay_index;
    // The entry is consumed before its value is compared, so a wrong value leaves the replay
    // aligned with the trace.
    if (e.value != value) note_mismatch(3, address, value, e.value);
}

void ls_suppress_begin(void) { ++g_ls_suppress_record; }
void ls_suppress_end(void) {
    // An end without a matching begin is ignored, so the depth does not go below zero.
    if (g_ls_suppress_record > 0) --g_ls_suppress_record;
}
void ls_suppress_reset(void) { g_ls_suppress_record = 0; }

// --- Shadow ----------------------------------------------------------------------------------------

int ls_shadow_record_begin(void) {
    // An active function check blocks the shadow even before it records, because it will claim the
    // trace at its next leader.
    if (g_ls_mode != 0 || g_ls_replay_active || s_shadow_owner != 0 || s_block.recording || s_func.active) return 0;
    trace_clear();
    s_shadow_exceptions_at_begin = g_ls_exception_entries;
    s_shadow_owner = 1;
    g_ls_mode = 1;
    return 1;
}

int ls_shadow_record_end(uint32_t* count, int* saw_exception) {
    if (s_shadow_owner != 1) return 0;
    s_shadow_owner = 0;
    g_ls_mode = 0;
    if (count) *count = s_count;
    // Exceptions are only reported, and do not by themselves make the result 0; the caller decides
    // what they mean.
    if (saw_exception) *saw_exception = g_ls_exception_entries != s_shadow_exceptions_at_begin;
    return !s_overflow && !s_unreplayable;
}

void ls_shadow_record_unreplayable(void) {
    // Marks the trace being recorded; the mark lasts until the next recording clears it.
    if (g_ls_mode == 1) s_unreplayable = true;
}

// Replays whatever the shared trace holds, so it must follow the end of the shadow's recording
// before a block or function check records over it.
int ls_shadow_replay_begin(void) {
    if (s_overflow || s_unreplayable || g_ls_mode != 0 || s_shadow_owner != 0) return 0;
    s_replay_index = 0;
    s_replay_done = false;
    s_mismatch = Mismatch{};
    // Only the interpreter replay sets this, so a mismatch found in a shadow replay reports PC 0.
    s_replay_pc = 0;
    s_shadow_owner = 2;
    g_ls_mode = 2;
    return 1;
}

int ls_shadow_replay_end(uint32_t* index, uint32_t* kind, uint32_t* pc, uint32_t* address, uint32_t* expected,
                         uint32_t* actual) {
    if (s_shadow_owner != 2) return 0;
    s_shadow_owner = 0;
    g_ls_mode = 0;
    if (index) *index = s_replay_index;
    if (kind) *kind = s_mismatch.found ? s_mismatch.kind : 0;
    if (pc) *pc = s_mismatch.pc;
    if (address) *address = s_mismatch.address;
    if (expected) *expected = s_mismatch.expected;
    if (actual) *actual = s_mismatch.actual;
    // Success needs the whole trace consumed: with 10 entries recorded and 9 replayed the result
    // is 0, even without a mismatch.
    return !s_mismatch.found && !s_replay_done && s_replay_index == s_count;
}

void ls_shadow_abort(void) {
    // Without an owner nothing is changed, so a recording by the block or function check is left
    // alone.
    if (s_shadow_owner == 0) return;
    s_shadow_owner = 0;
    g_ls_mode = 0;
}

// --- Windows ---------------------------------------------------------------------------------------

uint32_t ls_set_window(uint32_t lo, uint32_t hi) {
    s_block.lo = lo;
    s_block.hi = hi;
    // Closing the window drops an open recording without replaying it.
    if (hi == 0 && s_block.recording) {
        s_block.recording = false;
        stop_recording();
    }
    update_interest();
    return g_ls_block_interest;
}

void ls_set_record_only(int flag) { s_block.record_only = flag != 0; }

// The window decides only which new calls are taken; a call already active runs on to its exit.
void ls_func_set_window(uint32_t lo, uint32_t hi) {
    s_func.lo = lo;
    s_func.hi = hi;
    update_interest();
}

void ls_func_set_record_only(int flag) { s_func.record_only = flag != 0; }

// --- Compiled-code reports -------------------------------------------------------------------------

CPUState* ls_at_leader(uint32_t leader_pc, CPUState* ctx) {
    if (!ctx) return ctx;
    // While a function is being checked, leaders serve only to start its recording, and the block
    // check stands still.
    if (s_func.active) {
        if (!s_func.recording && !s_func.div.found && g_ls_mode == 0) {
            s_func.start = *ctx;
            start_recording();
            s_func.recording = true;
        }
        return ctx;
    }
    if (s_block.hi == 0 || s_block.div.found || g_ls_replay_active || s_shadow_owner != 0) return ctx;
    const uint32_t frame = frame_now();
    if (frame < s_block.lo || frame > s_block.hi) {
        // Outside the frame window an open block is dropped, not compared.
        if (s_block.recording) {
            s_block.recording = false;
            stop_recording();
        }
        return ctx;
    }
    // A new leader ends the block begun at the previous one. The recording must stop first, since
    // the replay uses the same trace and its own mode.
    if (s_block.recording) {
        s_block.recording = false;
        stop_recording();
        if (s_block.record_only) {
            ++s_block.checked;
        } else {
            replay_block(leader_pc);
            if (s_block.div.found) return ctx;
        }
    }
    const uint32_t off = ram_offset(leader_pc);
    // Leaders in the first 64 KB, which the BIOS kernel reserves, or outside RAM start no
    // recording: 0x8000FFFC is passed over, 0x80010000 is taken.
    if (off <= 0xFFFF || off >= g_psx_ram_size) return ctx;
    s_block.start = *ctx;
    s_block.leader = leader_pc;
    start_recording();
    s_block.recording = true;
    return ctx;
}

void ls_func_enter(uint32_t pc, int flag) {
    if (s_func.hi == 0 || s_func.div.found || !flag) return;
    // Functions called from the one being checked arrive here too, so nested calls add to
    // `skipped_conflict`.
    if (s_func.active || g_ls_replay_active || s_shadow_owner != 0) {
        ++s_func.skipped_conflict;
        return;
    }
    if (psx_get_in_exception()) {
        ++s_func.skipped_irq;
        return;
    }
    const uint32_t frame = frame_now();
    if (frame < s_func.lo || frame > s_func.hi) {
        ++s_func.skipped_disabled;
        return;
    }
    const uint32_t off = ram_offset(pc);
    if (off < 0x10000 || off >= g_psx_ram_size) return;
    if (s_block.recording) { // the function check owns the trace while it runs
        s_block.recording = false;
        stop_recording();
    }
    s_func.active = true;
    s_func.recording = false;
    // Compared at exit, to notice an exception taken during the call.
    s_func.exceptions_at_enter = g_ls_exception_entries;
    s_func.entry_pc = pc;
    s_func.frame = frame;
    // `active` has just changed, and the leader reports that start the recording have to be asked
    // for.
    update_interest();
}

void ls_func_exit(uint32_t pc, CPUState* final_ctx, int) {
    if (!s_func.active) return;
    // The check ends here whatever the outcome below, so the next entry can start a new one.
    s_func.active = false;
    const bool recorded = s_func.recording;
    if (recorded) stop_recording();
    s_func.recording = false;
    update_interest();
    if (pc != s_func.entry_pc) {
        ++s_func.skipped_conflict;
        return;
    }
    // No leader started a recording during the call, or there is no final context to compare with.
    if (!recorded || !final_ctx) {
        ++s_func.skipped_unhandled;
        return;
    }
    // An exception during the call puts its handler's accesses into the trace, and a replay of the
    // function alone would not make them.
    if (g_ls_exception_entries != s_func.exceptions_at_enter) {
        ++s_func.skipped_irq;
        return;
    }
    if (s_overflow) {
        ++s_func.skipped_overflow;
        return;
    }
    if (s_func.record_only) {
        ++s_func.segments;
        return;
    }
    replay_function(*final_ctx);
}

void ls_func_enter_at(uint32_t pc, CPUState* ctx) {
    // The entry may be refused, or another call may already be active, so the state is tested
    // before the leader is reported.
    ls_func_enter(pc, 1);
    // The entry is the check's first leader: recording starts from the entry context.
    if (s_func.active && s_func.entry_pc == pc && !s_func.recording) ls_at_leader(pc, ctx);
}

void ls_func_return_at(uint32_t pc, CPUState* ctx) {
    // Only the checked call's own return ends the check: not a nested function's, nor a deeper
    // call of the same function (another stack pointer or return address).
    if (!s_func.active || s_func.entry_pc != pc) return;
    // If the call began with r29 at 0x801FFF00, a recursive return with r29 at 0x801FFED0 is
    // ignored. Before recording starts there is no saved context to compare with.
    if (s_func.recording && (ctx->gpr[29] != s_func.start.gpr[29] || ctx->gpr[31] != s_func.start.gpr[31])) return;
    ls_func_exit(pc, ctx, 1);
}

// --- JSON ------------------------------------------------------------------------------------------

int ls_get_diverge_json(char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    buf[0] = '\0';
    Out o{buf, size};
    put_divergence(o, s_block.div, kind_name(kBlockKinds, s_block.div.kind), "block");
    o.put(", \"blocks_checked\": %" PRIu64 ", \"window\": [%u, %u]", s_block.checked, s_block.lo, s_block.hi);
    put_trace(o, s_block.div);
    // The number of characters written, without the terminator; a small buffer gives cut text and
    // not an error.
    return static_cast<int>(o.pos);
}

int ls_get_func_json(char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    buf[0] = '\0';
    Out o{buf, size};
    put_divergence(o, s_func.div, kind_name(kFuncKinds, s_func.div.kind), "entry");
    o.put(", \"segments_checked\": %" PRIu64 ", \"skipped_irq\": %" PRIu64 ", \"skipped_overflow\": %" PRIu64
          ", \"skipped_unhandled\": %" PRIu64 ", \"skipped_conflict\": %" PRIu64 ", \"skipped_disabled\": %" PRIu64
          ", \"window\": [%u, %u], \"trace_ops\": %u, \"replay_ops\": %u, \"steps\": %u",
          s_func.segments, s_func.skipped_irq, s_func.skipped_overflow, s_func.skipped_unhandled,
          s_func.skipped_conflict, s_func.skipped_disabled, s_func.lo, s_func.hi, s_func.trace_ops, s_func.replay_ops,
          s_func.steps);
    put_trace(o, s_func.div);
    return static_cast<int>(o.pos);
}

}  // extern "C"
