// debug_server_traces.cpp — the store and MMIO hooks, the write-interest map, the write, boot,
// transition, all-store, MMIO and card trace rings, the watchpoints, the RAM read watch, the history
// set-up and the server's start-up arming, with the commands that read them (see
// debug_server_traces.h).
#include "runtime/debug/debug_server_traces.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "psx_cpu.h"
#include "runtime/config/env/env_record.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/lockstep.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/debug/debug_dump_text.h"
#include "runtime/debug/debug_server_commands.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/debug/fntrace.h"
#include "runtime/devices/pgxp_session.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/render_pass.h"
#include "runtime/platform/memory.h"

// The store hook's state (debug_store_hook.h) is defined in the core, whose store paths test it.
extern "C" {
// Frame from which the write and MMIO rings stop recording; 0 means no freeze. It has C linkage
// and sits outside the anonymous namespace so that other files can set it. The frozen rings keep
// their content and stay readable.
uint32_t g_capture_freeze_frame = 0;
}

// =================================================================================================
// State
// =================================================================================================
namespace {

constexpr uint32_t kScratchLo = 0x1F800000u, kScratchHi = 0x1F800400u;
// Drops the top three address bits, which select the cached and uncached views of the same memory
// on this CPU. 0x80097420 and 0xA0097420 both become 0x00097420, so ranges and addresses can be
// compared in one form.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
// One bit for each trace that works with address ranges. They are stored per page in the interest
// map and must stay distinct powers of two, because they are combined with OR and tested with AND.
constexpr uint8_t kBitTrans = 1, kBitBoot = 2, kBitWrite = 4;

// One store with the CPU registers at that moment. `pc` is the store that was noted last, or the
// instruction that started the transfer for DMA, while `cpu_pc` is the CPU's next instruction; the
// two can differ. `dma_ch` is 0xFF when no DMA was running.
struct WriteTraceEntry {
    uint64_t seq;
    uint32_t addr, old, nw, ra, func, pc, cpu_pc, sp;
    uint32_t v0, v1, a0, a1, a2, a3, t0, t1, s0, s1, s2, s3, s4, s5;
    uint32_t frame;
    uint8_t w, dma_ch;
};
// A smaller record for stores that really changed a value. Besides registers it keeps two words
// read from the guest stack, which help to identify the caller when the return address alone does
// not.
struct WriteTransEntry {
    uint64_t seq;
    uint32_t addr, old, nw, pc, func, ra, sp, s0, s1, s2, s3, stk20, stk40, frame;
    uint8_t w;
};
// One device register access, with the interrupt status and mask and two system registers as they
// stood at that moment. The write, read and GP1 rings share this layout.
struct MmioTraceEntry {
    uint64_t seq;
    uint32_t addr, val, func, pc, cpu_pc, ra, sp, a0, a1, a2, a3, sr, epc, i_stat, i_mask, frame;
    uint8_t w;
};

template <typename E, uint32_t N> using Ring = DebugRing<E, N>;
// Allocates the slots once and rewinds the counters on each call. An existing buffer keeps its old
// content, which stays unseen because the counters say the ring is empty. Returns false only when
// there is no buffer, which is how the set-up finds out that memory ran short.
template <typename E, uint32_t N> bool ring_alloc(Ring<E, N>& r) {
    if (!r.slots) r.slots = static_cast<E*>(std::calloc(N, sizeof(E)));
    r.head = 0;
    r.seq = 0;
    return r.slots != nullptr;
}
// Also wipes the slots, so no old entry remains in memory after a clear. Works on a ring that was
// not allocated: the counters are reset and nothing else is touched.
template <typename E, uint32_t N> void ring_reset(Ring<E, N>& r) {
    r.head = 0;
    r.seq = 0;
    if (r.slots) std::memset(r.slots, 0, sizeof(E) * N);
}

Ring<WriteTraceEntry, 262144> s_wtrace;
// A reference to the ring the inline store hook fills, so the dump and reset commands here act on
// the same slots and counters as the fast path.
Ring<DebugAllStoreEntry, 4194304>& s_wtrace_all = g_debug_all_stores;
Ring<WriteTransEntry, 1048576> s_wtrace_trans;
Ring<MmioTraceEntry, 262144> s_mmio_trace;
Ring<MmioTraceEntry, 262144> s_mmio_rtrace;
Ring<MmioTraceEntry, 524288> s_gp1_trace;

constexpr uint32_t kBootCapacity = 262144;
// A plain array and not a ring: it keeps the first stores and stops when full, while the rings
// keep the newest. `s_wtrace_boot_total` goes on counting, so total minus count tells how many
// were not stored.
WriteTraceEntry* s_wtrace_boot = nullptr;
uint32_t s_wtrace_boot_count = 0;
uint64_t s_wtrace_boot_total = 0;

// The tables are fixed and the set-up relies on their sizes: 22 built-in ranges go into these 64,
// and one built-in plus at most eight from the environment go into the boot table of 20 and the
// transition table of 24.
WriteTraceRange s_wtrace_ranges[64];
int s_wtrace_range_count = 0;
WriteTraceRange s_wtrace_boot_ranges[20];
int s_wtrace_boot_range_count = 0;
WriteTraceRange s_wtrace_trans_ranges[24];
int s_wtrace_trans_range_count = 0;
int s_wtrace_env_ranges = 0;
// Text of the reason why the environment's ranges were refused, empty when they were accepted or
// not given. The statistics commands return it, so a mistyped setting can be noticed through the
// server as well as on the console.
char s_wtrace_env_error[96] = "";
WriteTraceRange s_mmio_rtrace_ranges[8];
int s_mmio_rtrace_range_count = 0;

// One byte for each 4 KB page of the first 8 MB, 2048 in all, plus a last byte at index 2048 for
// the scratchpad. A store looks up one byte here instead of walking the range tables, so a page no
// trace covers costs almost nothing.
uint8_t (&s_debug_write_interest)[2049] = g_debug_write_interest;
// The bits of the traces that are active at all. It stands in for the page byte at addresses the
// map does not cover, where the exact range test then decides.
uint32_t s_debug_write_interest_enabled = 0;
// Set by whoever changes a range table. The map is not rebuilt at once but at the next lookup, so
// several changes in a row cost one rebuild. A change that leaves this flag at 0 would go
// unnoticed by the stores.
int& s_debug_write_interest_dirty = g_debug_write_interest_dirty;
int s_write_history_initialized = 0;

// `last` is the byte seen at the previous check. An event compares against it, so it must be
// refreshed whenever an event is queued.
struct Watchpoint {
    uint32_t addr;
    uint8_t last;
    int active;
};
Watchpoint s_watchpoints[8];
// Event lines waiting for the next request's reply.
constexpr int kEventLines = 256;
// A ring of finished text lines. Each slot takes 159 characters and the terminator; a longer line
// is cut there. The slot to write is computed from the head and the count, so no separate tail is
// kept.
char s_events[kEventLines][160];
uint32_t s_event_head = 0, s_event_count = 0;

// Half-open window for the RAM read watch. Equal bounds mean that the watch is off, which is the
// state at start.
uint32_t s_rwatch_lo = 0, s_rwatch_hi = 0;

constexpr WriteTraceRange kBuiltinWriteRanges[22] = {
    {0x79EB0, 0x79EC0}, {0x79DF0, 0x79E04}, {0xE044, 0xE054},     {0x66940, 0x66954},   {0x1B6810, 0x1B6830},
    {0x7514, 0x7518},   {0x7528, 0x7530},   {0x755A, 0x755C},     {0x7520, 0x7524},     {0x74A4, 0x74A8},
    {0x75C0, 0x75C8},   {0x74B8, 0x74C0},   {0x72F0, 0x72F4},     {0xB9D0, 0xB9F0},     {0x66BC0, 0x66BD0},
    {0x97420, 0x97430}, {0xB4E2C, 0xB4E40}, {0xB4E50, 0xB4E68},   {0xB4ECC, 0xB4ED4},   {0xE3880, 0xE3888},
    {0x13AF50, 0x13AF60}, {0x7260, 0x7270},
};
constexpr WriteTraceRange kBuiltinBootRange{0x97420, 0x97430};

// Ranges are half-open: with {0x97420, 0x97430} the address 0x9742F matches and 0x97430 does not.
// Only the start address of a store is tested, not its width. A range with lo equal to or above hi
// matches nothing.
bool in_ranges(const WriteTraceRange* r, int n, uint32_t a) {
    for (int i = 0; i < n; ++i)
        if (r[i].lo <= a && a < r[i].hi) return true;
    return false;
}

// Compares with "at or past" and not with "equal", so the freeze holds from that frame on.
// `record_transition` and `record_boot` do not ask this function, so a freeze does not stop those
// two traces.
bool frozen_now() { return g_capture_freeze_frame != 0 && s_frame_count >= g_capture_freeze_frame; }

constexpr uint64_t kFnvP = kDebugFnvPrime;

int s_fmv_quiet = 0;
const CPUState* s_trace_cpu = nullptr;  // debug_cpu_ptr, kept here for the store hook
// Decided at the first use and then kept, so the environment record is not consulted on each
// switch. The reset function puts it back to -1, and the next switch decides anew.
int s_fmv_env = -1;  // -1 undecided, 0 forbidden, 1 allowed

void sync_store_path() { debug_server_mmio_read_hook_sync(); }

// Fills everything but `seq`, which belongs to whoever reserved the slot. With no CPU attached the
// register fields are set to 0 explicitly, because a ring slot still holds the values of the entry
// it replaces.
void fill_write_entry(WriteTraceEntry& e, uint32_t addr, uint32_t old, uint32_t nw, uint8_t width) {
    const CPUState* c = debug_cpu_ptr();
    // During DMA the last store instruction has nothing to do with the memory write, so the
    // address of the instruction that started the transfer is recorded instead.
    const bool dma = g_dma_exec_depth > 0;
    e.addr = addr;
    e.old = old;
    e.nw = nw;
    e.func = g_debug_current_func_addr;
    e.pc = dma ? g_dma_initiator_pc : g_debug_last_store_pc;
    if (c) {
        // The indices follow the MIPS register convention: 31 is the return address, 29 the stack
        // pointer, 2-3 the results, 4-7 the arguments, 8-9 the first temporaries and 16-21 the
        // first saved registers.
        e.ra = c->gpr[31];
        e.cpu_pc = c->next_pc;
        e.sp = c->gpr[29];
        e.v0 = c->gpr[2], e.v1 = c->gpr[3], e.a0 = c->gpr[4], e.a1 = c->gpr[5], e.a2 = c->gpr[6], e.a3 = c->gpr[7];
        e.t0 = c->gpr[8], e.t1 = c->gpr[9];
        e.s0 = c->gpr[16], e.s1 = c->gpr[17], e.s2 = c->gpr[18], e.s3 = c->gpr[19], e.s4 = c->gpr[20], e.s5 = c->gpr[21];
    } else {
        e.ra = e.cpu_pc = e.sp = e.v0 = e.v1 = e.a0 = e.a1 = e.a2 = e.a3 = e.t0 = e.t1 = 0;
        e.s0 = e.s1 = e.s2 = e.s3 = e.s4 = e.s5 = 0;
    }
    e.frame = uint32_t(s_frame_count);
    e.w = width;
    e.dma_ch = dma ? uint8_t(g_dma_cur_ch) : 0xFF;
}

// The counterpart of `fill_write_entry` for device registers; it too leaves `seq` alone.
// Coprocessor registers 12 and 14 are the status register and the exception return address, which
// show whether the access came from an interrupt handler.
void fill_mmio_entry(MmioTraceEntry& e, uint32_t addr, uint32_t value, uint32_t width) {
    const CPUState* c = debug_cpu_ptr();
    e.addr = addr;
    e.val = value;
    e.func = g_debug_current_func_addr;
    e.pc = g_debug_last_store_pc;
    if (c) {
        e.cpu_pc = c->next_pc, e.ra = c->gpr[31], e.sp = c->gpr[29];
        e.a0 = c->gpr[4], e.a1 = c->gpr[5], e.a2 = c->gpr[6], e.a3 = c->gpr[7];
        e.sr = c->cop0[12], e.epc = c->cop0[14];
    } else {
        e.cpu_pc = e.ra = e.sp = e.a0 = e.a1 = e.a2 = e.a3 = e.sr = e.epc = 0;
    }
    e.i_stat = i_stat;
    e.i_mask = i_mask;
    e.frame = uint32_t(s_frame_count);
    e.w = uint8_t(width);
}

void record_transition(uint32_t addr, uint32_t old, uint32_t nw, uint8_t width) {
    // The cheap tests come first. Equal old and new values are dropped here as well, although the
    // main hook already clears the bit for them, so the function gives the right result whichever
    // path calls it.
    if (!s_wtrace_trans.slots || !s_wtrace_trans_range_count || old == nw) return;
    if (!in_ranges(s_wtrace_trans_ranges, s_wtrace_trans_range_count, addr)) return;
    const CPUState* c = debug_cpu_ptr();
    WriteTransEntry& e = s_wtrace_trans.next();
    e.addr = addr, e.old = old, e.nw = nw;
    e.pc = g_debug_last_store_pc;
    e.func = g_debug_current_func_addr;
    e.ra = c ? c->gpr[31] : 0;
    e.sp = c ? c->gpr[29] : 0;
    e.s0 = c ? c->gpr[16] : 0, e.s1 = c ? c->gpr[17] : 0, e.s2 = c ? c->gpr[18] : 0, e.s3 = c ? c->gpr[19] : 0;
    // The offsets are decimal: with sp at 0x801FFF00 the words at 0x801FFF14 and 0x801FFF28 are
    // read. A stack pointer of 0 means there is no usable frame, and 0 is stored.
    e.stk20 = c && e.sp ? trace_read_word(e.sp + 20) : 0;
    e.stk40 = c && e.sp ? trace_read_word(e.sp + 40) : 0;
    e.frame = uint32_t(s_frame_count);
    e.w = width;
}

void record_boot(uint32_t addr, uint32_t old, uint32_t nw, uint8_t width) {
    if (!s_wtrace_boot || !s_wtrace_boot_range_count) return;
    if (!in_ranges(s_wtrace_boot_ranges, s_wtrace_boot_range_count, addr)) return;
    // The number is taken before the capacity test, so each matching store counts even when the
    // array is full. The stored entries therefore carry the sequence numbers 0 up to count minus 1
    // without a gap.
    const uint64_t seq = s_wtrace_boot_total++;
    if (s_wtrace_boot_count >= kBootCapacity) return;  // full: counted only, never overwritten
    WriteTraceEntry& e = s_wtrace_boot[s_wtrace_boot_count++];
    e.seq = seq;
    fill_write_entry(e, addr, old, nw, width);
}

void queue_event(const char* line) {
    // With the queue full, the count is 256 and this index falls on the head, the oldest line.
    // That line is overwritten and the head moves on, while the count stays at 256.
    const uint32_t slot = (s_event_head + s_event_count) % kEventLines;
    std::snprintf(s_events[slot], sizeof s_events[slot], "%s", line);
    if (s_event_count < kEventLines) ++s_event_count;
    else s_event_head = (s_event_head + 1) % kEventLines;  // full: the oldest line gives way
}

// ---- access record ----
constexpr uint32_t kRecCapacity = 400000;
// One access of any kind in the order it happened. `kind` is an index into `kKindNames`, so the
// numbers passed by the hooks and the order of the names must stay in step: 1 is a scratchpad
// store, 2 a device write, 3 a device read and 4 a watched RAM read.
struct AccessEntry {
    uint8_t kind;
    uint32_t addr, value, pc, ra;
    uint64_t cycle;
};
AccessEntry* s_rec_buf = nullptr;
uint32_t s_rec_count = 0, s_rec_overflow = 0;
const char* const kKindNames[5] = {"ramw", "spw", "mmiow", "mmior", "ramr"};

// One element of the write traces, as their commands and the freeze dumps print them.
int wtrace_element(char* buf, size_t size, const char* sep, const WriteTraceEntry& e) {
    // Returns what `snprintf` returns: the full length, even if the buffer was too short. The
    // caller supplies the separator. The channel is turned into a signed byte first, so the 0xFF
    // of a plain CPU store prints as -1.
    return std::snprintf(buf, size,
                         "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"ra\":\"0x%08X\","
                         "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\","
                         "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
                         "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\","
                         "\"s3\":\"0x%08X\",\"s4\":\"0x%08X\",\"s5\":\"0x%08X\",\"frame\":%u,\"w\":%u,\"dma_ch\":%d}",
                         sep, (unsigned long long)e.seq, e.addr, e.old, e.nw, e.ra, e.func, e.pc, e.cpu_pc, e.sp, e.v0,
                         e.v1, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.s0, e.s1, e.s2, e.s3, e.s4, e.s5, e.frame, e.w,
                         int(int8_t(e.dma_ch)));
}
int wtrace_all_element(char* buf, size_t size, const char* sep, const DebugAllStoreEntry& e) {
    return std::snprintf(buf, size,
                         "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\","
                         "\"frame\":%u,\"w\":%u}",
                         sep, (unsigned long long)e.seq, e.addr, e.nw, e.pc, e.ra, e.frame, e.w);
}

// The newest min(recorded, capacity, cap) entries of a ring, oldest first, as one JSON array
// through the sink; each element is formatted into a stack buffer (no allocation, no lock).
template <typename E, uint32_t N>
void ring_tail_json(const Ring<E, N>& r, uint32_t cap, DebugDumpSink sink, void* ctx,
                    int (*element)(char*, size_t, const char*, const E&)) {
    sink(ctx, "[", 1);
    const E* slots = r.slots;
    const uint64_t total = r.seq;
    // The smallest of three limits. In a ring of 262144 slots with 300000 entries recorded and a
    // cap of 1000, n is 1000, the head stands at 37856 and the walk begins at slot 36856. An
    // unallocated ring gives n = 0 and an empty array.
    const uint32_t n = slots ? uint32_t(std::min<uint64_t>({total, uint64_t(N), uint64_t(cap)})) : 0;
    // Before the ring has wrapped, slot numbers equal sequence numbers and a subtraction is
    // enough. Afterwards the start is counted back from the head; N is added first so that the
    // unsigned value cannot drop below zero.
    const uint32_t first = total < N ? uint32_t(total - n) : uint32_t((uint64_t(r.head) + N - n) % N);
    char text[768];
    for (uint32_t i = 0; i < n; ++i) {
        const int len = element(text, sizeof text, i ? "," : "", slots[(first + i) % N]);
        // A length at or above the buffer size means the text was cut, so only the bytes that are
        // really there are passed on. A negative length, a formatting error, passes nothing.
        if (len > 0) sink(ctx, text, size_t(len) < sizeof text ? size_t(len) : sizeof text - 1);
    }
    sink(ctx, "]", 1);
}

}  // namespace

// =================================================================================================
// Hooks
// =================================================================================================
extern "C" {

// The full path for a store. The order is fixed by cost and meaning: filters, then fingerprint and
// access record, then the all-store ring, and last the range traces chosen by the interest bits.
// RAM leaves early, so what follows deals with the scratchpad and other addresses only.
void debug_server_trace_write_check(uint32_t addr, uint32_t old_value, uint32_t new_value, uint32_t width) {
    // Stores made during a render pass are left out of the traces and the fingerprint, since that
    // pass repeats guest work for drawing and would otherwise be counted as ordinary progress.
    if (g_psx_render_pass_active) return;
    const bool ram = addr < g_psx_ram_size;
    // One unsigned comparison tests both ends. 0x1F800010 gives 0x10, which is below 0x400; an
    // address below the window wraps to a huge number and fails.
    const bool scratch = addr - kScratchLo < kScratchHi - kScratchLo;
    // In quiet mode a store is only counted, and only while the fingerprint is kept. The count
    // still shows that memory was written, at the cost of not knowing where.
    if (s_fmv_quiet) {
        if (g_debug_fingerprint_on && (ram || scratch)) ++s_fp.qc;
        return;
    }
    // RAM stores, the card-trace windows among them, take the hook's inline RAM steps.
    if (ram) return debug_store_hook_ram(addr, old_value, new_value, width);
    if (scratch && g_debug_fingerprint_on) {
        // An FNV-style chain: each of address, value and store instruction is mixed in by XOR and
        // then multiplied by the prime. The order matters, so two runs agree only if they made the
        // same scratchpad stores in the same sequence from the same instructions.
        s_fp.sp = (((s_fp.sp ^ addr) * kFnvP ^ new_value) * kFnvP ^ g_debug_last_store_pc) * kFnvP;
        ++s_fp.sc;
    }
    if (scratch && debug_access_record_armed_now(s_frame_count)) [[unlikely]]
        debug_access_record_append(1, addr, new_value, g_debug_last_store_pc);
    // The frame number is cut to 32 bits, as in the other traces, which keeps the entry small.
    if (s_wtrace_all.slots) debug_all_stores_append(addr, new_value, g_debug_last_store_pc, uint32_t(s_frame_count), width);
    if (s_debug_write_interest_dirty) [[unlikely]]
        debug_server_write_interest_rebuild();
    // Not RAM: the scratchpad's byte, or the enabled word for every other address.
    uint32_t bits = scratch ? s_debug_write_interest[2048] : s_debug_write_interest_enabled;
    // A store that writes the value already there is no transition, so its bit is removed here.
    // The boot and write traces still see it.
    if (old_value == new_value) bits &= ~uint32_t(kBitTrans);
    if (bits) [[unlikely]]
        debug_server_trace_write_optional(addr, old_value, new_value, uint8_t(width), bits);
}

// Gives the interest byte for one address with the same three cases the hook uses: page,
// scratchpad, elsewhere. The map is brought up to date first, so the answer matches the range
// tables even right after a change.
uint8_t debug_server_write_interest_of(uint32_t addr) {
    if (s_debug_write_interest_dirty) [[unlikely]]
        debug_server_write_interest_rebuild();
    if (addr < 0x800000u) return s_debug_write_interest[addr >> 12];
    if (addr - kScratchLo < kScratchHi - kScratchLo) return s_debug_write_interest[2048];
    return uint8_t(s_debug_write_interest_enabled);
}

// A set bit only says that a range touches the same 4 KB page, so each trace tests its exact
// ranges again. The three are independent: one store can be recorded in all of them.
void debug_server_trace_write_optional(uint32_t addr, uint32_t old_value, uint32_t new_value, uint8_t width, uint32_t bits) {
    if (bits & kBitTrans) record_transition(addr, old_value, new_value, width);
    if (bits & kBitBoot) record_boot(addr, old_value, new_value, width);
    if (!(bits & kBitWrite) || !in_ranges(s_wtrace_ranges, s_wtrace_range_count, addr)) return;
    // The freeze test stands before the slot is reserved. Reserving first would advance the
    // counters and give up an old entry although recording had stopped.
    if (!s_wtrace.slots || frozen_now()) return;
    fill_write_entry(s_wtrace.next(), addr, old_value, new_value, width);
}

// Marks each page a range touches, even partly. An empty range is dropped first: with hi at 0 the
// subtraction below would wrap and mark the wrong pages.
void debug_server_write_interest_add(uint32_t lo, uint32_t hi, uint8_t bits) {
    if (lo >= hi) return;
    if (lo <= 0x7FFFFFu) {
        // The upper end is exclusive, hence the minus one: a range up to 0x98000 ends in page
        // 0x97, not 0x98. Clamping to 0x800000 keeps the last index at 2047, so the scratchpad's
        // byte is not hit by a long RAM range.
        const uint32_t last = ((hi < 0x800000u ? hi : 0x800000u) - 1) >> 12;
        for (uint32_t p = lo >> 12; p <= last; ++p) s_debug_write_interest[p] |= bits;
    }
    if (lo <= kScratchHi - 1 && hi > kScratchLo) s_debug_write_interest[2048] |= bits;
}

// Builds the map from nothing, because bits cannot be taken out one by one: two ranges may share a
// page, and removing one must not clear the other's mark.
void debug_server_write_interest_rebuild(void) {
    std::memset(s_debug_write_interest, 0, sizeof s_debug_write_interest);
    s_debug_write_interest_enabled = 0;
    const struct {
        bool active;
        const WriteTraceRange* r;
        int n;
        uint8_t bit;
    } traces[] = {
        {s_wtrace_trans.slots && s_wtrace_trans_range_count, s_wtrace_trans_ranges, s_wtrace_trans_range_count, kBitTrans},
        {s_wtrace_boot && s_wtrace_boot_range_count, s_wtrace_boot_ranges, s_wtrace_boot_range_count, kBitBoot},
        {s_wtrace.slots && s_wtrace_range_count, s_wtrace_ranges, s_wtrace_range_count, kBitWrite},
    };
    for (const auto& t : traces) {
        if (!t.active) continue;
        s_debug_write_interest_enabled |= t.bit;
        for (int i = 0; i < t.n; ++i) debug_server_write_interest_add(t.r[i].lo, t.r[i].hi, t.bit);
    }
    // Cleared last, after the whole map is in place.
    s_debug_write_interest_dirty = 0;
}

uint32_t trace_read_word(uint32_t addr) {
    const uint32_t a = addr & kPhysMask;
    // A word must lie completely in RAM or in the scratchpad, hence the minus 4 and the 0x3FC for
    // the last start address. Anything else gives 0 without a bus access, because reading a device
    // register here could change the device's state.
    if (a > g_psx_ram_size - 4 && a - kScratchLo > 0x3FC) return 0;
    // An unaligned scratchpad address is answered with 0 instead of being passed to the bus.
    if (a - kScratchLo <= 0x3FC && (a & 3)) return 0;
    // The two calls bracket the read, so that a look made by the debugger is not taken for one
    // made by the guest. They must stay paired, with no return between them.
    ls_suppress_begin();
    const uint32_t v = psx_read_word(addr);
    ls_suppress_end();
    return v;
}

// Records only while the access record is armed for the current frame; the window alone is not
// enough. The store instruction is unknown for a read, so 0 is passed for it.
void debug_server_trace_ram_read_watch(uint32_t addr, uint32_t value) {
    if (addr < s_rwatch_lo || addr >= s_rwatch_hi || !debug_access_record_armed_now(s_frame_count)) return;
    debug_access_record_append(4, addr, value, 0);
}

// Feeds up to four places from one device write: fingerprint, access record, write ring and GP1
// ring. The first two are independent of the freeze; the rings stop with it.
void debug_server_trace_mmio_write(uint32_t addr, uint32_t value, uint32_t width) {
    if (g_psx_render_pass_active) return;
    if (s_fmv_quiet) {
        if (g_debug_fingerprint_on) ++s_fp.qc;
        return;
    }
    if (g_debug_fingerprint_on) {
        s_fp.mmio = (((s_fp.mmio ^ addr) * kFnvP ^ value) * kFnvP ^ g_debug_last_store_pc) * kFnvP;
        ++s_fp.mc;
    }
    if (debug_access_record_armed_now(s_frame_count)) [[unlikely]]
        debug_access_record_append(2, addr, value, g_debug_last_store_pc);
    // With no write ring, or when frozen, the GP1 copy below is skipped too, since it is made from
    // this ring's entry.
    if (!s_mmio_trace.slots || frozen_now()) return;
    MmioTraceEntry& e = s_mmio_trace.next();
    fill_mmio_entry(e, addr, value, width);
    // 0x1F801814 is the GPU's GP1 control port on this console. Its writes also go to a larger
    // ring of their own, so that frequent accesses to other devices cannot push them out.
    if (addr == 0x1F801814u && s_gp1_trace.slots) {
        const uint64_t gp1_seq = s_gp1_trace.seq;
        MmioTraceEntry& g = s_gp1_trace.next();
        // Copying the whole entry would also bring along the sequence number of the other ring.
        // The GP1 ring's own number was saved before the slot was reserved and is put back here.
        g = e;
        g.seq = gp1_seq;
    }
}

// Unlike a write, a device read is not part of the fingerprint and is not counted in quiet mode.
// It goes into the access record without a range test and into the ring only when a range is hit.
void debug_server_trace_mmio_read(uint32_t addr, uint32_t value, uint32_t width) {
    if (g_psx_render_pass_active || s_fmv_quiet) return;
    if (debug_access_record_armed_now(s_frame_count)) [[unlikely]]
        debug_access_record_append(3, addr, value, g_debug_last_store_pc);
    if (!s_mmio_rtrace.slots || !s_mmio_rtrace_range_count || frozen_now()) return;
    const uint32_t a = addr & kPhysMask;
    bool hit = false;
    // Tests for overlap and not just for the start address. A 4-byte read at 0x1F801070 covers a
    // range that begins at 0x1F801072, since its end 0x1F801074 lies beyond that. The address is
    // masked for the test, while the entry keeps it as the guest used it.
    for (int i = 0; i < s_mmio_rtrace_range_count && !hit; ++i)
        hit = s_mmio_rtrace_ranges[i].lo < a + width && a < s_mmio_rtrace_ranges[i].hi;
    if (hit) fill_mmio_entry(s_mmio_rtrace.next(), addr, value, width);
}

// =================================================================================================
// Watchpoints and their events
// =================================================================================================
void debug_server_check_watchpoints(void) {
    if (s_fmv_quiet) return;
    for (Watchpoint& w : s_watchpoints) {
        if (!w.active) continue;
        const uint8_t now = psx_read_byte(w.addr);
        if (now == w.last) continue;
        char line[160];
        std::snprintf(line, sizeof line,
                      "{\"event\":\"watchpoint\",\"addr\":\"0x%08X\",\"old\":\"0x%02X\",\"new\":\"0x%02X\",\"frame\":%llu}",
                      w.addr, w.last, now, (unsigned long long)s_frame_count);
        queue_event(line);
        w.last = now;
    }
}

// Drops the waiting events together with the watchpoints, so no line about a removed watch can
// reach a later reply.
void debug_server_watchpoints_clear(void) {
    std::memset(s_watchpoints, 0, sizeof s_watchpoints);
    s_event_head = s_event_count = 0;
}

// An empty or reversed window turns the watch off. The flag lets the read path skip the hook
// altogether, so it has to be set together with the bounds.
void debug_server_set_read_watch(uint32_t lo, uint32_t hi) {
    s_rwatch_lo = lo;
    s_rwatch_hi = hi;
    g_ram_read_watch_active = lo < hi ? 1 : 0;
}

void debug_server_flush_events(void) {
    while (s_event_count) {
        // The line is removed only after it was sent. A failed send stops the loop with the head
        // unmoved, which keeps the order and loses nothing.
        if (!debug_server_send_line(s_events[s_event_head])) return;  // stays for the next reply
        s_event_head = (s_event_head + 1) % kEventLines;
        --s_event_count;
    }
}

// =================================================================================================
// FMV quiet
// =================================================================================================
int debug_server_set_fmv_quiet(int on) {
    if (s_fmv_env < 0) s_fmv_env = vessik_env_record().debug.debug_fmv_quiet.value_or(true) ? 1 : 0;
    s_fmv_quiet = on && s_fmv_env ? 1 : 0;
    // The store and read hooks carry their own on/off words that depend on this mode, so they must
    // be recomputed after each change.
    sync_store_path();
    return s_fmv_quiet;
}
int debug_server_fmv_quiet(void) { return s_fmv_quiet; }
void debug_server_fmv_quiet_reset_env(void) { s_fmv_env = -1; }

// =================================================================================================
// Access record
// =================================================================================================
void debug_access_record_append(uint8_t kind, uint32_t addr, uint32_t value, uint32_t pc) {
    // The buffer is allocated at the first recorded access and then kept, so a session that does
    // not use the record pays no memory for it.
    if (!s_rec_buf) s_rec_buf = static_cast<AccessEntry*>(std::calloc(kRecCapacity, sizeof(AccessEntry)));
    // Keeps the first 400000 accesses and counts the rest. A failed allocation is counted the same
    // way, so a dump with total 0 and a non-zero overflow points to missing memory.
    if (!s_rec_buf || s_rec_count >= kRecCapacity) {
        ++s_rec_overflow;
        return;
    }
    // Watched reads store 0 as the return address; for the other kinds the current one is fetched.
    // The cycle count gives each entry a time within the frame.
    s_rec_buf[s_rec_count++] = AccessEntry{kind, addr, value, pc, kind == 4 ? 0u : debug_guest_ra(), psx_get_cycle_count()};
}

// Forgets the previous record and selects a new frame. Each negative number becomes -1, the one
// value that means "not armed". The hook switch is updated because device reads are reported only
// when someone wants them.
void debug_access_record_arm(int64_t frame) {
    s_rec_count = 0;
    s_rec_overflow = 0;
    s_rec_frame = frame < 0 ? -1 : frame;
    debug_server_mmio_read_hook_sync();
}

// The single place where the hooks' switches are derived. It must run after each change of an
// input: quiet mode, the armed frame, the read ranges, the history set-up or the listening state.
// It holds no state of its own, so an extra call does no harm.
void debug_server_mmio_read_hook_sync(void) {
    int listening = 0;
    debug_server_get_status(&listening, nullptr, nullptr);
    // The fingerprint words are read only through the server, which starts with the session, so
    // they follow the stores exactly while it listens. The inline RAM stores report to the hook
    // only while it has per-store duties: all of them once the history is set up, only the "qc"
    // count while FMV quiet is on and the fingerprint is kept.
    g_debug_fingerprint_on = listening;
    // With quiet mode on and a server listening, stores are only counted; quiet without a server
    // turns the hook off. Without quiet mode the history decides alone, so the rings fill even
    // when nobody is connected.
    g_debug_store_hook_on = s_fmv_quiet ? (listening ? kStoreHookQuiet : kStoreHookOff)
                            : s_write_history_initialized ? kStoreHookAll
                                                          : kStoreHookOff;
    // The ring needs a listening server, a buffer and a range. The access record needs none of
    // these: an armed frame alone turns the read hook on. Quiet mode overrides both.
    const bool ring = listening && s_mmio_rtrace.slots && s_mmio_rtrace_range_count;
    g_debug_mmio_read_hook_on = !s_fmv_quiet && (ring || s_rec_frame >= 0);
}


// =================================================================================================
// Set-up
// =================================================================================================
int debug_server_history_initialized(void) { return s_write_history_initialized; }

// Covers the all-store ring, the device write ring and the frame history. The sizes are computed
// from entry size times capacity, so they follow when an entry changes. Rings that were not
// allocated are passed over.
void debug_server_history_commit(void) {
    if (s_wtrace_all.slots) platform_memory_commit(s_wtrace_all.slots, sizeof(DebugAllStoreEntry) * s_wtrace_all.kCapacity);
    if (s_mmio_trace.slots) platform_memory_commit(s_mmio_trace.slots, sizeof(MmioTraceEntry) * s_mmio_trace.kCapacity);
    debug_frame_history_commit();
}

void debug_server_traces_attach(const CPUState* cpu) {
    s_trace_cpu = cpu;
    // The store path can read the return address through a pointer without testing it. After a
    // detach with a null CPU the pointer leads to this constant 0 instead of into a CPU object
    // that may be gone.
    static const uint32_t s_no_ra = 0;  // register 31 while no CPU is attached
    g_debug_trace_ra = cpu ? &cpu->gpr[31] : &s_no_ra;
    if (cpu) debug_server_history_init();
}

// Runs once; later calls return at the guard, so attaching another CPU keeps the recorded history.
// The flag is set near the end because the hook switch must not go on before the buffers and
// ranges exist.
void debug_server_history_init(void) {
    if (s_write_history_initialized) return;
    bool ok = ring_alloc(s_wtrace);
    if (!s_wtrace_boot) s_wtrace_boot = static_cast<WriteTraceEntry*>(std::calloc(kBootCapacity, sizeof(WriteTraceEntry)));
    ok = ok && s_wtrace_boot;
    s_wtrace_boot_count = 0;
    s_wtrace_boot_total = 0;
    // The allocation stands on the left of `&&`, so it runs even if an earlier one failed. Written
    // the other way round, a failure would skip the remaining rings.
    ok = ring_alloc(s_wtrace_all) && ok;
    ok = ring_alloc(s_wtrace_trans) && ok;
    s_debug_write_interest_dirty = 1;

    std::memcpy(s_wtrace_ranges, kBuiltinWriteRanges, sizeof kBuiltinWriteRanges);
    // Must equal the number of entries copied in the line above; it is also the first free slot
    // for ranges armed later.
    s_wtrace_range_count = 22;
    s_wtrace_boot_ranges[0] = s_wtrace_trans_ranges[0] = kBuiltinBootRange;
    s_wtrace_boot_range_count = s_wtrace_trans_range_count = 1;

    s_wtrace_env_ranges = 0;
    s_wtrace_env_error[0] = '\0';
    if (const char* env = vessik_env_record().debug.wtrace_boot_ranges.value_or(nullptr)) {
        WriteTraceRange r[8];
        // Allows eight ranges at most. A negative result means the text was refused as a whole, so
        // a setting with one bad range arms none of them.
        const int n = debug_parse_boot_ranges(env, r, 8, s_wtrace_env_error, sizeof s_wtrace_env_error);
        if (n < 0) {
            std::printf("vessik: PSX_WTRACE_BOOT_RANGES refused (%s); no extra write-ring ranges armed\n", s_wtrace_env_error);
            std::fflush(stdout);
        } else {
            for (int i = 0; i < n; ++i) {
                // Each range goes into both tables. Together with the built-in one this makes nine
                // at most, which is within both arrays, so no bound is tested here.
                s_wtrace_boot_ranges[s_wtrace_boot_range_count++] = r[i];
                s_wtrace_trans_ranges[s_wtrace_trans_range_count++] = r[i];
            }
            s_wtrace_env_ranges = n;
            s_debug_write_interest_dirty = 1;
        }
    }

    ok = ring_alloc(s_mmio_trace) && ok;
    ok = ring_alloc(s_gp1_trace) && ok;
    ok = ring_alloc(s_mmio_rtrace) && ok;
    // Two device windows are watched for reads from the start; the clients' own ranges are added
    // behind them, which leaves six of the eight slots.
    s_mmio_rtrace_ranges[0] = WriteTraceRange{0x1F801800u, 0x1F801804u};
    s_mmio_rtrace_ranges[1] = WriteTraceRange{0x1F801070u, 0x1F801078u};
    s_mmio_rtrace_range_count = 2;
    // Checked once for the whole set-up. The process ends here rather than running on with a part
    // of the history, because an incomplete trace would look like a quiet program.
    if (!ok) {
        std::fprintf(stderr, "vessik: mandatory write/MMIO history allocation failed\n");
        std::abort();
    }
    pgxp_set_trace_sources(&g_debug_last_store_pc, reinterpret_cast<int32_t*>(&s_frame_count));
    s_write_history_initialized = 1;
    // Comes after the flag, since the switch is derived from it. In the other order the store hook
    // would stay off until the next change of some other setting.
    sync_store_path();
}

}  // extern "C"

// =================================================================================================
// Commands: watchpoints
// =================================================================================================
namespace {

const char* tf(bool b) { return b ? "true" : "false"; }

}  // namespace

// Takes the first free slot and reads the byte at once as the starting value, so the first event
// reports a change after this request and not the value found. The address is kept as given,
// without masking.
void debug_cmd_watch(int id, const char* line) {
    uint32_t addr = 0;
    if (!dump_arg_hex(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    for (int i = 0; i < 8; ++i) {
        if (s_watchpoints[i].active) continue;
        s_watchpoints[i] = Watchpoint{addr, psx_read_byte(addr), 1};
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, i, addr);
    }
    debug_server_send_error(id, "all watchpoint slots full (max 8)");
}

void debug_cmd_unwatch(int id, const char* line) {
    uint32_t addr = 0;
    if (!dump_arg_hex(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    for (Watchpoint& w : s_watchpoints) {
        // Removes one watch only. If the same address was watched twice, the second stays active
        // and needs another request.
        if (w.active && w.addr == addr) {
            w.active = 0;
            return debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
        }
    }
    debug_server_send_error(id, "watchpoint not found");
}

// =================================================================================================
// Commands: write trace
// =================================================================================================
namespace {

// Sends the error reply itself when an argument is missing, so a caller that gets false must
// return without answering. Both bounds are masked: 0x80097420 to 0x80097430 becomes 0x00097420 to
// 0x00097430, the form the range tests use.
bool lo_hi_args(int id, const char* line, uint32_t* lo, uint32_t* hi) {
    if (!dump_arg_hex(line, "lo", lo)) {
        debug_server_send_error(id, "missing lo");
        return false;
    }
    if (!dump_arg_hex(line, "hi", hi)) {
        debug_server_send_error(id, "missing hi");
        return false;
    }
    *lo &= kPhysMask;
    *hi &= kPhysMask;
    return true;
}

void send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

// The shared address window of the dumps: "addr_lo"/"addr_hi", masked when given.
void addr_window(const char* line, uint32_t* lo, uint32_t* hi) {
    *lo = 0;
    *hi = 0xFFFFFFFFu;
    // A bound is masked only when the client gave it. The default upper bound 0xFFFFFFFF must stay
    // above each physical address, otherwise the scans would lose entries at the top.
    if (dump_arg_hex(line, "addr_lo", lo)) *lo &= kPhysMask;
    if (dump_arg_hex(line, "addr_hi", hi)) *hi &= kPhysMask;
}

// `extra` is pasted in front of the closing brace, so it must be empty or start with a comma.
void ring_stats(int id, uint64_t total, uint64_t capacity, const char* extra) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%llu,\"oldest_seq\":%llu,\"newest_seq\":%llu%s}",
                          id, (unsigned long long)total, (unsigned long long)capacity,
                          (unsigned long long)dump_oldest(total, capacity), (unsigned long long)dump_newest(total), extra);
}

}  // namespace

// Ranges are appended without looking for duplicates or overlaps. A store in two ranges is still
// recorded once, because the range test stops at the first match.
void debug_cmd_wtrace_arm(int id, const char* line) {
    uint32_t lo = 0, hi = 0;
    if (!lo_hi_args(id, line, &lo, &hi)) return;
    if (s_wtrace_range_count >= 64) return debug_server_send_error(id, "max ranges reached (64)");
    const int slot = s_wtrace_range_count++;
    s_wtrace_ranges[slot] = WriteTraceRange{lo, hi};
    s_debug_write_interest_dirty = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot, lo, hi);
}

void debug_cmd_wtrace_disarm(int id, const char* line) {
    const int slot = json_get_int(line, "slot", -1);
    if (slot < 0 || slot >= s_wtrace_range_count) return debug_server_send_error(id, "invalid slot");
    // Closes the gap, so the slots behind it move down by one. With three ranges and slot 1
    // removed, one element is moved and the former slot 2 answers to 1; a client should ask for
    // the list again before removing another.
    std::memmove(&s_wtrace_ranges[slot], &s_wtrace_ranges[slot + 1], sizeof(WriteTraceRange) * size_t(s_wtrace_range_count - slot - 1));
    --s_wtrace_range_count;
    s_debug_write_interest_dirty = 1;
    send_ok(id);
}

void debug_cmd_wtrace_disarm_all(int id, const char*) {
    s_wtrace_range_count = 0;
    s_debug_write_interest_dirty = 1;
    send_ok(id);
}

void debug_cmd_wtrace_reset(int id, const char*) {
    ring_reset(s_wtrace);
    send_ok(id);
}

// Replaces the whole table, the built-in ranges included, with this one range. Equal bounds leave
// the table empty and so turn the trace off.
void debug_cmd_wtrace_range(int id, const char* line) {
    uint32_t lo = 0, hi = 0;
    if (!lo_hi_args(id, line, &lo, &hi)) return;
    s_wtrace_ranges[0] = WriteTraceRange{lo, hi};
    s_wtrace_range_count = lo == hi ? 0 : 1;
    s_debug_write_interest_dirty = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void debug_cmd_wtrace_ranges(int id, const char*) {
    // 64 ranges need about 3 KB: the listing is sized for the whole table.
    DumpText t(64 * 56 + 128);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, s_wtrace_range_count);
    for (int i = 0; i < s_wtrace_range_count; ++i)
        t.add("%s{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i ? "," : "", i, s_wtrace_ranges[i].lo, s_wtrace_ranges[i].hi);
    t.add("]}");
    t.send();
}

// Filters the ring by address, instruction and frame. Filtered entries do not count towards
// "count", so the scan goes on until enough matches were found or the ring is used up.
void debug_cmd_wtrace_dump(int id, const char* line) {
    if (!s_wtrace.slots) return debug_server_send_error(id, "trace not initialized");
    uint32_t alo, ahi;
    addr_window(line, &alo, &ahi);
    uint32_t pc_lo = 0, pc_hi = 0xFFFFFFFFu;
    const bool has_pl = dump_arg_hex(line, "pc_lo", &pc_lo), has_ph = dump_arg_hex(line, "pc_hi", &pc_hi);
    const bool pc_filter = has_pl || has_ph;
    // Giving one bound is enough to switch the filter on. The missing one falls back to the end of
    // the masked space: 0x20000000 is one above the highest value the mask can give.
    const uint32_t plo = has_pl ? pc_lo & kPhysMask : 0, phi = has_ph ? pc_hi & kPhysMask : 0x20000000u;
    const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
    const int count = dump_clamp(json_get_int(line, "count", 256), 1, 2048);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    // An entry takes fewer than 512 characters even at its widest, so the estimate holds for
    // `count` entries, with 256 bytes left for the head and the tail.
    const size_t limit = size_t(count) * 512;
    DumpText t(limit + 256);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    const uint32_t available = s_wtrace.available();
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\",\"entries\":[", id,
          (unsigned long long)s_wtrace.seq, available, pc_lo, pc_hi);
    unsigned emitted = 0;
    for (uint32_t i = 0; i < available && emitted < unsigned(count) && t.size() < limit; ++i) {
        const WriteTraceEntry& e = s_wtrace.visit(i, newest);
        if (e.addr < alo || e.addr >= ahi) continue;
        // An entry with no known store instruction is left out as soon as the filter is on, since
        // 0 would otherwise match a range that starts at 0.
        if (pc_filter && (e.pc == 0 || (e.pc & kPhysMask) < plo || (e.pc & kPhysMask) >= phi)) continue;
        if (frame_lo >= 0 && int32_t(e.frame) < frame_lo) continue;
        if (frame_hi >= 0 && int32_t(e.frame) > frame_hi) continue;
        char text[768];
        wtrace_element(text, sizeof text, emitted ? "," : "", e);
        t.add("%s", text);
        ++emitted;
    }
    t.add("],\"emitted\":%u}", emitted);
    t.send();
}

void debug_cmd_wtrace_stats(int id, const char*) {
    char extra[32];
    std::snprintf(extra, sizeof extra, ",\"ranges\":%d", s_wtrace_range_count);
    ring_stats(id, s_wtrace.seq, decltype(s_wtrace)::kCapacity, extra);
}

// =================================================================================================
// Commands: boot, transition and all-store traces, call focus
// =================================================================================================
void debug_cmd_wtrace_boot_dump(int id, const char* line) {
    if (!s_wtrace_boot) return debug_server_send_error(id, "boot trace not initialized");
    uint32_t alo, ahi;
    addr_window(line, &alo, &ahi);
    const int count = dump_clamp(json_get_int(line, "count", 256), 1, 1024);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const size_t limit = size_t(count) * 512;
    DumpText t(limit + 256);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"entries\":[", id, (unsigned long long)s_wtrace_boot_total,
          s_wtrace_boot_count);
    unsigned emitted = 0;
    for (uint32_t i = 0; i < s_wtrace_boot_count && emitted < unsigned(count) && t.size() < limit; ++i) {
        const WriteTraceEntry& e = s_wtrace_boot[newest ? s_wtrace_boot_count - 1 - i : i];
        if (e.addr < alo || e.addr >= ahi) continue;
        t.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"ra\":\"0x%08X\",\"func\":\"0x%08X\","
              "\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\","
              "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
              emitted ? "," : "", (unsigned long long)e.seq, e.addr, e.old, e.nw, e.ra, e.func, e.pc, e.cpu_pc, e.sp, e.v0,
              e.v1, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.frame, e.w);
        ++emitted;
    }
    t.add("],\"emitted\":%u}", emitted);
    t.send();
}

namespace {

// What the boot trace says about one address, gathered in a single pass: first and last store,
// extremes, and the first eight values it changed to. `transition_count` goes on past eight, so it
// can be larger than the list.
struct BootSummary {
    uint32_t addr;
    uint64_t writes, first_seq, last_seq;
    uint32_t first_new, last_new, first_pc, last_pc, first_ra, last_ra, first_func, last_func;
    uint32_t first_frame, last_frame, first_w, last_w, nonzero_writes, min_new, max_new, or_new;
    bool has_ff, has_ffff;
    uint64_t first_nonzero_seq;
    uint32_t first_nonzero_new, first_nonzero_pc, first_nonzero_frame, transition_count;
    uint32_t transitions[8];
};

}  // namespace

void debug_cmd_wtrace_boot_summary(int id, const char* line) {
    if (!s_wtrace_boot) return debug_server_send_error(id, "boot trace not initialized");
    uint32_t alo, ahi;
    addr_window(line, &alo, &ahi);
    const int max_addrs = dump_clamp(json_get_int(line, "max_addrs", 256), 1, 1024);
    // Zeroed memory matters: the write counters start at 0, the flags at false, and a
    // `nonzero_writes` of 0 marks that no non-zero value has been seen yet.
    BootSummary* recs = static_cast<BootSummary*>(std::calloc(size_t(max_addrs), sizeof(BootSummary)));
    if (!recs) return debug_server_send_error(id, "oom");
    int distinct = 0;
    bool overflow = false;
    for (uint32_t i = 0; i < s_wtrace_boot_count; ++i) {
        const WriteTraceEntry& e = s_wtrace_boot[i];
        if (e.addr < alo || e.addr >= ahi) continue;
        BootSummary* r = nullptr;
        // A linear search over the addresses found so far. The table holds 1024 at most, which
        // bounds the work for each stored entry.
        for (int k = 0; k < distinct && !r; ++k)
            if (recs[k].addr == e.addr) r = &recs[k];
        if (r) {
            // Only a value that differs from the previous one counts. The writes 0, 0, 5, 5, 7
            // give the list 0, 5, 7 and a count of 3, since the first value is entered as the
            // first transition.
            if (e.nw != r->last_new) {
                if (r->transition_count < 8) r->transitions[r->transition_count] = e.nw;
                ++r->transition_count;
            }
        } else if (distinct >= max_addrs) {
            // With the table full, a new address only sets the flag. The scan goes on, because
            // addresses already in the table still need their later writes counted.
            overflow = true;
            continue;
        } else {
            r = &recs[distinct++];
            r->addr = e.addr;
            r->first_seq = e.seq, r->first_new = e.nw, r->first_pc = e.pc, r->first_ra = e.ra;
            r->first_func = e.func, r->first_frame = e.frame, r->first_w = e.w;
            r->min_new = r->max_new = r->or_new = e.nw;
            r->transitions[0] = e.nw;
            r->transition_count = 1;
        }
        ++r->writes;
        r->last_seq = e.seq, r->last_new = e.nw, r->last_pc = e.pc, r->last_ra = e.ra;
        r->last_func = e.func, r->last_frame = e.frame, r->last_w = e.w;
        if (e.nw < r->min_new) r->min_new = e.nw;
        if (e.nw > r->max_new) r->max_new = e.nw;
        r->or_new |= e.nw;
        r->has_ff = r->has_ff || e.nw == 0xFF;
        r->has_ffff = r->has_ffff || e.nw == 0xFFFF;
        if (e.nw != 0) {
            // Relies on the increment that follows this block: the counter is still 0 exactly at
            // the first non-zero write.
            if (r->nonzero_writes == 0) {
                r->first_nonzero_seq = e.seq;
                r->first_nonzero_new = e.nw;
                r->first_nonzero_pc = e.pc;
                r->first_nonzero_frame = e.frame;
            }
            ++r->nonzero_writes;
        }
    }
    // A record at its widest with eight transitions takes about 820 bytes: the buffer allows 1,024
    // per record, and a record that would not fit whole is left out rather than cut.
    const size_t share = 1024, cap = size_t(distinct) * share + 512;
    DumpText t(cap);
    if (!t.ok()) {
        std::free(recs);
        return debug_server_send_error(id, "oom");
    }
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"distinct\":%d,\"overflow\":%s,\"entries\":[", id,
          (unsigned long long)s_wtrace_boot_total, s_wtrace_boot_count, distinct, tf(overflow));
    for (int k = 0; k < distinct; ++k) {
        const BootSummary& r = recs[k];
        char one[1024];
        // `n` runs along as the write position in the local buffer, and each further piece gets
        // the space that is left.
        int n = std::snprintf(
            one, sizeof one,
            "%s{\"addr\":\"0x%08X\",\"writes\":%llu,\"first_seq\":%llu,\"last_seq\":%llu,\"first_new\":\"0x%08X\",\"last_new\":"
            "\"0x%08X\",\"first_pc\":\"0x%08X\",\"last_pc\":\"0x%08X\",\"first_ra\":\"0x%08X\",\"last_ra\":\"0x%08X\","
            "\"first_func\":\"0x%08X\",\"last_func\":\"0x%08X\",\"first_frame\":%u,\"last_frame\":%u,\"first_w\":%u,\"last_w\":%u,"
            "\"nonzero_writes\":%u,\"min_new\":\"0x%08X\",\"max_new\":\"0x%08X\",\"or_new\":\"0x%08X\",\"has_ff\":%s,\"has_ffff\":%s",
            k ? "," : "", r.addr, (unsigned long long)r.writes, (unsigned long long)r.first_seq,
            (unsigned long long)r.last_seq, r.first_new, r.last_new, r.first_pc, r.last_pc, r.first_ra, r.last_ra,
            r.first_func, r.last_func, r.first_frame, r.last_frame, r.first_w, r.last_w, r.nonzero_writes, r.min_new,
            r.max_new, r.or_new, tf(r.has_ff), tf(r.has_ffff));
        if (r.nonzero_writes)
            n += std::snprintf(one + n, sizeof one - size_t(n),
                               ",\"first_nonzero_seq\":%llu,\"first_nonzero_new\":\"0x%08X\",\"first_nonzero_pc\":\"0x%08X\","
                               "\"first_nonzero_frame\":%u",
                               (unsigned long long)r.first_nonzero_seq, r.first_nonzero_new, r.first_nonzero_pc,
                               r.first_nonzero_frame);
        n += std::snprintf(one + n, sizeof one - size_t(n), ",\"transitions\":[");
        const uint32_t held = r.transition_count < 8 ? r.transition_count : 8;
        for (uint32_t j = 0; j < held; ++j) n += std::snprintf(one + n, sizeof one - size_t(n), "%s\"0x%08X\"", j ? "," : "", r.transitions[j]);
        std::snprintf(one + n, sizeof one - size_t(n), "],\"transition_count\":%u}", r.transition_count);
        // A record that does not fit ends the listing, and the closing brackets are still added,
        // so the reply stays valid JSON. "distinct" then exceeds the number of entries shown.
        if (!t.add("%s", one)) break;
    }
    t.add("]}");
    std::free(recs);
    t.send();
}

void debug_cmd_wtrace_boot_stats(int id, const char*) {
    char err[200];
    json_escape_string(err, sizeof err, s_wtrace_env_error);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"capacity\":%u,\"newest_seq\":%llu,\"ranges\":%d,"
                          "\"full\":%s,\"env_ranges\":%d,\"env_error\":\"%s\"}",
                          id, (unsigned long long)s_wtrace_boot_total, s_wtrace_boot_count, kBootCapacity,
                          (unsigned long long)dump_newest(s_wtrace_boot_total), s_wtrace_boot_range_count,
                          tf(s_wtrace_boot_count >= kBootCapacity), s_wtrace_env_ranges, err);
}

// Emptying the array also lets it record again, since it stops for good once it is full. The
// ranges stay armed.
void debug_cmd_wtrace_boot_reset(int id, const char*) {
    s_wtrace_boot_total = 0;
    s_wtrace_boot_count = 0;
    if (s_wtrace_boot) std::memset(s_wtrace_boot, 0, sizeof(WriteTraceEntry) * kBootCapacity);
    send_ok(id);
}

void debug_cmd_wtrace_all_dump(int id, const char* line) {
    if (!s_wtrace_all.slots) return debug_server_send_error(id, "wtrace_all not initialized");
    uint32_t alo, ahi;
    addr_window(line, &alo, &ahi);
    const int count = dump_clamp(json_get_int(line, "count", 256), 1, 2048);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const size_t limit = size_t(count) * 200;
    // An all-store entry carries seven short fields and takes about 130 characters at its widest,
    // so 200 for each is enough.
    DumpText t(limit + 256);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    const uint32_t available = s_wtrace_all.available();
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id, (unsigned long long)s_wtrace_all.seq, available);
    unsigned emitted = 0;
    for (uint32_t i = 0; i < available && emitted < unsigned(count) && t.size() < limit; ++i) {
        const DebugAllStoreEntry& e = s_wtrace_all.visit(i, newest);
        if (e.addr < alo || e.addr >= ahi) continue;
        char text[256];
        wtrace_all_element(text, sizeof text, emitted ? "," : "", e);
        t.add("%s", text);
        ++emitted;
    }
    t.add("],\"emitted\":%u}", emitted);
    t.send();
}

void debug_cmd_wtrace_all_stats(int id, const char*) { ring_stats(id, s_wtrace_all.seq, g_debug_all_stores.kCapacity, ""); }

void debug_cmd_wtrace_all_reset(int id, const char*) {
    ring_reset(s_wtrace_all);
    send_ok(id);
}

void debug_cmd_wtrace_trans_dump(int id, const char* line) {
    if (!s_wtrace_trans.slots) return debug_server_send_error(id, "wtrace_trans not initialized");
    uint32_t alo, ahi;
    addr_window(line, &alo, &ahi);
    constexpr uint64_t cap = decltype(s_wtrace_trans)::kCapacity;
    const uint64_t total = s_wtrace_trans.seq, available = total < cap ? total : cap, oldest = total - available;
    uint64_t seq_lo = oldest;
    // A start below the oldest held entry is moved up to it, one beyond the end is moved down to
    // the total, which gives an empty list. It sets where the oldest-first walk begins; the
    // newest-first walk begins at the total.
    if (dump_arg_number(line, "seq_lo", &seq_lo)) seq_lo = seq_lo < oldest ? oldest : (seq_lo > total ? total : seq_lo);
    const int count = dump_clamp(json_get_int(line, "count", 256), 1, 2048);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const size_t limit = size_t(count) * 448 - 192;
    DumpText t(size_t(count) * 448 + 256);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (unsigned long long)total,
          (unsigned long long)available);
    int emitted = 0;
    auto visit = [&](uint64_t seq) {
        // The slot follows from the sequence number alone. This holds because the ring's head and
        // its counter start at 0 together, both at allocation and at reset.
        const WriteTransEntry& e = s_wtrace_trans.slots[seq % cap];
        if (e.addr < alo || e.addr >= ahi) return;
        t.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
              "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\","
              "\"stk20\":\"0x%08X\",\"stk40\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
              emitted ? "," : "", (unsigned long long)e.seq, e.addr, e.old, e.nw, e.pc, e.func, e.ra, e.sp, e.s0, e.s1,
              e.s2, e.s3, e.stk20, e.stk40, e.frame, e.w);
        ++emitted;
    };
    if (!newest) {
        for (uint64_t s = seq_lo; s < total && emitted < count && t.size() < limit; ++s) visit(s);
    } else {
        // The loop variable stays one above the entry it visits, so the unsigned counter is not
        // stepped below zero when the oldest entry is number 0.
        for (uint64_t s = total; s > oldest && emitted < count && t.size() < limit; --s) visit(s - 1);
    }
    t.add("],\"emitted\":%d}", emitted);
    t.send();
}

void debug_cmd_wtrace_trans_stats(int id, const char*) {
    char err[200], extra[320];
    json_escape_string(err, sizeof err, s_wtrace_env_error);
    std::snprintf(extra, sizeof extra, ",\"ranges\":%d,\"env_ranges\":%d,\"env_error\":\"%s\"", s_wtrace_trans_range_count,
                  s_wtrace_env_ranges, err);
    ring_stats(id, s_wtrace_trans.seq, decltype(s_wtrace_trans)::kCapacity, extra);
}

void debug_cmd_wtrace_trans_reset(int id, const char*) {
    ring_reset(s_wtrace_trans);
    send_ok(id);
}

// =================================================================================================
// Commands: MMIO traces
// =================================================================================================
void debug_cmd_rtrace_arm(int id, const char* line) {
    // The full table is reported before the arguments are looked at. After adding, the hook switch
    // is recomputed, since the first range may be what turns device read reporting on.
    uint32_t lo = 0, hi = 0;
    if (s_mmio_rtrace_range_count >= 8) return debug_server_send_error(id, "max ranges reached");
    if (!lo_hi_args(id, line, &lo, &hi)) return;
    const int slot = s_mmio_rtrace_range_count++;
    s_mmio_rtrace_ranges[slot] = WriteTraceRange{lo, hi};
    debug_server_mmio_read_hook_sync();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot, lo, hi);
}

void debug_cmd_rtrace_ranges(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, s_mmio_rtrace_range_count);
    for (int i = 0; i < s_mmio_rtrace_range_count; ++i) {
        if (i) debug_server_send_line(",");
        debug_server_send_fmt("{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i, s_mmio_rtrace_ranges[i].lo,
                              s_mmio_rtrace_ranges[i].hi);
    }
    debug_server_send_line("]}");
}

void debug_cmd_rtrace_stats(int id, const char*) {
    char extra[32];
    std::snprintf(extra, sizeof extra, ",\"ranges\":%d", s_mmio_rtrace_range_count);
    ring_stats(id, s_mmio_rtrace.seq, decltype(s_mmio_rtrace)::kCapacity, extra);
}

namespace {

// One dump for the device rings. Its "addr" is compared exactly and unmasked with the recorded
// address, so it has to be written in the form the guest used. Frame bounds are inclusive, and a
// negative one means no bound.
template <typename R> void mmio_dump(int id, const char* line, const R& ring, const char* missing) {
    if (!ring.slots) return debug_server_send_error(id, missing);
    uint32_t only = 0;
    const bool has_addr = dump_arg_hex(line, "addr", &only);
    const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
    const int count = dump_clamp(json_get_int(line, "count", 65536), 1, 262144);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    size_t cap = size_t(count) * 512 + 256;
    // The largest count, 262144, would ask for 134217984 bytes, which is 256 above this limit. The
    // text limit below is taken from the capped size, so the closing part still fits.
    if (cap > 134217728u) cap = 134217728u;
    DumpText t(cap);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    const size_t limit = cap - 256;
    const uint32_t available = ring.available();
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id, (unsigned long long)ring.seq, available);
    unsigned emitted = 0;
    for (uint32_t i = 0; i < available && emitted < unsigned(count) && t.size() < limit; ++i) {
        const MmioTraceEntry& e = ring.visit(i, newest);
        if (has_addr && e.addr != only) continue;
        if (frame_lo >= 0 && int32_t(e.frame) < frame_lo) continue;
        if (frame_hi >= 0 && int32_t(e.frame) > frame_hi) continue;
        t.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
              "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
              "\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
              emitted ? "," : "", (unsigned long long)e.seq, e.addr, e.val, e.func, e.pc, e.cpu_pc, e.ra, e.sp, e.a0, e.a1,
              e.a2, e.a3, e.sr, e.epc, e.i_stat, e.i_mask, e.frame, e.w);
        ++emitted;
    }
    t.add("],\"emitted\":%u}", emitted);
    t.send();
}

}  // namespace

void debug_cmd_rtrace_dump(int id, const char* line) { mmio_dump(id, line, s_mmio_rtrace, "rtrace not initialized"); }
void debug_cmd_mmio_dump(int id, const char* line) { mmio_dump(id, line, s_mmio_trace, "mmio trace not initialized"); }

void debug_cmd_rtrace_clear(int id, const char*) {
    ring_reset(s_mmio_rtrace);
    send_ok(id);
}

// Clears the write ring only; the GP1 ring filled from it keeps its entries.
void debug_cmd_mmio_clear(int id, const char*) {
    ring_reset(s_mmio_trace);
    send_ok(id);
}

// =================================================================================================
// Commands: access record
// =================================================================================================
void debug_cmd_record_frame(int id, const char* line) {
    // A request without "frame" gives -1 and so disarms the record; it also empties what was
    // recorded, so a dump has to be fetched before.
    debug_access_record_arm(json_get_int(line, "frame", -1));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed_frame\":%lld,\"cur_frame\":%llu}", id, (long long)s_rec_frame,
                          (unsigned long long)s_frame_count);
}

void debug_cmd_record_frame_dump(int id, const char* line) {
    int offset = json_get_int(line, "offset", 0);
    offset = offset < 0 ? 0 : offset;
    int count = json_get_int(line, "count", 1500);
    count = count <= 0 ? 1 : (count > 4000 ? 4000 : count);
    const int kind = json_get_int(line, "kind", -1);
    const bool by_kind = kind >= 0 && kind <= 4;
    DumpText t(size_t(count) * 160 + 256);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"overflow\":%u,\"offset\":%d,\"entries\":[", id,
          (long long)s_rec_frame, s_rec_count, s_rec_overflow, offset);
    int emitted = 0;
    // "offset" is an index into the whole record, before the kind filter. To continue a filtered
    // dump, a client passes the last "i" it got plus one, not the number of entries received.
    for (uint32_t i = uint32_t(offset); s_rec_buf && i < s_rec_count && emitted < count; ++i) {
        const AccessEntry& e = s_rec_buf[i];
        if (by_kind && e.kind != kind) continue;
        t.add("%s{\"i\":%u,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"cyc\":%llu}",
              emitted ? "," : "", i, e.kind < 5 ? kKindNames[e.kind] : "?", e.addr, e.value, e.pc, e.ra,
              (unsigned long long)e.cycle);
        ++emitted;
    }
    t.add("]}\n");
    t.send();
}

void debug_cmd_record_reads_dump(int id, const char* line) {
    int offset = json_get_int(line, "offset", 0);
    offset = offset < 0 ? 0 : offset;
    int count = json_get_int(line, "count", 1500);
    count = count <= 0 ? 1 : (count > 4000 ? 4000 : count);
    DumpText t(size_t(count) * 112 + 256);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"offset\":%d,\"entries\":[", id, (long long)s_rec_frame,
          s_rec_count, offset);
    int skipped = 0, emitted = 0;
    for (uint32_t i = 0; s_rec_buf && i < s_rec_count && emitted < count; ++i) {
        const AccessEntry& e = s_rec_buf[i];
        if (e.kind != 3) continue;
        // Here "offset" counts device reads only, unlike in the general dump. With the kinds 3, 2,
        // 3, 3 and an offset of 1, the first entry shown has "i" equal to 2.
        if (skipped < offset) {
            ++skipped;
            continue;
        }
        t.add("%s{\"i\":%u,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\"}", emitted ? "," : "", i, e.addr, e.value, e.pc);
        ++emitted;
    }
    t.add("]}\n");
    t.send();
}


// =================================================================================================
// Call focus: snapshot entries of a sequence number and 50 named words. Nothing in this program
// records into the ring; a producer writes an entry's seq and advances the total.
// =================================================================================================
namespace {

constexpr uint32_t kCallFocus = 1048576;
struct CallFocusEntry {
    uint64_t seq;
    uint32_t w[50];
};
CallFocusEntry* s_call_focus = nullptr;
uint64_t s_call_focus_seq = 0;

}  // namespace

// The buffer is kept once it exists. If the allocation fails the pointer stays null, which the
// dump command answers with an error and the reset tolerates.
void debug_call_focus_start(void) {
    if (!s_call_focus) s_call_focus = static_cast<CallFocusEntry*>(std::calloc(kCallFocus, sizeof(CallFocusEntry)));
    s_call_focus_seq = 0;
}

void debug_cmd_call_focus_stats(int id, const char*) { ring_stats(id, s_call_focus_seq, kCallFocus, ""); }

void debug_cmd_call_focus_reset(int id, const char*) {
    s_call_focus_seq = 0;
    if (s_call_focus) std::memset(s_call_focus, 0, sizeof(CallFocusEntry) * kCallFocus);
    send_ok(id);
}

void debug_cmd_call_focus_dump(int id, const char* line) {
    if (!s_call_focus) return debug_server_send_error(id, "call_focus not initialized");
    const uint64_t total = s_call_focus_seq, available = total < kCallFocus ? total : kCallFocus, oldest = total - available;
    // Keeps a requested bound within what the ring holds. With 1048676 entries written, the oldest
    // one left is 100, so a request for 5 becomes 100.
    const auto clamp_seq = [&](uint64_t v) { return v < oldest ? oldest : (v > total ? total : v); };
    uint64_t seq_lo = oldest, seq_hi = total;
    if (dump_arg_number(line, "seq_lo", &seq_lo)) seq_lo = clamp_seq(seq_lo);
    if (dump_arg_number(line, "seq_hi", &seq_hi)) seq_hi = clamp_seq(seq_hi);
    uint32_t flo = 0, fhi = 0xFFFFFFFFu, func = 0;
    if (dump_arg_hex(line, "func", &func)) {
        flo = func;
        fhi = func + 1;  // wraps to 0 for 0xFFFFFFFF: nothing matches
    } else {
        dump_arg_hex(line, "func_lo", &flo);
        dump_arg_hex(line, "func_hi", &fhi);
    }
    // The upper frame bound is exclusive here, unlike in the device dumps: frame_hi 200 ends with
    // frame 199.
    uint64_t frame_lo = 0, frame_hi = 0xFFFFFFFFu;
    dump_arg_number(line, "frame_lo", &frame_lo);
    dump_arg_number(line, "frame_hi", &frame_hi);
    const int count = dump_clamp(json_get_int(line, "count", 128), 1, 512);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const size_t limit = size_t(count) * 1280 - 1024;
    DumpText t(size_t(count) * 1280 + 256);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[", id,
          (unsigned long long)total, (unsigned long long)available, (unsigned long long)oldest, (unsigned long long)seq_lo,
          (unsigned long long)seq_hi);
    static const char* const kNames[50] = {
        "func", "ra", "pc", "frame", "sp", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "s0", "s1", "s2", "s3",
        "stk10", "stk14", "stk18", "stk20", "stk40", "obj", "obj10", "obj14", "obj18", "obj30", "obj30_0", "obj30_1",
        "obj34", "obj35", "obj36", "obj37", "obj38", "obj3c", "obj40", "obj44", "obj45", "obj46", "obj49", "obj4a",
        "obj50", "obje0", "obje3", "obje4", "obje5", "obje6", "obje8", "obje9", "objea"};
    // Words shown as decimal numbers; the others as hex text.
    const auto decimal = [](int k) { return k == 3 || (k >= 27 && k <= 33) || k >= 36; };
    int emitted = 0;
    // A reversed window gives 0 instead of a wrapped, huge difference.
    const uint64_t n = seq_hi > seq_lo ? seq_hi - seq_lo : 0;
    for (uint64_t k = 0; k < n && emitted < count && t.size() < limit; ++k) {
        const uint64_t seq = newest ? seq_hi - 1 - k : seq_lo + k;
        const CallFocusEntry& e = s_call_focus[seq % kCallFocus];
        // A slot whose stored number is not the expected one was not written for this position and
        // is skipped. Words 0 and 3 are the function and the frame, as the name list shows.
        if (e.seq != seq || e.w[0] < flo || e.w[0] >= fhi || e.w[3] < frame_lo || e.w[3] >= frame_hi) continue;
        t.add("%s{\"seq\":%llu", emitted ? "," : "", (unsigned long long)seq);
        for (int f = 0; f < 50; ++f) {
            if (decimal(f)) t.add(",\"%s\":%u", kNames[f], e.w[f]);
            else t.add(",\"%s\":\"0x%08X\"", kNames[f], e.w[f]);
        }
        t.add("}");
        ++emitted;
    }
    t.add("],\"emitted\":%d}", emitted);
    t.send();
}

// GP1 writes whose frame lies in [frame_lo, frame_hi], oldest first or (newest) newest first.
void debug_cmd_gp1_dump(int id, const char* line) {
    constexpr uint32_t kRing = decltype(s_gp1_trace)::kCapacity;
    if (!s_gp1_trace.slots) return debug_server_send_error(id, "gp1 trace not initialized");
    const int64_t frame_lo = json_get_int(line, "frame_lo", 0), frame_hi = json_get_int(line, "frame_hi", 2147483647);
    const int count = dump_clamp(json_get_int(line, "count", 4096), 1, int(kRing));
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const uint32_t available = s_gp1_trace.available();
    size_t size = size_t(count) * 512 + 256;
    if (size > (size_t(128) << 20)) size = size_t(128) << 20;
    DumpText t(size);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    const size_t limit = size - 256;
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
          (unsigned long long)s_gp1_trace.seq, available);
    // Newest first starts one slot behind the head, with the ring size added so that a head of 0
    // leads to the last slot, 524287. Oldest first starts at slot 0 until the ring has wrapped and
    // at the head afterwards.
    const uint32_t first = newest ? (s_gp1_trace.head + kRing - 1) % kRing : (s_gp1_trace.seq < kRing ? 0 : s_gp1_trace.head);
    int emitted = 0;
    for (uint32_t k = 0; k < available && emitted < count && t.size() < limit; ++k) {
        const MmioTraceEntry& e = s_gp1_trace.slots[newest ? (first + kRing - k) % kRing : (first + k) % kRing];
        // Compared as 64-bit signed numbers, so the 32-bit frame keeps its value and a negative
        // lower bound lets all frames pass.
        if (int64_t(e.frame) < frame_lo || int64_t(e.frame) > frame_hi) continue;
        t.add("%s{\"seq\":%llu,\"val\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
              "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"sr\":\"0x%08X\","
              "\"epc\":\"0x%08X\",\"frame\":%u}",
              emitted ? "," : "", (unsigned long long)e.seq, e.val, e.func, e.pc, e.cpu_pc, e.ra, e.sp, e.a0, e.a1,
              e.sr, e.epc, e.frame);
        ++emitted;
    }
    t.add("],\"emitted\":%d}", emitted);
    t.send();
}

// =================================================================================================
// Card trace: stores to the card driver's variables (the windows in debug_store_hook.h)
// =================================================================================================

namespace {

struct CardTraceEntry {
    uint64_t seq;
    uint32_t phys, old, nw, pc, cpu_pc, ra, func, frame;
    uint8_t w, in_exc;
};

constexpr uint32_t kCardTraceCap = 65536;
// Static storage instead of an allocation, so the trace can record before the history set-up has
// run, and recording cannot fail for lack of memory.
CardTraceEntry s_card_trace_slots[kCardTraceCap];
DebugRing<CardTraceEntry, kCardTraceCap> s_card_trace{s_card_trace_slots};

// An address argument: quoted text (or a bare decimal, which the reader turns into hex text),
// converted with automatic base.
bool card_addr_arg(const char* line, const char* key, uint32_t* out) {
    char text[32];
    // Base 0 lets the text choose: "0x1F0" is read as hex and "496" as decimal, both giving 496.
    // Text that is no number gives 0.
    if (!json_get_str(line, key, text)) return false;
    *out = uint32_t(std::strtoul(text, nullptr, 0));
    return true;
}

void add_card_trace_entry(DumpText& t, const CardTraceEntry& e, bool first) {
    t.add("%s{\"seq\":%llu,\"phys\":\"0x%05X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"w\":%u,\"pc\":\"0x%08X\","
          "\"cpu_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"func\":\"0x%08X\",\"in_exc\":%u,\"frame\":%u}",
          first ? "" : ",", (unsigned long long)e.seq, e.phys, e.old, e.nw, e.w, e.pc, e.cpu_pc, e.ra, e.func, e.in_exc,
          e.frame);
}

}  // namespace

// Called for each store that falls into a card window, without a freeze or range test here. The
// exception flag separates stores made inside an interrupt handler from those of the main program.
extern "C" void card_trace_record(uint32_t phys, uint32_t old_word, uint32_t new_value, uint32_t width) {
    const CPUState* c = debug_cpu_ptr();
    CardTraceEntry& e = s_card_trace.next();
    e.phys = phys;
    e.old = old_word;
    e.nw = new_value;
    e.pc = g_debug_last_store_pc;
    e.cpu_pc = c ? c->next_pc : 0;
    e.ra = c ? c->gpr[31] : 0;
    e.func = g_debug_current_func_addr;
    e.frame = uint32_t(s_frame_count);
    e.w = uint8_t(width);
    e.in_exc = psx_get_in_exception() ? 1 : 0;
}

void debug_cmd_card_trace_dump(int id, const char* line) {
    // The text limit lies 512 bytes below the buffer size of 2097152, which leaves room for one
    // more entry and the closing brackets after the last test.
    constexpr size_t kBuffer = 2u << 20, kTextLimit = 2096640;
    // Limited from above only. A count of zero or less passes through and gives an empty list,
    // because the write loop then ends at once.
    const int count = std::min(json_get_int(line, "count", 200), int(kCardTraceCap));
    uint32_t lo = 0, hi = 0xFFFFFFFFu;
    const bool has_lo = card_addr_arg(line, "addr_lo", &lo);
    const bool has_hi = card_addr_arg(line, "addr_hi", &hi);
    DumpText t(kBuffer);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    const uint64_t total = s_card_trace.seq, held = s_card_trace.available();
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"filtered\":%d,\"entries\":[", id,
          (unsigned long long)total, count, has_lo || has_hi ? 1 : 0);
    if (!has_lo) lo = 0;
    // Oldest first: all held entries when filtering, else only the newest `count`.
    const uint64_t skip = has_lo || has_hi ? 0 : held - std::min<uint64_t>(held, uint64_t(std::max(count, 0)));
    int written = 0;
    for (uint64_t i = skip; i < held && written < count && t.size() <= kTextLimit; ++i) {
        const CardTraceEntry& e = s_card_trace.visit(uint32_t(i), false);
        // A missing bound keeps its default, so a single argument is enough for a one-sided
        // filter.
        if ((has_lo || has_hi) && !(lo <= e.phys && e.phys < hi)) continue;
        add_card_trace_entry(t, e, written++ == 0);
    }
    t.add("]}");
    t.send();
}
extern "C" {

// Writes through a callback in small pieces instead of building one text, so a large cap needs no
// large buffer. Without a sink nothing is done.
void debug_server_freeze_dump_wtrace_all_json(DebugDumpSink sink, void* ctx, uint32_t cap) {
    if (sink) ring_tail_json(s_wtrace_all, cap, sink, ctx, wtrace_all_element);
}

void debug_server_freeze_dump_wtrace_json(DebugDumpSink sink, void* ctx, uint32_t cap) {
    if (sink) ring_tail_json(s_wtrace, cap, sink, ctx, wtrace_element);
}

// For traces whose storage this file does not know: `element` formats the entry with a given
// sequence number from the half-open interval [from, end).
void debug_server_freeze_dump_seq_json(DebugDumpSink sink, void* ctx, uint64_t from, uint64_t end,
                                       DebugDumpElement element) {
    if (!sink) return;
    sink(ctx, "[", 1);
    char text[768];
    bool first = true;
    for (uint64_t q = from; q < end; ++q) {
        const int len = element(text, sizeof text, first ? "" : ",", q);
        // An element that returns 0 or less is left out, and `first` stays as it was, so a skipped
        // entry does not leave a stray comma.
        if (len <= 0) continue;
        sink(ctx, text, size_t(len) < sizeof text ? size_t(len) : sizeof text - 1);
        first = false;
    }
    sink(ctx, "]", 1);
}

}  // extern "C"

// The store, I/O and read-watch hooks the bus and the store paths report to, through the services
// record, in place before main runs. The library's CMake file keeps this object in every program
// that links the debug library.
extern "C" {
// In C++ a const at namespace scope is local to its file unless declared extern. This line gives
// it a name the linker can see, which is needed to keep the object file in the program.
extern const int psx_debug_trace_hooks;
// The lambda runs while static objects are initialized, and the constant exists for that side
// effect; its value 1 carries no meaning. A hook added to the services record has to be assigned
// here too, because members not set remain null.
const int psx_debug_trace_hooks = [] {
    DebugServices s{};
    s.trace_write_check = debug_server_trace_write_check;
    s.trace_write_optional = debug_server_trace_write_optional;
    s.write_interest_rebuild = debug_server_write_interest_rebuild;
    s.access_record_append = debug_access_record_append;
    s.trace_mmio_read = debug_server_trace_mmio_read;
    s.trace_mmio_write = debug_server_trace_mmio_write;
    s.trace_ram_read_watch = debug_server_trace_ram_read_watch;
    debug_services_register(&s);
    return 1;
}();
}  // extern "C"
