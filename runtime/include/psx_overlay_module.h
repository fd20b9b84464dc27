// psx_overlay_module.h — the module contract: what the C++ that vessik-game writes for captured
// guest code compiles against, and all it compiles against.
//
// A compiled overlay module (one shared object per unit of captured code) includes this header and
// nothing else: it links nothing of the runtime. Everything it calls goes through the callback record
// (psx_overlay_callbacks.h) it receives in `overlay_init`; the common cases stay in place here and read
// the runtime's words through the direct memory view (psx_direct_memory_view.h, callback slot 62):
//   - the batched cycle charge of the interpreter (a stretch of cycles folded into the open batch, or
//     into the clock short of the service deadline; everything else through slot 3);
//   - the interrupt check's quiet outcome at a block end (everything else through slot 2);
//   - guest RAM loads with the interpreter's load timing, the timing of a device register's read
//     (the read itself through the bus), and the plain RAM store (everything else through the
//     context's bus callbacks or the timed loads of slots 17 to 19);
//   - the instruction-cache tag compare (a miss through slot 21);
//   - the widescreen site answers that are arithmetic on the margin (psx_ws_site_math.h, shared with
//     the engine).
// Every function here does what the runtime's interpreter does for the same instruction, in the same
// order, so that a compiled function leaves registers, memory, the clock and the load-delay and
// latency state exactly as interpreting its code would, at every block end.
//
// The generated code keeps guest registers in the context and one `psx_ovl::Run` per native call:
// the cycles of the current stretch and a copy of the context's latency state (written back before
// every call that reads or changes it, and at every exit). The clock words with the counts of quiet
// checks and plain stores (written back before every call out and at every exit, since only host
// code reads them) and the runtime's modes and RAM geometry (which only host code changes, read
// again after every call out but a device's status read that left the devices alone) live in the
// module (`psx_ovl::clock_words`, `psx_ovl::seen`), so that the charge and the quiet check run in
// place. Every call out is one call of an out-of-line routine (`call_host`), and the instruction
// step of the per-instruction form, the pump and the charge past its common case are routines every
// site shares (`step_shared`, `pump_shared`, `charge_rest`), handed copies of the run's words: a
// generated function grows with its instructions and not with what each of them does, so that its
// compile time stays in proportion, while the run itself stays in the generated function's
// registers.
//
// Module exports: `PSX_OVERLAY_MODULE(pair_id)` defines overlay_abi, overlay_pair_id, overlay_init
// and overlay_flush_cycles; each guest function is `PSX_OVL_EXPORT void func_XXXXXXXX(CPUState*)`.
// Everything else has internal linkage. Emulation thread only.
#pragma once

#include <stdint.h>

#include "psx_cpu.h"
#include "psx_direct_memory_view.h"
#include "psx_overlay_callbacks.h"
#include "psx_ws_site_math.h"

// A generated function is one long chain of blocks with an exit at nearly every instruction. Two of
// GCC's -O2 passes, global CSE over RTL and jump threading, spend about 15 % of such a unit's compile
// time there and find nearly nothing: the module's code is compiled without them. The switch is
// made here, not on the gcc tier's command line, since that tier's compiler may be a clang (a shared
// compiler store's), which refuses -fno-thread-jumps; the code GCC makes is the same either way.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-gcse", "no-thread-jumps")
#endif

#define PSX_OVL_EXPORT extern "C" __attribute__((visibility("default")))
#define PSX_OVL_INLINE static inline __attribute__((always_inline))
#define PSX_OVL_COLD static __attribute__((noinline, cold, unused))
// A routine every site calls rather than holds (the instruction step of the per-instruction form,
// the rest of a charge or a pump): not rare, but one body for the whole module.
#define PSX_OVL_SHARED static __attribute__((noinline, unused))

extern "C" __attribute__((visibility("default"))) void overlay_flush_cycles(void);

namespace psx_ovl {
namespace {

// ---- Runtime constants the in-place forms share with the runtime ----
constexpr uint32_t kNoReg = 32;             // latency slot of "no register"
constexpr uint32_t kRamLoadCost = 5;        // access cost of a timed RAM load
constexpr uint32_t kBatchMax = 64;          // the largest open cycle batch
constexpr uint32_t kScaleOne = 0x10000;     // guest cycle scale 1.0 (16.16)
constexpr uint32_t kIrqCadence = 0x4000;    // the interrupt check's maintenance cadence
constexpr uint32_t kStoreGuardOffset = 0x79D44;  // word stores the bus watches: this RAM offset
constexpr uint32_t kStoreGuardValue = 0x2000;    // ... and this value
constexpr uint32_t kSrIsolateCache = 1u << 16;
constexpr uint32_t kLatencyBytes = 40;      // load_latency_left .. pending_load_latency

// The module's link to the runtime, set once by overlay_init.
struct Module {
    const OverlayCallbacks* cb = nullptr;
    const PsxDirectMemoryView* v = nullptr;
    bool ready = false;
    bool load_timing = false;
    // The view's fields that never change once the runtime runs, read once here so that the hot
    // forms reach the runtime's word in one step.
    const uint32_t* exec_pages = nullptr;
    const uint32_t* watched_pages = nullptr;
    uint64_t* width_stats = nullptr;
    uint64_t* store_count = nullptr;
    uint32_t* last_store_pc = nullptr;
    // The access cost last asked of the runtime (`io_cost`), keyed by width and address.
    uint64_t cost_key = ~0ull;
    uint32_t cost = 0;
};
Module g;

// The context's latency state, in its layout.
struct Latency {
    uint8_t left[33];
    uint8_t reg, last, pending;
    uint32_t pending_latency;
};
static_assert(sizeof(Latency) == kLatencyBytes, "the latency state's layout");
static_assert(offsetof(CPUState, pending_load_latency) + 4 - offsetof(CPUState, load_latency_left) == kLatencyBytes,
              "CPUState keeps the latency state in one piece");

// The runtime's modes as last seen, packed so that reading them again returns in registers.
enum : uint32_t {
    kModeReplay = 1u << 0,        // compiled code is replayed against a recorded interpreted run
    kModeChargePlain = 1u << 1,   // the charge may be made in place
    kModeLoadsWatched = 1u << 2,  // something watches loads on the bus
    kModeStoreQuiet = 1u << 3,    // nothing keeps the plain RAM store from being made in place
    kModePgxp = 1u << 4,          // PGXP tracking is active
    kModeStdWord = 1u << 5,       // the context's writers are the bus's own
    kModeStdHalf = 1u << 6,
    kModeStdByte = 1u << 7,
};
struct Modes {
    uint32_t flags;
    int32_t icache;  // the instruction-cache model: > 0 on, 0 off, < 0 undecided
};

// The runtime's clock words and the counts of the quiet interrupt check, kept in the module while
// its code runs: nothing but host code reads them, so they are written back before every call out
// and at every exit (and read again after), and the charge and the quiet check work in place.
struct Clock {
    uint64_t count;     // the guest clock
    uint64_t deadline;  // the service deadline (only host code moves it)
    uint32_t batch;     // the open batch
    uint32_t limit;     // its limit, 0 while none is set
    uint32_t maint;     // the interrupt check's maintenance count
    uint32_t quiet;     // quiet checks not yet added to the check's two counts
    uint32_t stores[3]; // plain RAM stores not yet counted, by width (byte, half, word)
};

// What only host code changes and the run reads, as seen after the last call out of any run: the
// modes, the RAM geometry, the instruction cache's tags, and what the plain store tests; and the
// clock words (`Clock`). Kept in the module rather than in each run, so that a call out writes and
// reads them once, out of line, and the generated functions do not carry them from block to block.
// What only the plain store tests is read when a store first needs it after a call out
// (`store_known`): a loop that polls a device makes call outs and no stores.
// A run nested in a call out leaves both as the host has them, and the outer run reads them again
// when its call out returns.
struct Seen {
    Modes m;
    uint8_t* ram;
    uint32_t ram_mask;
    const uint32_t* icache_tags;
    uint32_t text_lo, text_hi;
    const uint32_t* sr;
    bool store_known;  // kModeStoreQuiet, text_lo, text_hi and sr read since the last call out
};
Seen seen;
Clock clock_words;

// One native call of a guest function. It lives in the generated function and never leaves it (no
// call is handed its address), so that the compiler keeps it in registers across guest stores.
struct Run {
    // The context's latency state while the code runs. It lives beside the run, since the step
    // indexes it by register: the run itself is never addressed, so its words stay in registers.
    Latency& t;
    const Modes& m;          // seen.m
    Clock& k;                // clock_words
    explicit Run(Latency& latency) : t(latency), m(seen.m), k(clock_words) {}
    CPUState* ctx;
    uint32_t* r;
    uint32_t cyc;            // cycles of the current stretch, not yet charged
    bool ld_staged;          // the runtime's load-delay record may name the next instruction
    bool self_written;       // a store in a delay slot wrote this function's code
    uint32_t calls;          // calls out so far (a fast run ends at one, but for a load through the bus)
    uint32_t quiet_at;       // the call count at which a pump last found the machine quiet (~0u none)
    uint32_t plain_page;     // a RAM page every plain store into passes the tests of (~0u none)
};

PSX_OVL_INLINE bool mode(const Run& o, uint32_t bit) { return (o.m.flags & bit) != 0; }
PSX_OVL_INLINE uint8_t* lat_bytes(Run& o) { return reinterpret_cast<uint8_t*>(&o.t); }
// The latency state into the context and back, each one routine compiled for speed: copied in
// place, on the paths the compiler lays out as rare (around every call out), the 40 bytes go by
// string moves that cost more than the call's own work.
PSX_OVL_SHARED __attribute__((hot)) void lat_copy(void* to, const void* from) { __builtin_memcpy(to, from, kLatencyBytes); }
PSX_OVL_INLINE void lat_in(Run& o) { lat_copy(&o.t, o.ctx->load_latency_left); }
PSX_OVL_INLINE void lat_out(Run& o) { lat_copy(o.ctx->load_latency_left, &o.t); }

// What only host code changes.
PSX_OVL_COLD Modes modes_of(const CPUState* ctx) {
    const PsxDirectMemoryView& v = *g.v;
    uint32_t f = 0;
    const bool replay = *v.ls_replay_active != 0;
    if (replay) f |= kModeReplay;
    if (*v.gcs_recip_q16 == kScaleOne && !replay && !*v.event_step_conservative && !*v.in_device_service &&
        *v.cyc_local_acc == nullptr && *v.cyc_bb_defer <= 0)
        f |= kModeChargePlain;
    if ((*v.ls_mode | *v.ls_replay_active | *v.ds_recording | *v.ram_read_watch_active) != 0) f |= kModeLoadsWatched;
    if (*v.pgxp_active) f |= kModePgxp;
    if (ctx->write_word == v.write_word) f |= kModeStdWord;
    if (ctx->write_half == v.write_half) f |= kModeStdHalf;
    if (ctx->write_byte == v.write_byte) f |= kModeStdByte;
    return Modes{f, *v.icache_active};
}
// What only the plain store tests of the host's state (`Seen::store_known`): kModeStoreQuiet, the
// text image's bounds and the status register.
PSX_OVL_COLD void store_modes_now() {
    const PsxDirectMemoryView& v = *g.v;
    // This module charges every cycle before a store, so its own pending flush has nothing to do.
    void (*const flush)(void) = *v.flush_pending_cycles;
    if ((flush == nullptr || flush == &overlay_flush_cycles) && *v.render_pass_active == 0 && *v.ls_mode == 0 &&
        *v.ds_recording == 0 && *v.track_last_store == 0 && *v.parity_trace_armed == 0 &&
        *v.card_data_write_armed == 0 && *v.debug_write_watch_active == 0 && *v.dma_exec_depth == 0 &&
        *v.host_store_depth == 0)
        seen.m.flags |= kModeStoreQuiet;
    seen.text_lo = *v.text_write_lo;
    seen.text_hi = *v.text_write_hi;
    seen.sr = *v.sr_ptr;
    seen.store_known = true;
}

// The clock words as the runtime has them, and back into the runtime (with the counts made since).
PSX_OVL_INLINE Clock clock_read() {
    const PsxDirectMemoryView& v = *g.v;
    Clock k;
    k.count = *v.cycle_count;
    k.deadline = *v.next_service_cycle;
    k.batch = *v.cyc_batch;
    k.limit = *v.cyc_batch_limit;
    k.maint = *v.irq_fast_maintenance;
    k.quiet = 0;
    k.stores[0] = k.stores[1] = k.stores[2] = 0;
    return k;
}
PSX_OVL_INLINE void clock_write(const Clock& k) {
    const PsxDirectMemoryView& v = *g.v;
    *v.cycle_count = k.count;
    *v.cyc_batch = k.batch;
    *v.cyc_batch_limit = k.limit;
    *v.irq_fast_maintenance = k.maint;
    if (k.quiet) [[likely]] {
        *v.irq_path_entries += k.quiet;
        *v.irq_fast_nothing += k.quiet;
    }
    const uint32_t stored = k.stores[0] | k.stores[1] | k.stores[2];
    if (stored) [[likely]] {
        uint64_t* const ram_row = g.width_stats + (2 * 4 + 0) * 3;  // [store][RAM][width]
        for (int w = 0; w < 3; ++w) ram_row[w] += k.stores[w];
        *g.store_count += uint64_t(k.stores[0]) + k.stores[1] + k.stores[2];
    }
}

// After every call out: what host code may have changed, seen again (`seen`, `clock_words`).
PSX_OVL_COLD void host_now(const CPUState* ctx) {
    seen.m = modes_of(ctx);
    seen.ram = *g.v->ram;
    seen.ram_mask = *g.v->ram_mask;
    seen.icache_tags = g.v->icache_tags;
    seen.store_known = false;
    clock_words = clock_read();
}
// After a call out that was a status read served with the devices left where they stand (the
// runtime's count of those moved on by exactly that read, `status_reads_deferred`): no device ran,
// and such a read, whose handler changes nothing of its device, changes no mode, RAM geometry or
// deadline either; only the clock's fold of the open batch moved. Only the clock words are read
// again, and what the plain store tests, as after every call out. True when the read was such a
// one and left no interrupt pending: it then changed nothing a pump's quiet outcome rests on
// either, and counts as no call out of the run.
PSX_OVL_SHARED bool host_now_after_status_read(const CPUState* ctx, uint64_t deferred_before) {
    const PsxDirectMemoryView& v = *g.v;
    if (*v.status_reads_deferred != deferred_before + 1) [[unlikely]] {
        host_now(ctx);
        return false;
    }
    seen.store_known = false;
    clock_words = clock_read();
    return (*v.i_stat & *v.i_mask) == 0;
}
// The run after a call out.
PSX_OVL_INLINE void take(Run& o) {
    ++o.calls;
    o.plain_page = ~0u;
}

// A call out of the run: the clock words (and with kLatency the latency state) written back, `f`
// called with the context, and the host's state read again. It is made out of line and handed only
// copies of the run's words, so that the run itself never leaves the generated function's
// registers, and each call site stays a call: the size of the generated functions, and with it the
// time their compiler takes, grows with the instructions, not with what every call out does.
// The run's latency state goes to a call out only as the context's copy; the routines handed its
// address (the copy into the context and back, the instruction step) keep it no longer than that.
template <typename F>
PSX_OVL_COLD uint32_t host_call(CPUState* ctx, F f) {
    clock_write(clock_words);
    const uint32_t v = f(ctx);
    host_now(ctx);
    return v;
}
// The call out from the run: `f` (CPUState*) -> uint32_t, with the latency state written back and
// read again when kLatency (calls that read or change it, or run guest code).
template <bool kLatency, typename F>
PSX_OVL_INLINE uint32_t call_host(Run& o, F f) {
    if constexpr (kLatency) lat_out(o);
    const uint32_t v = host_call(o.ctx, f);
    if constexpr (kLatency) lat_in(o);
    take(o);
    return v;
}

PSX_OVL_INLINE void enter(Run& o, CPUState* ctx) {
    o.ctx = ctx;
    o.r = ctx->gpr;
    o.cyc = 0;
    o.ld_staged = true;  // an interpreted load's record may name the first instruction
    o.self_written = false;
    o.calls = 0;
    o.quiet_at = ~0u;
    lat_in(o);
    host_now(ctx);
    take(o);
}

// ---- The batched cycle charge ----
// The common case of the charge of n cycles: the batch stays open under its limit (true, done).
PSX_OVL_INLINE bool batch_stays_open(Clock& k, uint32_t n) {
    const uint32_t sum = k.batch + n;
    if (sum < k.limit && sum >= n) [[likely]] {
        k.batch = sum;
        return true;
    }
    return false;
}
// The charge of n cycles that only grows the open batch or folds it into the clock short of the
// service deadline, done here; false when the charge must run the service (slot 3 then).
PSX_OVL_INLINE bool batch_off_clock(Clock& k, uint32_t n) {
    if (batch_stays_open(k, n)) [[likely]] return true;
    const uint32_t sum = k.batch + n;
    if (sum < n) return false;
    uint32_t limit = k.limit;
    if (!limit) {
        if (k.count >= k.deadline) return false;
        const uint64_t room = k.deadline - k.count;
        limit = room < kBatchMax ? uint32_t(room) : kBatchMax;
    }
    if (sum < limit) {
        k.batch = sum;
        k.limit = limit;
        return true;
    }
    if (k.count + sum >= k.deadline) return false;
    k.batch = 0;
    k.limit = 0;
    k.count += sum;
    return true;
}

PSX_OVL_COLD void charge_slow(uint32_t n) { g.cb->overlay_cpu_charge(n); }

// The charge of a stretch of n cycles (the interpreter's fold): in place when it stays off the
// clock, else through the runtime's charge, which also keeps the replay clock while the shadow
// comparison replays this code (the interpreter's own fold charges nothing then, but native code is
// compared on that clock). True when it called out. The common case stays at the call sites
// (`charge`), the rest is one body.
PSX_OVL_SHARED bool charge_rest(CPUState* ctx, uint32_t n) {
    if ((seen.m.flags & kModeChargePlain) && batch_off_clock(clock_words, n)) return false;
    host_call(ctx, [n](CPUState*) {
        charge_slow(n);
        return 0u;
    });
    return true;
}
PSX_OVL_INLINE bool charge(CPUState* ctx, uint32_t n) {
    if ((seen.m.flags & kModeChargePlain) && batch_stays_open(clock_words, n)) [[likely]] return false;
    return charge_rest(ctx, n);
}
// Charges the run's stretch.
PSX_OVL_INLINE void fold(Run& o) {
    if (!o.cyc) return;
    const uint32_t n = o.cyc;
    o.cyc = 0;
    if (charge(o.ctx, n)) [[unlikely]] take(o);
}

// ---- Instruction fetch and step ----
PSX_OVL_COLD void icache_fetch(CPUState* ctx, uint32_t pc) { g.cb->psx_icache_fetch_fn(ctx, pc); }

// The stretch of n cycles charged as `fold` charges it and then, unless pc is 0, the instruction
// cache line of pc fetched: one call out of line for the step's rare cases.
PSX_OVL_COLD void charge_and_fetch(CPUState* ctx, bool plain, uint32_t n, uint32_t pc) {
    if (n && !(plain && batch_off_clock(clock_words, n))) {
        clock_write(clock_words);
        charge_slow(n);
        clock_words = clock_read();
    }
    clock_write(clock_words);
    if (pc) icache_fetch(ctx, pc);
    host_now(ctx);
}

// The instruction cache (with the model undecided, only the fold; the cache itself knows when a
// replay keeps none), then the instruction step of
// every instruction but the loads: consume a cycle of load overlap or charge one, end the overlap of
// the registers the instruction names (slots s0..s2, 32 for none; r31 with `r31`), retire the load
// in flight. `slots` packs s0, s1 and s2 (a byte each, from the lowest) and r31 (bit 24); `t` and
// `cyc` are the run's latency state and stretch, changed in place; true when the step called out (a
// miss of the cache fetches its line with the latency state written back and read again, as for
// every fetch). Both go by reference: passed and returned by value, the 40-byte state was copied
// twice each way a step, and on the paths the compiler lays out as rare (a slow form's, where a
// polling loop runs) with string moves that cost more than the step itself.
PSX_OVL_SHARED bool step_shared(CPUState* ctx, Latency& t, uint32_t& cyc, uint32_t pc, uint32_t slots) {
    bool called = false;
    if (seen.m.icache > 0) {
        if (seen.icache_tags[(pc >> 2) & 0x3FF] != pc) [[unlikely]] {
            __builtin_memcpy(ctx->load_latency_left, &t, kLatencyBytes);
            charge_and_fetch(ctx, (seen.m.flags & kModeChargePlain) != 0, cyc, pc);
            __builtin_memcpy(&t, ctx->load_latency_left, kLatencyBytes);
            cyc = 0;
            called = true;
        }
    } else if (seen.m.icache < 0) [[unlikely]] {
        if (cyc) {
            charge_and_fetch(ctx, (seen.m.flags & kModeChargePlain) != 0, cyc, 0);
            cyc = 0;
            called = true;
        }
    }
    uint8_t* const b = reinterpret_cast<uint8_t*>(&t);
    uint8_t& left = b[t.reg];
    if (left == 0) ++cyc;
    else --left;
    t.left[slots & 0xFF] = 0;
    t.left[(slots >> 8) & 0xFF] = 0;
    t.left[(slots >> 16) & 0xFF] = 0;
    if (slots & (1u << 24)) t.left[31] = 0;
    const uint32_t p = t.pending;
    b[p] = uint8_t(t.pending_latency);
    t.last = uint8_t(p);
    if (p != kNoReg) [[unlikely]] {
        t.reg = uint8_t(t.reg | (p & 31));
        t.pending = kNoReg;
    }
    return called;
}
PSX_OVL_INLINE void step(Run& o, uint32_t pc, uint32_t s0, uint32_t s1, uint32_t s2, bool r31) {
    if (step_shared(o.ctx, o.t, o.cyc, pc, s0 | s1 << 8 | s2 << 16 | uint32_t(r31) << 24)) [[unlikely]] take(o);
}

// ---- The fast form of a run ----
// The state in which the generated code may run a stretch without the per-instruction bookkeeping,
// having worked out its outcome: the load-delay record names nothing, loads are timed, no load is in
// flight, the current register and r0 have no overlap left, PGXP is idle and the instruction cache
// is decided (the caller tests its tags with tag_miss).
PSX_OVL_INLINE bool run_plain(const Run& o) {
    return !o.ld_staged && g.load_timing && o.t.pending == kNoReg && o.t.reg < kNoReg && o.t.left[o.t.reg] == 0 &&
           o.t.left[0] == 0 && !mode(o, kModePgxp) && o.m.icache >= 0;
}
// Non-zero when fetching pc would miss the instruction cache.
PSX_OVL_INLINE uint32_t tag_miss(const Run&, uint32_t pc) { return seen.icache_tags[(pc >> 2) & 0x3FF] ^ pc; }

// ---- Loads ----
// The timing of a word or halfword load served from RAM: its own step, the load in flight retired
// (dropped when it loads the same register), the access cost, and this load in flight.
PSX_OVL_INLINE void timed_ram_load(Run& o, uint32_t rt, uint32_t rs) {
    uint8_t* const b = lat_bytes(o);
    uint32_t n = 0;
    uint8_t& left = b[o.t.reg];
    if (left) --left;
    else n = 1;
    if (rs) o.t.left[rs] = 0;
    const uint32_t p = o.t.pending == rt ? 0 : o.t.pending;
    b[p] = uint8_t(o.t.pending_latency);
    o.t.reg = uint8_t(o.t.reg | (p & 31));
    o.t.last = uint8_t(p);
    o.t.pending = kNoReg;
    b[o.t.reg] = 0;
    o.t.reg = 0;
    o.t.pending_latency = kRamLoadCost;
    n += kRamLoadCost + (p == kNoReg ? 2 : 0);
    o.t.pending = uint8_t(rt);
    o.cyc += n;
}

// A load served straight from RAM: aligned, in RAM, nothing watching loads.
PSX_OVL_INLINE bool ram_fast(const Run& o, uint32_t a, uint32_t align) {
    return a < 0xC0000000u && !(a & 0x1F800000u) && !(a & align) && !mode(o, kModeLoadsWatched);
}

// The RAM word or halfword at a, where ram_fast holds.
template <typename T>
PSX_OVL_INLINE uint32_t ram_value(const Run&, uint32_t a) {
    T v;
    __builtin_memcpy(&v, seen.ram + (a & seen.ram_mask), sizeof(T));
    return v;
}

// The timed load of `width` bytes at a into rt based on rs; `regs` packs rt and rs (a byte each),
// so that what a call out captures travels in two registers rather than through the stack, where
// the call's read of it would wait on the stores that wrote it.
PSX_OVL_COLD uint32_t slow_load(CPUState* ctx, uint32_t a, uint32_t regs, int width) {
    const uint32_t rt = regs & 0xFF, rs = regs >> 8;
    if (width == 4) return g.cb->psx_cyc_load_word_slow(ctx, a, rt, 1u << rs);
    if (width == 2) return g.cb->psx_cyc_load_half_slow(ctx, a, rt, 1u << rs) & 0xFFFFu;
    return g.cb->psx_cyc_load_byte(ctx, a, rt, 1u << rs) & 0xFFu;
}

// A word or halfword load (T: uint32_t or uint16_t) through the bus: the stretch charged, then the
// timed slow load with the latency state current. The value, zero-extended.
template <typename T>
PSX_OVL_INLINE uint32_t bus_load(Run& o, uint32_t a, uint32_t rt, uint32_t rs) {
    fold(o);
    const uint32_t regs = rt | rs << 8;
    return call_host<true>(o, [a, regs](CPUState* ctx) { return slow_load(ctx, a, regs, int(sizeof(T))); });
}
// A word or halfword load: from RAM in place with the load timing, else through the bus.
template <typename T>
PSX_OVL_INLINE uint32_t load_ram(Run& o, uint32_t a, uint32_t rt, uint32_t rs) {
    if (ram_fast(o, a, sizeof(T) - 1)) [[likely]] {
        if (g.load_timing) timed_ram_load(o, rt, rs);
        T v;
        __builtin_memcpy(&v, seen.ram + (a & seen.ram_mask), sizeof(T));
        return v;
    }
    return bus_load<T>(o, a, rt, rs);
}

// A word or halfword read of the I/O window (the device registers a game polls), aligned: its
// timing depends on nothing but the latency state and the access cost the runtime charges there.
PSX_OVL_INLINE bool io_window(uint32_t a, uint32_t align) {
    const uint32_t p = a & 0x1FFFFFFFu;
    return a < 0xC0000000u && !(a & align) && p >= 0x1F801000u && p <= 0x1F802FFFu;
}
// The access cost of a timed load of `width` bytes at a, from the runtime's table; the address last
// asked about is remembered, since a polling loop asks about one register over and over.
PSX_OVL_INLINE uint32_t io_cost(uint32_t a, uint32_t width) {
    const uint64_t key = uint64_t(width) << 32 | a;
    if (key != g.cost_key) [[unlikely]] {
        g.cost = g.v->load_access_cost(a, width);
        g.cost_key = key;
    }
    return g.cost;
}
// The read a polling loop makes every round: not rare, so that the compiler lays out the path to it
// (and to `host_now_after_status_read`) as the common one rather than as a cold one.
PSX_OVL_SHARED uint32_t bus_read(uint32_t a, uint32_t width) {
    return width == 4 ? g.v->read_io_word(a) : uint32_t(g.v->read_io_half(a));
}
// The fast form's load through the bus, out of line: the timed slow load, with the latency state it
// reads (the current register, its overlap and the load in flight, packed a byte each from the
// lowest in `lat`; the load in flight's latency in `pl`) put into the context first. `regs` packs
// rt and rs (a byte each) and the width (from bit 16). A read of a device register (the I/O window)
// is timed here instead, exactly as the runtime's timed slow load times it on the context, while
// both its charges stay off the clock: its instruction step (a cycle of overlap consumed, else one
// charged), rs's overlap ended, the load in flight retired (dropped when it loads the same
// register), this load in flight with its access cost, charged with 2 more when no load was in
// flight; then only the read goes out. The value, and bit 32 set when the read counts as no call
// out (`host_now_after_status_read`).
constexpr uint64_t kReadLeftAlone = 1ull << 32;
PSX_OVL_SHARED uint64_t fast_bus_call(CPUState* ctx, uint32_t a, uint32_t regs, uint32_t lat, uint32_t pl) {
    const uint32_t rt = regs & 0xFF, rs = (regs >> 8) & 0xFF, width = regs >> 16;
    const uint32_t reg = lat & 0xFF, left = (lat >> 8) & 0xFF, pending = lat >> 16;
    uint8_t* const b = ctx->load_latency_left;
    if (g.load_timing && io_window(a, width - 1) && (seen.m.flags & kModeChargePlain)) [[likely]] {
        const uint32_t cost = io_cost(a, width);
        const uint32_t p = pending == rt ? 0 : pending;
        Clock k = clock_words;
        if ((left || batch_off_clock(k, 1)) && batch_off_clock(k, cost + (p == kNoReg ? 2 : 0))) [[likely]] {
            clock_words = k;
            b[reg] = uint8_t(left ? left - 1 : 0);
            if (rs) b[rs] = 0;
            b[p] = uint8_t(pl);
            const uint32_t shut = reg | (p & 31);
            b[shut <= kNoReg ? shut : kNoReg] = 0;  // a new load shuts out any overlap still running
            ctx->last_load_reg = uint8_t(p);
            ctx->latency_reg = 0;
            ctx->pending_load_latency = cost;
            ctx->pending_load_reg = uint8_t(rt);
            // The read itself; the fold of a batch short of the deadline services nothing.
            const uint64_t deferred = *g.v->status_reads_deferred;
            const bool due_later = k.count + k.batch < k.deadline;
            clock_write(clock_words);
            const uint32_t value = bus_read(a, width);
            if (due_later && host_now_after_status_read(ctx, deferred)) [[likely]] return value | kReadLeftAlone;
            if (!due_later) host_now(ctx);
            return value;
        }
    }
    ctx->latency_reg = uint8_t(reg);
    b[reg] = uint8_t(left);
    ctx->pending_load_reg = uint8_t(pending);
    ctx->pending_load_latency = pl;
    return host_call(ctx, [a, regs](CPUState* c) { return slow_load(c, a, regs & 0xFFFF, int(regs >> 16)); });
}

// The fast form's load through the bus (`fast_bus_call`). Nothing of the latency state comes back,
// since the fast form knows what the load leaves but for the pending latency, which the caller
// reads from the context (the context's copy is left behind the run's, as after any call out that
// does not read it). A status read that left the devices alone counts as no call out, so that a
// loop polling a register keeps the quiet outcome of its last pump (`loop_round`).
template <typename T>
PSX_OVL_INLINE uint32_t fast_bus_load(Run& o, uint32_t a, uint32_t rt, uint32_t rs) {
    fold(o);
    const uint32_t lat = o.t.reg | uint32_t(o.t.left[o.t.reg]) << 8 | uint32_t(o.t.pending) << 16;
    const uint64_t v = fast_bus_call(o.ctx, a, rt | rs << 8 | uint32_t(sizeof(T)) << 16, lat, o.t.pending_latency);
    if (v & kReadLeftAlone) o.plain_page = ~0u;
    else take(o);
    return uint32_t(v);
}
// After a fast run's load went through the bus (a call out): whether the modes still let the run go
// on in its fast form (the caller tests the instruction cache's tags of the words left).
PSX_OVL_INLINE bool fast_kept(const Run& o) { return !mode(o, kModePgxp) && o.m.icache >= 0; }
// The cycles that k steps consuming a load's overlap of `left` cycles are charged.
PSX_OVL_INLINE uint32_t overlap_cycles(uint32_t left, uint32_t k) { return k > left ? k - left : 0; }
// LW (and the aligned word of LWL and LWR).
PSX_OVL_INLINE uint32_t load_word(Run& o, uint32_t a, uint32_t rt, uint32_t rs) { return load_ram<uint32_t>(o, a, rt, rs); }
// LH and LHU.
PSX_OVL_INLINE uint32_t load_half(Run& o, uint32_t a, uint32_t rt, uint32_t rs) { return load_ram<uint16_t>(o, a, rt, rs); }
// LB and LBU always take the timed byte load (the stretch is folded before, as the byte loads call
// out): the byte, zero-extended.
PSX_OVL_INLINE uint32_t load_byte(Run& o, uint32_t a, uint32_t rt, uint32_t rs) {
    const uint32_t regs = rt | rs << 8;
    return call_host<true>(o, [a, regs](CPUState* ctx) { return slow_load(ctx, a, regs, 1); });
}

// ---- Stores ----
// The tests of the plain store that do not depend on the value, for a store of w bytes at RAM
// offset `off`: 0 when they fail, 1 when they pass, 2 when they pass for every byte of its page.
// Such a page is remembered (`plain_page`) until a call out or a change of the status register,
// the only ways what they read can change.
PSX_OVL_SHARED uint32_t plain_store_page(uint32_t off, uint32_t w) {
    if (!seen.store_known) store_modes_now();
    if (off <= 0xFFFF || (off + w > seen.text_lo && off < seen.text_hi)) return 0;
    const uint32_t page = off >> 12;
    if (((g.exec_pages[page >> 5] | g.watched_pages[page >> 5]) >> (page & 31)) & 1) return 0;
    if (!(seen.m.flags & kModeStoreQuiet)) return 0;
    if (seen.sr && (*seen.sr & kSrIsolateCache)) return 0;
    const uint32_t start = page << 12;
    return !(start + 0x1000 > seen.text_lo && start < seen.text_hi) ? 2 : 1;
}
// Whether the plain store's page tests pass for a store of w bytes at `off`, the page remembered.
PSX_OVL_INLINE bool plain_store_page_ok(Run& o, uint32_t off, uint32_t w) {
    const uint32_t verdict = plain_store_page(off, w);
    if (verdict == 2) o.plain_page = off >> 12;
    return verdict != 0;
}

// The bus's plain RAM store: an aligned store into RAM above the kernel area, outside the text image,
// on a page without interpreted code or a watched overlay, that no word guard looks at, while nothing
// else wants to see stores and the cache is not isolated. False when the store must go to the bus.
template <typename T>
PSX_OVL_INLINE bool plain_store(Run& o, uint32_t a, T value) {
    constexpr uint32_t w = sizeof(T);
    if (a > 0xBFFFFFFFu || (a & (0x1F800000u | (w - 1))) != 0) return false;
    const uint32_t off = a & seen.ram_mask;
    if (w == 4 && (uint32_t(value) == kStoreGuardValue || off == kStoreGuardOffset)) return false;
    if ((off >> 12) != o.plain_page && !plain_store_page_ok(o, off, w)) [[unlikely]] return false;
    ++o.k.stores[w == 4 ? 2 : w - 1];  // counted at the next write-back
    __builtin_memcpy(seen.ram + off, &value, w);
    return true;
}

PSX_OVL_COLD void bus_store(CPUState* ctx, uint32_t a, uint32_t v, int width) {
    if (width == 4) ctx->write_word(a, v);
    else if (width == 2) ctx->write_half(a, uint16_t(v));
    else ctx->write_byte(a, uint8_t(v));
}

// SW, SH, SB through the context's writer, the standard writer's plain store made in place. True
// when the store went to a writer (it may then have written code).
PSX_OVL_INLINE bool store_word(Run& o, uint32_t a, uint32_t v) {
    if (mode(o, kModeStdWord) && plain_store<uint32_t>(o, a, v)) [[likely]] return false;
    call_host<false>(o, [a, v](CPUState* ctx) {
        bus_store(ctx, a, v, 4);
        return 0u;
    });
    return true;
}
PSX_OVL_INLINE bool store_half(Run& o, uint32_t a, uint32_t v) {
    if (mode(o, kModeStdHalf) && plain_store<uint16_t>(o, a, uint16_t(v))) [[likely]] return false;
    call_host<false>(o, [a, v](CPUState* ctx) {
        bus_store(ctx, a, v, 2);
        return 0u;
    });
    return true;
}
PSX_OVL_INLINE bool store_byte(Run& o, uint32_t a, uint32_t v) {
    if (mode(o, kModeStdByte) && plain_store<uint8_t>(o, a, uint8_t(v))) [[likely]] return false;
    call_host<false>(o, [a, v](CPUState* ctx) {
        bus_store(ctx, a, v, 1);
        return 0u;
    });
    return true;
}

// SWL (left) and SWR: the aligned word read and written back through the context's callbacks.
PSX_OVL_COLD void merge_store(CPUState* ctx, uint32_t a, uint32_t v, bool left) {
    const uint32_t aligned = a & ~3u, k = a & 3u;
    const uint32_t mem = ctx->read_word(aligned);
    uint32_t merged;
    if (left) {
        const uint32_t mask = 0xFFFFFFFFu >> (24 - 8 * k);
        merged = (mem & ~mask) | (v >> (24 - 8 * k));
    } else {
        const uint32_t mask = 0xFFFFFFFFu << (8 * k);
        merged = (mem & ~mask) | (v << (8 * k));
    }
    ctx->write_word(aligned, merged);
}
PSX_OVL_INLINE void store_merge(Run& o, uint32_t a, uint32_t v, bool left) {
    call_host<false>(o, [a, v, left](CPUState* ctx) {
        merge_store(ctx, a, v, left);
        return 0u;
    });
}

// ---- The load-delay record (callback slots 64 to 66) ----
// A load whose result the next instruction must not see yet: the register gets `value` and the
// runtime's record keeps the old one for the instruction at `next`.
PSX_OVL_INLINE void ld_stage(Run& o, uint32_t rt, uint32_t value, uint32_t next) {
    if (g.cb->dirty_ram_ld_delay_stage(o.r, rt, value, next)) o.ld_staged = true;
}
PSX_OVL_INLINE uint32_t ld_begin(Run& o, uint32_t pc, uint32_t word) {
    return o.ld_staged ? g.cb->dirty_ram_ld_delay_begin(o.r, pc, word) : 0;
}
PSX_OVL_INLINE void ld_end(Run& o, uint32_t token, uint32_t word) {
    if (!o.ld_staged) return;
    g.cb->dirty_ram_ld_delay_end(o.r, token, word);
    o.ld_staged = false;
}

// ---- Exceptions the interpreter raises itself ----
// Address error (AdEL 4, AdES 5) at pc; in a delay slot the branch at `branch_pc` (else 0) is the
// one the handler sees (EPC, and Cause bit 31). Answers the exception vector.
PSX_OVL_COLD uint32_t address_error(CPUState* ctx, uint32_t pc, uint32_t addr, uint32_t code, uint32_t branch_pc) {
    ctx->cop0[PSX_COP0_BADVADDR] = addr;
    return psx_exception_enter(ctx, pc, code, 0, branch_pc);
}
// Coprocessor unusable at pc for `unit`, with the delay slot as for address errors.
PSX_OVL_COLD uint32_t cop_unusable(CPUState* ctx, uint32_t pc, uint32_t unit, uint32_t branch_pc) {
    return psx_exception_enter(ctx, pc, PSX_EXC_CPU, unit, branch_pc);
}

// ---- Interrupt checks ----
// The quiet outcome of the interrupt check: nothing pending, deferred or due, and a batch fold that
// would only move cycles into the clock.
// The machine's part: time runs, no exception frame, nothing deferred or pending, no save-state
// request, netplay and idle skipping off. Only host code changes these, and COP0 writes and RFE.
PSX_OVL_INLINE bool machine_quiet(const CPUState* ctx) {
    const PsxDirectMemoryView& v = *g.v;
    const uint32_t* const c0 = ctx->cop0;
    if (*v.guest_time_frozen | *v.irq_in_exception | *v.irq_deferred_pending | *v.savestate_pending |
        *v.netplay_session_active | *v.idle_skip_enabled)
        return false;
    return (*v.i_stat & *v.i_mask) == 0 && (c0[PSX_COP0_SR] & c0[PSX_COP0_CAUSE] & 0x300u) == 0;
}
// The rest: no maintenance due on this check, and a batch fold that would only move cycles.
PSX_OVL_INLINE bool clock_quiet() {
    const PsxDirectMemoryView& v = *g.v;
    const Clock& k = clock_words;
    if ((k.maint + 1) % kIrqCadence == 0) return false;
    // The plain charge holds only where replay, stepping, the device service and a local
    // accumulator are all off: there the clock alone decides.
    const bool plain = (seen.m.flags & kModeChargePlain) != 0;
    uint32_t* const acc = plain ? nullptr : *v.cyc_local_acc;
    if (acc && *acc) return false;
    if (!k.batch) return true;
    if (plain) return k.count + k.batch < k.deadline;
    return !(seen.m.flags & kModeReplay) && !*v.event_step_conservative &&
           (*v.in_device_service || k.count + k.batch < k.deadline);
}

PSX_OVL_INLINE void note_quiet(Run& o) {
    ++o.k.quiet;
    ++o.k.maint;
}

PSX_OVL_COLD void check_full(CPUState* ctx, uint32_t pc, bool at) {
    if (at) g.cb->overlay_ci_at_wrapper(ctx, pc);
    else g.cb->overlay_ci_wrapper(ctx);
}

// What a pump at `dest` does: the stretch of n cycles charged, a bail or an RFE escape left to the
// dispatcher, then unless a check ran at this cycle and PC, its quiet outcome made in place. Bit 0
// of the answer: the code may go on at `dest`; bit 1: the check had the quiet outcome; bit 2: the
// full check must run (`pump_checked`); bit 3: the charge called out. next_pc is left as the pump
// leaves it.
enum : uint32_t { kPumpGoOn = 1, kPumpQuiet = 2, kPumpCheck = 4, kPumpCharged = 8 };
// A deferred thread switch ends the run at a block boundary; else the code goes on at the pump's
// destination (next_pc cleared).
PSX_OVL_INLINE uint32_t pump_end(CPUState* ctx, bool boundary, uint32_t out) {
    const PsxDirectMemoryView& v = *g.v;
    if (boundary && *v.irq_deferred_pending && !*v.irq_in_exception) return out;
    ctx->next_pc = 0;
    return out | kPumpGoOn;
}
PSX_OVL_SHARED uint32_t pump_shared(CPUState* ctx, uint32_t n, uint32_t dest, bool boundary) {
    const PsxDirectMemoryView& v = *g.v;
    const uint32_t charged = n && charge(ctx, n) ? uint32_t(kPumpCharged) : 0u;
    ctx->next_pc = dest;
    if (*g.cb->g_psx_call_bail || *v.irq_rfe_pending) return charged;
    uint32_t* const acc = *v.cyc_local_acc;
    const uint64_t now = clock_words.count + clock_words.batch + (acc ? *acc : 0);
    if (*v.irq_last_check_cycle == now && ((*v.irq_last_check_pc ^ dest) & 0x1FFFFFFFu) == 0)
        return pump_end(ctx, boundary, charged);
    if (!(machine_quiet(ctx) && clock_quiet())) return charged | kPumpCheck;
    ++clock_words.quiet;
    ++clock_words.maint;
    return pump_end(ctx, boundary, charged | kPumpQuiet);
}
// The full interrupt check of a pump at `dest` (the latency state in the context), and the rest of
// the pump after it: true when the code may go on at `dest`.
PSX_OVL_SHARED bool pump_checked(CPUState* ctx, uint32_t dest, bool boundary) {
    host_call(ctx, [dest](CPUState* c) {
        check_full(c, dest, true);
        return 0u;
    });
    // The check compiled code gets makes no maintenance poll and leaves the cadence count
    // alone: pass the cadence point here, or every later check would take this path.
    if ((clock_words.maint + 1) % kIrqCadence == 0) ++clock_words.maint;
    if (*g.cb->g_psx_call_bail) return false;
    if (ctx->next_pc == 0) ctx->next_pc = dest;
    if (((ctx->next_pc ^ dest) & 0x1FFFFFFFu) != 0) return false;
    return (pump_end(ctx, boundary, 0) & kPumpGoOn) != 0;
}

// The block-end pump at `dest`, where control goes after a transfer: the stretch charged, a bail or
// an RFE escape left to the dispatcher, the interrupt check unless one ran at this cycle and PC.
// True when the code may go on at `dest` (next_pc is then cleared); false when it must leave, with
// next_pc the PC to continue at. `boundary`: a block boundary, where a deferred thread switch also
// ends the run (the pump after a call made through the dispatcher is none).
PSX_OVL_INLINE bool pump(Run& o, uint32_t dest, bool boundary = true) {
    const uint32_t out = pump_shared(o.ctx, o.cyc, dest, boundary);
    o.cyc = 0;
    if (out & kPumpCharged) [[unlikely]] take(o);
    if (out & kPumpQuiet) o.quiet_at = o.calls;
    if (!(out & kPumpCheck)) [[likely]] return (out & kPumpGoOn) != 0;
    lat_out(o);
    const bool on = pump_checked(o.ctx, dest, boundary);
    lat_in(o);
    take(o);
    return on;
}

// The round of a fast run's loop, which runs nothing but plain arithmetic, RAM loads and stores
// and charges at least a cycle a time round: true when the pump at its end has the quiet outcome,
// which is then made here (the stretch folded in place, the check counted); false, with nothing
// changed, when the ordinary pump must run. With nothing called out since a pump found no bail, no
// RFE escape and the machine quiet (`quiet_at`), only host code could have changed those, and no
// check has run since while the clock moved on: the outcome rests on the cadence and the clock.
PSX_OVL_INLINE bool loop_round(Run& o) {
    if (o.quiet_at != o.calls || !mode(o, kModeChargePlain) || (o.k.maint + 1) % kIrqCadence == 0) return false;
    Clock k = o.k;
    if (o.cyc && !batch_off_clock(k, o.cyc)) return false;
    if (k.batch && k.count + k.batch >= k.deadline) return false;
    o.k = k;
    o.cyc = 0;
    note_quiet(o);
    return true;
}

// After a COP0 write: a software interrupt pending, unmasked and enabled.
PSX_OVL_INLINE bool sw_interrupt_pending(const Run& o) {
    const uint32_t* const c0 = o.ctx->cop0;
    const uint32_t sr = c0[PSX_COP0_SR];
    return ((c0[PSX_COP0_CAUSE] >> 8) & (sr >> 8) & 3) && (sr & 1);
}
// The check made for it, with execution to resume at `resume`: true when it goes on there.
PSX_OVL_INLINE bool cop0_check(Run& o, uint32_t resume) {
    fold(o);
    o.ctx->next_pc = resume;
    call_host<true>(o, [resume](CPUState* ctx) {
        check_full(ctx, resume, false);
        return 0u;
    });
    if (o.ctx->next_pc == 0) o.ctx->next_pc = resume;
    if (((o.ctx->next_pc ^ resume) & 0x1FFFFFFFu) != 0 || *g.cb->g_psx_call_bail) return false;
    o.ctx->next_pc = 0;
    return true;
}

// Leaves the function: the latency state back in the context and the clock words in the runtime
// (every exit has charged its cycles).
PSX_OVL_INLINE void leave(Run& o) {
    lat_out(o);
    clock_write(o.k);
}

// Reports an entry at a PC the function does not know; the dispatcher interprets it.
PSX_OVL_COLD void bad_entry(CPUState* ctx, uint32_t owner, uint32_t pc) {
    if (g.cb) g.cb->psx_native_bad_entry(ctx, owner, pc);
    ctx->next_pc = pc;
}

// ---- Coprocessors, multiply/divide and traps (the callers charge the stretch first) ----
PSX_OVL_COLD void gte_command_call(CPUState* ctx, uint32_t pc, uint32_t command) {
    *g.v->gte_command_pc = pc;
    g.cb->gte_execute(ctx, command);
}
PSX_OVL_INLINE void gte_command(Run& o, uint32_t pc, uint32_t command) {
    call_host<true>(o, [pc, command](CPUState* ctx) {
        gte_command_call(ctx, pc, command);
        return 0u;
    });
}
PSX_OVL_COLD uint32_t mfc2_call(CPUState* ctx, uint32_t rt, uint32_t rd) {
    g.cb->psx_gte_read(ctx, rt);
    return g.cb->gte_read_data(ctx, rd);
}
PSX_OVL_INLINE uint32_t gte_mfc2(Run& o, uint32_t rt, uint32_t rd) {
    return call_host<true>(o, [rt, rd](CPUState* ctx) { return mfc2_call(ctx, rt, rd); });
}
PSX_OVL_INLINE uint32_t gte_cfc2(Run& o, uint32_t rd) { return g.cb->gte_read_ctrl(o.ctx, rd); }
PSX_OVL_COLD void mtc2_call(CPUState* ctx, uint32_t rd, uint32_t value) {
    g.cb->psx_gte_stall(ctx);
    g.cb->gte_write_data(ctx, rd, value);
}
PSX_OVL_INLINE void gte_mtc2(Run& o, uint32_t rd, uint32_t value) {
    call_host<true>(o, [rd, value](CPUState* ctx) {
        mtc2_call(ctx, rd, value);
        return 0u;
    });
}
PSX_OVL_INLINE void gte_ctc2(Run& o, uint32_t rd, uint32_t value) { g.cb->gte_write_ctrl(o.ctx, rd, value); }
PSX_OVL_COLD uint32_t lwc2_call(CPUState* ctx, uint32_t rt, uint32_t addr) {
    g.cb->psx_gte_stall(ctx);
    const uint32_t value = g.cb->psx_cyc_lwc2_read(ctx, addr);
    g.cb->gte_write_data(ctx, rt, value);
    return value;
}
PSX_OVL_INLINE uint32_t gte_lwc2(Run& o, uint32_t rt, uint32_t addr) {
    return call_host<true>(o, [rt, addr](CPUState* ctx) { return lwc2_call(ctx, rt, addr); });
}
PSX_OVL_COLD uint32_t swc2_call(CPUState* ctx, uint32_t pc, uint32_t rt, uint32_t addr) {
    g.cb->psx_gte_stall(ctx);
    *g.cb->g_debug_last_store_pc = pc;
    const uint32_t value = g.cb->gte_read_data(ctx, rt);
    ctx->write_word(addr, value);
    g.cb->gte_precision_store_word(addr, rt);
    return value;
}
PSX_OVL_INLINE uint32_t gte_swc2(Run& o, uint32_t pc, uint32_t rt, uint32_t addr) {
    return call_host<true>(o, [pc, rt, addr](CPUState* ctx) { return swc2_call(ctx, pc, rt, addr); });
}
PSX_OVL_COLD void stall_call(CPUState* ctx) { g.cb->psx_muldiv_stall(ctx); }
PSX_OVL_INLINE void muldiv_stall(Run& o) {
    call_host<true>(o, [](CPUState* ctx) {
        stall_call(ctx);
        return 0u;
    });
}
PSX_OVL_COLD void muldiv_set_call(CPUState* ctx, uint32_t latency) { g.cb->psx_muldiv_set(ctx, latency); }
PSX_OVL_INLINE void muldiv_set(Run& o, uint32_t latency) {
    call_host<false>(o, [latency](CPUState* ctx) {
        muldiv_set_call(ctx, latency);
        return 0u;
    });
}
PSX_OVL_INLINE uint32_t mult_latency_s(int32_t x) { return g.cb->psx_mult_latency_s(x); }
PSX_OVL_INLINE uint32_t mult_latency_u(uint32_t x) { return g.cb->psx_mult_latency_u(x); }
PSX_OVL_COLD int32_t syscall_call(CPUState* ctx, uint32_t pc) { return g.cb->psx_syscall(ctx, pc); }
// SYSCALL at pc: true when the dispatcher's next PC (in next_pc) takes over, false when execution
// goes on after it. A call served through the exception vector ran its handler, and what followed,
// in a nested dispatch: the function leaves even when that left next_pc 0 (it ran to the end), so
// the code after the SYSCALL never runs a second time.
PSX_OVL_INLINE bool syscall(Run& o, uint32_t pc) {
    const bool leave = call_host<true>(o, [pc](CPUState* ctx) { return uint32_t(syscall_call(ctx, pc) != 0); }) != 0;
    o.r[0] = 0;
    return leave || o.ctx->next_pc != 0;
}
PSX_OVL_COLD void rfe_call(CPUState* ctx) {
    const uint32_t sr = ctx->cop0[PSX_COP0_SR];
    ctx->cop0[PSX_COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    g.cb->psx_rfe_mark_escape();
}
// RFE, and a COP0 write to the status or cause register: what the machine's quiet part tests changed.
PSX_OVL_INLINE void rfe(Run& o) {
    rfe_call(o.ctx);
    o.quiet_at = ~0u;
}
PSX_OVL_INLINE void machine_changed(Run& o) {
    o.quiet_at = ~0u;
    o.plain_page = ~0u;
}
PSX_OVL_COLD void nested_call_call(CPUState* ctx, uint32_t target, uint32_t ret) {
    ctx->next_pc = 0;
    g.cb->overlay_dispatch_call_probed(ctx, target, ret);
}
// A call the interpreter makes through the dispatcher (a callee outside interpreted RAM): true when
// it returned to `ret`, false when the dispatcher's next PC (in next_pc) takes over.
PSX_OVL_INLINE bool nested_call(Run& o, uint32_t target, uint32_t ret) {
    call_host<true>(o, [target, ret](CPUState* ctx) {
        nested_call_call(ctx, target, ret);
        return 0u;
    });
    return !*g.cb->g_psx_call_bail && o.ctx->next_pc == 0;
}
PSX_OVL_INLINE bool call_bail() { return *g.cb->g_psx_call_bail != 0; }
// A callee the interpreter follows itself: RAM above the kernel area.
PSX_OVL_INLINE bool followed_callee(const Run&, uint32_t target) {
    if (target & 0x1F800000u) return false;
    const uint32_t off = target & 0x1FFFFFFFu & seen.ram_mask;
    return off > 0xFFFF && off < *g.v->ram_size;
}
PSX_OVL_INLINE void last_store_pc(uint32_t pc) { *g.last_store_pc = pc; }

// ---- PGXP, while tracking is active (the callers test kModePgxp) ----
PSX_OVL_COLD void pgxp_load(CPUState* ctx, uint32_t word, uint32_t addr, uint32_t value) {
    g.cb->pgxp_hooks_table->psx_pgxp_load(ctx, word, addr, value);
}
PSX_OVL_COLD void pgxp_store(CPUState* ctx, uint32_t word, uint32_t addr, uint32_t value) {
    g.cb->pgxp_hooks_table->psx_pgxp_store(ctx, word, addr, value);
}
PSX_OVL_COLD void pgxp_alu(CPUState* ctx, uint32_t word, uint32_t result, uint32_t a, uint32_t b) {
    g.cb->pgxp_hooks_table->psx_pgxp_alu(ctx, word, result, a, b);
}
PSX_OVL_COLD void pgxp_muldiv(CPUState* ctx, uint32_t word, uint32_t hi, uint32_t lo, uint32_t a, uint32_t b) {
    g.cb->pgxp_hooks_table->psx_pgxp_muldiv(ctx, word, hi, lo, a, b);
}
PSX_OVL_COLD void pgxp_cop2(CPUState* ctx, uint32_t word, uint32_t value, uint32_t addr) {
    g.cb->pgxp_hooks_table->psx_pgxp_cop2(ctx, word, value, addr);
}

// ---- Widescreen sites (the margin, and the evaluators of the callback record) ----
// The site forms the generator writes ask the margin where the engine's own evaluator would, and
// call the record's evaluators directly: they change nothing the run keeps in registers.
PSX_OVL_INLINE int32_t ws_margin() { return g.cb->psx_ws_x_margin(); }
// A backdrop value site the generator classified as the interpreter's scan does: the interpreter's
// own step (1: it wrote the destination and noted the event, and the instruction's own work is
// skipped), so that the value, the event and the bounds are those of interpreted code.
PSX_OVL_COLD int32_t backdrop_site(CPUState* ctx, uint32_t pc, uint32_t word, int32_t kind, int32_t site_value) {
    return (*g.v->ws_backdrop_site)(ctx, pc, word, kind, site_value);
}

// ---- Module set-up ----
// A runtime whose view lacks the fields this contract reads keeps the module's code idle: every
// entry reports a bad entry and the dispatcher interprets.
__attribute__((unused)) int32_t init(const OverlayCallbacks* callbacks) {
    if (!callbacks || !callbacks->psx_direct_memory_host_view) return 1;
    const PsxDirectMemoryView* v = callbacks->psx_direct_memory_host_view;
    g.cb = callbacks;
    g.v = v;
    if (v->version != PSX_DIRECT_MEMORY_VIEW_VERSION || v->size < sizeof(PsxDirectMemoryView)) return 1;
    g.load_timing = v->load_delay_enabled() != 0;
    g.exec_pages = v->exec_page_bitmap;
    g.watched_pages = v->overlay_watch_bitmap;
    g.width_stats = v->memory_width_stats;
    g.store_count = v->guest_store_count;
    g.last_store_pc = callbacks->g_debug_last_store_pc;
    g.ready = true;
    return 0;
}

}  // namespace
}  // namespace psx_ovl

#define PSX_OVERLAY_MODULE(pair_id)                                                                       \
    PSX_OVL_EXPORT uint32_t overlay_abi(void) { return PSX_OVERLAY_ABI_VERSION; }                         \
    PSX_OVL_EXPORT uint64_t overlay_pair_id(void) { return (pair_id); }                                  \
    PSX_OVL_EXPORT int32_t overlay_init(const OverlayCallbacks* callbacks) { return psx_ovl::init(callbacks); } \
    /* Every cycle is charged before anything else can see the clock: nothing is ever pending. */        \
    PSX_OVL_EXPORT void overlay_flush_cycles(void) {}
