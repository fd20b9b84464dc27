// generated_code.h — the runtime services that generated guest code calls.
//
// Native guest functions (the generated BIOS and compiled modules) keep the guest registers in
// CPUState and call only these routines for time and memory:
//   - on entry: ++g_psx_cyc_bb_defer; g_psx_last_fn_entry = entry; a nonzero next_pc selects the
//     resume block (then cleared);
//   - every block: psx_cpu_charge(block cycles) first; stores write g_debug_last_store_pc, then call
//     psx_native_store_*; loads go through psx_native_span_*; a run of word stores or loads off one
//     base tries psx_native_store_run_gen / psx_native_load_run_gen first;
//   - every block end: psx_cyc_batch_flush(), then psx_check_interrupts_at(ctx, next guest PC);
//   - these reach the services through their in-place forms over one PsxGenView per function (below),
//     which the function closes after every instruction that is not plain arithmetic or RAM access;
//   - every exit: next_pc = target, then psx_cyc_bb_defer_end(), return to the dispatcher.
// RFE calls psx_rfe_mark_escape(); the context-restore routine calls psx_restore_state_escape();
// SYSCALL/BREAK/overflow/misaligned accesses call the traps of runtime/core/traps.h.
// The clock itself, psx_advance_cycles and multiply/divide timing (psx_mult_latency_s, psx_muldiv_set,
// psx_muldiv_stall) belong to the guest clock (runtime/core/psx_cycles.h, included here).
//
// Main (emulation) thread only.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "psx_bios_backend.h"
#include "psx_cpu.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/traps.h"

extern "C" {

// ---- Owned here ----
extern int g_psx_cyc_bb_defer;          // generated functions entered and not yet left
extern uint32_t g_psx_last_fn_entry;    // entry address of the generated function entered last
extern uint32_t g_debug_last_store_pc;  // guest PC of the store about to be made
extern uint64_t g_psx_game_code_insns;  // the game's instructions run natively (psx_game_code.h)

// Memory statistics, only counted; both arrays belong to the memory bus (its direct memory view
// hands them to compiled overlays). g_psx_direct_memory_stats holds six loads then six stores:
// made in place to RAM and to the scratchpad (generated code reaches only RAM in place), then
// through the bus by region RAM, scratchpad, I/O, other. g_psx_memory_width_stats is
// [operation][address class][width] with operation 1 = loads; the direct path counts [1][0][width].
extern uint64_t g_psx_direct_memory_stats[12];
extern uint64_t g_psx_memory_width_stats[3][4][3];
enum : unsigned {
    PSX_DMS_DIRECT_LOADS = 0,
    PSX_DMS_BUS_LOADS = 2,      // + region
    PSX_DMS_DIRECT_STORES = 6,
    PSX_DMS_STORES = 8,         // + region
};
// Accesses through a replaced bus callback: read byte, read half, read word, write byte, half, word.
extern uint64_t psx_hr_bus_callbacks[6];

// Charges the fixed cycle count of one block (inline below; also an exported symbol).
void psx_cpu_charge(uint32_t n);
// Folds the registered local accumulator, then the pending batch, into the clock.
void psx_cyc_batch_flush(void);
// Ends one deferral level; the last one flushes. Returns the remaining level.
int psx_cyc_bb_defer_end(void);

uint32_t psx_native_span_word(CPUState* ctx, uint32_t address);
uint32_t psx_native_span_half(CPUState* ctx, uint32_t address);
uint32_t psx_native_span_byte(CPUState* ctx, uint32_t address);
void psx_native_store_word(CPUState* ctx, uint32_t address, uint32_t value);
void psx_native_store_half(CPUState* ctx, uint32_t address, uint32_t value);
void psx_native_store_byte(CPUState* ctx, uint32_t address, uint32_t value);

// Slow half of psx_cpu_charge: scaling, a pending batch, or the slow-path flags.
void psx_cpu_charge_slow(uint32_t n);

}  // extern "C"

// Common case (scale 1, nothing pending, no slow-path flag): an add and a compare.
inline void psx_cpu_charge_inline(uint32_t n) {
    if (g_psx_gcs_recip_q16 != kPsxCycleScaleOne || g_psx_cyc_batch != 0 || g_ls_replay_active ||
        g_event_step_conservative) {
        psx_cpu_charge_slow(n);
        return;
    }
    psx_cycle_count += n;
    if (psx_cycle_count >= psx_next_service_cycle && !psx_in_device_service) psx_devices_service_to_now();
}

// The load, store and interrupt-check services in the form generated code calls: their common case
// in place, everything else through the service itself, with the same effects either way.
//   loads:  the direct RAM path of psx_native_span_* (default reader, plain RAM, no guard on);
//   stores: the default writer's plain RAM store (psx_ram_store_plain), counted as a RAM store;
//   checks: the quiet outcome of psx_check_interrupts_at.
// A stand-in runtime that replaces the services themselves (the recompiler's tests) defines
// VESSIK_CONTRACT_STAND_IN, so that every call reaches it.

// Generated code and these in-place forms read and write guest RAM as host words at the host
// address (psx_native_direct_ram, psx_ram_store_plain): the guest is little-endian, so the host
// must be too.
static_assert(std::endian::native == std::endian::little, "guest RAM is accessed as host words: a little-endian host is required");

// The host address of a direct RAM load of `width` bytes, null when the reader must serve it.
// Its parts: the modes (no lockstep, replay, read watch, data-shard recording or DMA; RAM present)
// and the address.
[[gnu::always_inline]] inline bool psx_native_direct_ram_quiet() {
    return !(g_ls_mode | g_ls_replay_active | g_ram_read_watch_active | g_ds_recording | g_dma_exec_depth) &&
           g_psx_ram != nullptr;
}
[[gnu::always_inline]] inline const uint8_t* psx_native_direct_ram_at(uint32_t a, uint32_t width) {
    if (a > 0xBFFFFFFFu || (a & 0x1F800000u) != 0) return nullptr;
    const uint32_t off = a & g_psx_ram_mask & 0x1FFFFFFFu;
    if (off > g_psx_ram_mask - (width - 1)) return nullptr;
    return g_psx_ram + off;
}
[[gnu::always_inline]] inline const uint8_t* psx_native_direct_ram(uint32_t a, uint32_t width) {
    return psx_native_direct_ram_quiet() ? psx_native_direct_ram_at(a, width) : nullptr;
}

// What one generated function has seen of the modes that the common cases of its charges, flushes,
// RAM accesses and interrupt checks test, so that code which calls nothing tests them once instead
// of at every use. Each part is kPsxViewUnseen (not tested since the view was last closed), or the
// outcome of its test. Only a call can change those modes (a bus callback, a service, a trap, the
// full check), or a COP0 write, RFE, multiply/divide timing, a system call: the in-place forms
// close the view whenever they leave their common case, and the emitter closes it after every
// other instruction. The cycle deadline, the maintenance cadence and every address condition are
// still tested at each use.
//   time:  the charge's common case (scale 1, no batch, no replay, not stepping conservatively) and
//          no cycles in a local accumulator, so a flush has nothing to fold;
//   check: the quiet outcome of the interrupt check apart from the clock, the cadence and `time`,
//          and no lockstep window asking for reports (g_ls_block_interest), whose slow path reports;
//   load:  the context reads through the default callbacks and no mode holds the direct RAM load back;
//   store: the context writes through the default callbacks and no mode holds the plain store back.
// Each part tests what the one service it serves would test, so code that calls out between every
// two uses (device polls) pays about what the services' own in-place forms pay.
//   store_page: the RAM page (offset >> 12) that a plain store last passed the page tests for (above
//          the kernel area, wholly off the text image, neither executable nor watched), or
//          kPsxViewNoPage. Those tests change only with a call out, which closes the view, so a plain
//          store into that page skips them; it is not handed on to the next function.
enum : uint8_t { kPsxViewUnseen = 0, kPsxViewQuiet = 1, kPsxViewBusy = 2 };
enum : uint32_t { kPsxViewNoPage = 0xFFFFFu };
// The whole view is one word, so that it takes one host register however many parts a stretch of
// code tests, and a test of two parts is one mask and compare: the four parts two bits each, then
// the page from bit 12 up (the RAM offsets of its first byte, kPsxViewNoPage << 12 for none; no RAM
// offset reaches that).
enum : unsigned { kPsxViewTimeShift = 0, kPsxViewCheckShift = 2, kPsxViewLoadShift = 4, kPsxViewStoreShift = 6 };
enum : uint32_t { kPsxViewPartsMask = 0xFFu, kPsxViewPageMask = ~0xFFFu, kPsxViewClosed = kPsxViewNoPage << 12 };
// The bookkeeping a function keeps in its own view while it runs, so that a block costs no
// read-modify-write of memory for it; each is put back (psx_gen_view_commit) before anything else
// can see it: before every call out (closing the view), at every exit and where inline code reads it.
//   clock (bit 8): the clock is psx_next_service_cycle - `left` rather than psx_cycle_count. Taken
//          with the time part quiet, outside a service and with the deadline ahead by less than
//          2^31 cycles; the deadline changes only in a call out, which closes the view.
//   room (bit 9): `room` more quiet block-end checks are counted here before one meets the
//          maintenance cadence; the counts made so far are how far `room` fell from where
//          g_psx_irq_quick.fast_maintenance puts it. Taken with the check part quiet.
//   `insns`: the game's instructions run and not yet added to g_psx_game_code_insns.
enum : uint32_t { kPsxViewClockLocal = 1u << 8, kPsxViewRoomLocal = 1u << 9, kPsxViewLocalMask = 3u << 8 };
struct PsxGenView {
    uint32_t parts = kPsxViewClosed;  // every part kPsxViewUnseen, no page
    int32_t left = 0;
    uint32_t room = 0;
    uint32_t insns = 0;
    PsxGenView() = default;
    PsxGenView(uint8_t time, uint8_t check, uint8_t load, uint8_t store, uint32_t page = kPsxViewNoPage)
        : parts(uint32_t(time) << kPsxViewTimeShift | uint32_t(check) << kPsxViewCheckShift |
                uint32_t(load) << kPsxViewLoadShift | uint32_t(store) << kPsxViewStoreShift | page << 12) {}
    uint8_t part(unsigned shift) const { return uint8_t((parts >> shift) & 3u); }
    bool clock_local() const { return (parts & kPsxViewClockLocal) != 0; }
    void set_part(unsigned shift, uint8_t value) { parts = (parts & ~(3u << shift)) | uint32_t(value) << shift; }
    uint32_t store_page() const { return parts >> 12; }
    // Whether RAM offset `off` lies in the page held.
    bool holds_page_of(uint32_t off) const { return ((off ^ parts) & kPsxViewPageMask) == 0; }
    void hold_page_of(uint32_t off) { parts = (parts & (uint32_t(kPsxViewPartsMask) | kPsxViewLocalMask)) | (off & kPsxViewPageMask); }
    uint8_t time() const { return part(kPsxViewTimeShift); }
    uint8_t check() const { return part(kPsxViewCheckShift); }
    uint8_t load() const { return part(kPsxViewLoadShift); }
    uint8_t store() const { return part(kPsxViewStoreShift); }
    // Whether the time and check parts are both quiet.
    bool time_and_check_quiet() const {
        constexpr uint32_t mask = 3u << kPsxViewTimeShift | 3u << kPsxViewCheckShift;
        return (parts & mask) == (uint32_t(kPsxViewQuiet) << kPsxViewTimeShift | uint32_t(kPsxViewQuiet) << kPsxViewCheckShift);
    }
};
#ifdef VESSIK_CONTRACT_STAND_IN
[[gnu::always_inline]] inline void psx_gen_view_commit(PsxGenView&) {}
[[gnu::always_inline]] inline void psx_gen_view_take_local(PsxGenView&) {}
inline void psx_gen_count_insns(PsxGenView&, uint32_t n) { g_psx_game_code_insns += n; }
#else
// The quiet block-end checks that may follow from the maintenance count before one meets the
// cadence (the check at count c is quiet unless c + 1 is a multiple of it).
[[gnu::always_inline]] inline uint32_t psx_gen_quiet_room() {
    return kPsxIrqMaintenanceCadence - 1 - (g_psx_irq_quick.fast_maintenance & (kPsxIrqMaintenanceCadence - 1));
}
// Puts what the view keeps back where everything else reads it; the view stays open, and a second
// commit with nothing run between changes nothing. Out of line, the view by value: it stays in the
// caller's registers, and the many closes of a function share one copy of this code.
[[gnu::noinline]] inline void psx_gen_view_put_back(PsxGenView v) {
    if (v.parts & kPsxViewClockLocal) psx_cycle_count = psx_next_service_cycle - uint64_t(int64_t(v.left));
    if (v.parts & kPsxViewRoomLocal) {
        const uint32_t made = psx_gen_quiet_room() - v.room;  // the checks counted in the view
        g_psx_irq_quick.fast_maintenance += made;
        g_psx_irq_quick.in_place_quiet += made;
    }
    g_psx_game_code_insns += v.insns;
}
[[gnu::always_inline]] inline void psx_gen_view_commit(PsxGenView& v) {
    if ((v.parts & kPsxViewLocalMask) | v.insns) psx_gen_view_put_back(v);
    v.insns = 0;
}
// Takes the clock and the cadence into the view where its time and check parts allow.
[[gnu::always_inline]] inline void psx_gen_view_take_local(PsxGenView& v) {
    if (v.time() == kPsxViewQuiet && !(v.parts & kPsxViewClockLocal) && !psx_in_device_service) {
        const uint64_t ahead = psx_next_service_cycle - psx_cycle_count;
        if (psx_next_service_cycle > psx_cycle_count && ahead < (uint64_t(1) << 31)) {
            v.left = int32_t(ahead);
            v.parts |= kPsxViewClockLocal;
        }
    }
    if (v.check() == kPsxViewQuiet && !(v.parts & kPsxViewRoomLocal)) {
        v.room = psx_gen_quiet_room();
        v.parts |= kPsxViewRoomLocal;
    }
}
inline void psx_gen_count_insns(PsxGenView& v, uint32_t n) { v.insns += n; }
#endif
[[gnu::always_inline]] inline void psx_gen_view_close(PsxGenView& v) {
    psx_gen_view_commit(v);
    v.parts = kPsxViewClosed;
}
// A view handed from one generated function to the next through memory: its four parts and what
// it keeps, the page starting unknown. Nothing between two functions of a route reads what the
// view keeps; the route closes the slot (committing it) before anything that may.
[[gnu::always_inline]] inline PsxGenView psx_gen_view_take(PsxGenView& slot) {
    PsxGenView v = slot;
    v.parts |= kPsxViewClosed;
    slot.parts = kPsxViewClosed;
    slot.insns = 0;
    return v;
}
// The slot now holds what the view kept: the function's own view is left with nothing to put back.
[[gnu::always_inline]] inline void psx_gen_view_hand_on(PsxGenView& slot, PsxGenView& v) {
    slot = v;
    v.parts = kPsxViewClosed;
    v.insns = 0;
}

#ifdef VESSIK_CONTRACT_STAND_IN
inline const uint8_t* psx_native_direct_words(CPUState*, uint32_t, uint32_t) { return nullptr; }
inline uint32_t psx_native_span_word_inline(CPUState* ctx, uint32_t a) { return psx_native_span_word(ctx, a); }
inline uint32_t psx_native_span_half_inline(CPUState* ctx, uint32_t a) { return psx_native_span_half(ctx, a); }
inline uint32_t psx_native_span_byte_inline(CPUState* ctx, uint32_t a) { return psx_native_span_byte(ctx, a); }
inline void psx_native_store_word_inline(CPUState* ctx, uint32_t a, uint32_t v) { psx_native_store_word(ctx, a, v); }
inline void psx_native_store_half_inline(CPUState* ctx, uint32_t a, uint32_t v) { psx_native_store_half(ctx, a, v); }
inline void psx_native_store_byte_inline(CPUState* ctx, uint32_t a, uint32_t v) { psx_native_store_byte(ctx, a, v); }
inline void psx_check_interrupts_at_generated(CPUState* ctx, uint32_t pc) { psx_check_interrupts_at(ctx, pc); }
inline void psx_cpu_charge_gen(PsxGenView&, uint32_t n) { psx_cpu_charge_inline(n); }
inline void psx_cyc_batch_flush_gen(PsxGenView&) {
    if (psx_cycles_pending()) psx_cyc_batch_flush();
}
inline uint32_t psx_native_span_word_gen(CPUState* ctx, PsxGenView&, uint32_t a) { return psx_native_span_word(ctx, a); }
inline uint32_t psx_native_span_half_gen(CPUState* ctx, PsxGenView&, uint32_t a) { return psx_native_span_half(ctx, a); }
inline uint32_t psx_native_span_byte_gen(CPUState* ctx, PsxGenView&, uint32_t a) { return psx_native_span_byte(ctx, a); }
inline void psx_native_store_word_gen(CPUState* ctx, PsxGenView&, uint32_t a, uint32_t v) { psx_native_store_word(ctx, a, v); }
template <uint16_t... At>
inline bool psx_native_store_run_gen(const CPUState*, PsxGenView&, uint32_t, const uint32_t (&)[sizeof...(At)], uint32_t) {
    return false;
}
template <uint16_t... At>
inline bool psx_native_load_run_gen(const CPUState*, PsxGenView&, uint32_t, uint32_t (&)[sizeof...(At)]) { return false; }
inline void psx_native_store_half_gen(CPUState* ctx, PsxGenView&, uint32_t a, uint32_t v) { psx_native_store_half(ctx, a, v); }
inline void psx_native_store_byte_gen(CPUState* ctx, PsxGenView&, uint32_t a, uint32_t v) { psx_native_store_byte(ctx, a, v); }
inline void psx_check_interrupts_at_gen(CPUState* ctx, PsxGenView&, uint32_t pc) { psx_check_interrupts_at(ctx, pc); }
inline void psx_muldiv_set_gen(CPUState* ctx, PsxGenView&, uint32_t latency) { psx_muldiv_set(ctx, latency); }
inline void psx_muldiv_stall_gen(CPUState* ctx, PsxGenView&) { psx_muldiv_stall(ctx); }
inline void psx_cyc_bb_defer_end_generated() { psx_cyc_bb_defer_end(); }
inline bool psx_check_interrupts_at_gen_quiet_in_place(const PsxGenView&) { return false; }
inline uint32_t psx_gen_quiet_repeats(PsxGenView&, uint32_t, uint32_t) { return 0; }
inline void psx_gen_function_entry(CPUState*, PsxGenView&, uint32_t) {}
inline void psx_gen_function_return(CPUState*, PsxGenView&, uint32_t) {}
#else
// The host bytes of `bytes` bytes of plain RAM at `a`, when the context reads through the default
// reader and a direct load would be taken; null when the reader must see every word. The kernel's
// guarded blocks compare their range this way: under the default reader a word read of plain RAM
// is those bytes, so one comparison stands for the word reads.
[[gnu::always_inline]] inline const uint8_t* psx_native_direct_words(CPUState* ctx, uint32_t a, uint32_t bytes) {
    return ctx->read_word == &psx_read_word ? psx_native_direct_ram(a, bytes) : nullptr;
}
template <typename T>
[[gnu::always_inline]] inline bool psx_native_span_direct(uint32_t a, uint32_t& out) {
    const uint8_t* p = psx_native_direct_ram(a, sizeof(T));
    if (!p) return false;
    T v;
    __builtin_memcpy(&v, p, sizeof(T));  // the host is little-endian like the guest
    ++g_psx_direct_memory_stats[PSX_DMS_DIRECT_LOADS];
    ++g_psx_memory_width_stats[1][0][sizeof(T) == 4 ? 2 : sizeof(T) - 1];
    out = v;
    return true;
}
[[gnu::always_inline]] inline uint32_t psx_native_span_word_inline(CPUState* ctx, uint32_t a) {
    uint32_t v;
    if (ctx->read_word == &psx_read_word && psx_native_span_direct<uint32_t>(a, v)) [[likely]] return v;
    return psx_native_span_word(ctx, a);
}
[[gnu::always_inline]] inline uint32_t psx_native_span_half_inline(CPUState* ctx, uint32_t a) {
    uint32_t v;
    if (ctx->read_half == &psx_read_half && psx_native_span_direct<uint16_t>(a, v)) [[likely]] return v;
    return psx_native_span_half(ctx, a);
}
[[gnu::always_inline]] inline uint32_t psx_native_span_byte_inline(CPUState* ctx, uint32_t a) {
    uint32_t v;
    if (ctx->read_byte == &psx_read_byte && psx_native_span_direct<uint8_t>(a, v)) [[likely]] return v;
    return psx_native_span_byte(ctx, a);
}
[[gnu::always_inline]] inline void psx_native_store_word_inline(CPUState* ctx, uint32_t a, uint32_t v) {
    if (ctx->write_word == &psx_write_word && psx_ram_store_plain<uint32_t>(a, v)) [[likely]] {
        ++g_psx_direct_memory_stats[PSX_DMS_DIRECT_STORES];
        return;
    }
    psx_native_store_word(ctx, a, v);
}
[[gnu::always_inline]] inline void psx_native_store_half_inline(CPUState* ctx, uint32_t a, uint32_t v) {
    if (ctx->write_half == &psx_write_half && psx_ram_store_plain<uint16_t>(a, uint16_t(v))) [[likely]] {
        ++g_psx_direct_memory_stats[PSX_DMS_DIRECT_STORES];
        return;
    }
    psx_native_store_half(ctx, a, v);
}
[[gnu::always_inline]] inline void psx_native_store_byte_inline(CPUState* ctx, uint32_t a, uint32_t v) {
    if (ctx->write_byte == &psx_write_byte && psx_ram_store_plain<uint8_t>(a, uint8_t(v))) [[likely]] {
        ++g_psx_direct_memory_stats[PSX_DMS_DIRECT_STORES];
        return;
    }
    psx_native_store_byte(ctx, a, v);
}
[[gnu::always_inline]] inline void psx_check_interrupts_at_generated(CPUState* ctx, uint32_t pc) { psx_check_interrupts_at_inline(ctx, pc); }

// ---- The same services through a view (PsxGenView) ----
[[gnu::always_inline]] inline bool psx_gen_view_time(PsxGenView& v) {
    if (v.time() == kPsxViewUnseen)
        v.set_part(kPsxViewTimeShift, g_psx_gcs_recip_q16 == kPsxCycleScaleOne && !psx_cycles_pending() &&
                                              !g_ls_replay_active && !g_event_step_conservative
                                          ? kPsxViewQuiet : kPsxViewBusy);
    return v.time() == kPsxViewQuiet;
}
[[gnu::always_inline]] inline bool psx_gen_view_check(const CPUState* ctx, PsxGenView& v) {
    if (v.check() == kPsxViewUnseen) {
        v.set_part(kPsxViewCheckShift, psx_check_interrupts_state_quiet(ctx) && g_idle_skip_enabled == 0 &&
                                               g_ls_block_interest == 0
                                           ? kPsxViewQuiet : kPsxViewBusy);
    }
    return v.check() == kPsxViewQuiet;
}
[[gnu::always_inline]] inline bool psx_gen_view_load(const CPUState* ctx, PsxGenView& v) {
    if (v.load() == kPsxViewUnseen)
        v.set_part(kPsxViewLoadShift, ctx->read_word == &psx_read_word && ctx->read_half == &psx_read_half &&
                                              ctx->read_byte == &psx_read_byte && psx_native_direct_ram_quiet()
                                          ? kPsxViewQuiet : kPsxViewBusy);
    return v.load() == kPsxViewQuiet;
}
[[gnu::always_inline]] inline bool psx_gen_view_store(const CPUState* ctx, PsxGenView& v) {
    if (v.store() == kPsxViewUnseen)
        // An access record armed for this frame notes the clock with each store: such stores go to
        // the service, before which the view puts its clock back (the frame changes only in a call).
        v.set_part(kPsxViewStoreShift, ctx->write_word == &psx_write_word && ctx->write_half == &psx_write_half &&
                                               ctx->write_byte == &psx_write_byte && psx_ram_store_plain_quiet() &&
                                               !debug_access_record_armed_now(s_frame_count)
                                           ? kPsxViewQuiet : kPsxViewBusy);
    return v.store() == kPsxViewQuiet;
}

// psx_cpu_charge_inline: with the time view quiet, the add and the deadline compare.
[[gnu::always_inline]] inline void psx_cpu_charge_gen_plain(PsxGenView& v, uint32_t n);
// The charge with the clock in the view: the clock reaches the deadline exactly when nothing is
// left before it.
[[gnu::always_inline]] inline void psx_cpu_charge_gen_local(PsxGenView& v, uint32_t n) {
    v.left -= int32_t(n);
    if (v.left <= 0) [[unlikely]] {
        psx_gen_view_close(v);
        psx_devices_service_to_now();
    }
}
// Any other view out of line, by value (so that it stays in registers): the clock taken into the
// view where it can be, else the charge as through the time part.
[[gnu::noinline]] inline PsxGenView psx_cpu_charge_gen_rest(PsxGenView v, uint32_t n) {
    if (psx_gen_view_time(v)) psx_gen_view_take_local(v);
    if (v.clock_local())
        psx_cpu_charge_gen_local(v, n);
    else
        psx_cpu_charge_gen_plain(v, n);
    return v;
}
[[gnu::always_inline]] inline void psx_cpu_charge_gen(PsxGenView& v, uint32_t n) {
    if (v.clock_local()) [[likely]] {
        psx_cpu_charge_gen_local(v, n);
        return;
    }
    v = psx_cpu_charge_gen_rest(v, n);
}
[[gnu::always_inline]] inline void psx_cpu_charge_gen_plain(PsxGenView& v, uint32_t n) {
    if (psx_gen_view_time(v)) [[likely]] {
        psx_cycle_count += n;
        if (psx_cycle_count >= psx_next_service_cycle && !psx_in_device_service) [[unlikely]] {
            psx_gen_view_close(v);
            psx_devices_service_to_now();
        }
        return;
    }
    psx_gen_view_close(v);
    psx_cpu_charge_inline(n);
}
// The block-end flush (psx_cyc_batch_flush when cycles are pending): nothing to do while the time
// view is quiet.
[[gnu::always_inline]] inline void psx_cyc_batch_flush_gen(PsxGenView& v) {
    if (psx_gen_view_time(v)) [[likely]] return;
    if (!psx_cycles_pending()) return;
    psx_gen_view_close(v);
    psx_cyc_batch_flush();
}
// The host address of a direct RAM load of `width` bytes at an aligned address, null when the
// address rules it out or is not aligned (generated code's loads always are; any other goes to the
// service, whose in-place form takes it as before). An aligned offset under the mask has all its
// bytes in RAM, whose size is a power of two, so the end of RAM needs no test of its own.
template <uint32_t width>
[[gnu::always_inline]] inline const uint8_t* psx_native_direct_ram_aligned_at(uint32_t a) {
    static_assert(width == 1 || width == 2 || width == 4, "a load is a byte, a half or a word");
    if (a > 0xBFFFFFFFu || (a & (0x1F800000u | (width - 1))) != 0) return nullptr;
    return g_psx_ram + (a & g_psx_ram_mask & 0x1FFFFFFFu);
}
// The loads and stores: when the view or the address rules the in-place form out, the service's
// own in-place form would decline too, or the service is called for an unaligned load.
template <typename T>
[[gnu::always_inline]] inline bool psx_native_span_gen(const CPUState* ctx, PsxGenView& v, uint32_t a, uint32_t& out) {
    const uint8_t* p = psx_native_direct_ram_aligned_at<sizeof(T)>(a);  // the address first: it needs no view
    if (!p || !psx_gen_view_load(ctx, v)) return false;
    T x;
    __builtin_memcpy(&x, p, sizeof(T));
    ++g_psx_direct_memory_stats[PSX_DMS_DIRECT_LOADS];
    ++g_psx_memory_width_stats[1][0][sizeof(T) == 4 ? 2 : sizeof(T) - 1];
    out = x;
    return true;
}
[[gnu::always_inline]] inline uint32_t psx_native_span_word_gen(CPUState* ctx, PsxGenView& v, uint32_t a) {
    uint32_t x;
    if (psx_native_span_gen<uint32_t>(ctx, v, a, x)) [[likely]] return x;
    psx_gen_view_close(v);
    return psx_native_span_word(ctx, a);
}
[[gnu::always_inline]] inline uint32_t psx_native_span_half_gen(CPUState* ctx, PsxGenView& v, uint32_t a) {
    uint32_t x;
    if (psx_native_span_gen<uint16_t>(ctx, v, a, x)) [[likely]] return x;
    psx_gen_view_close(v);
    return psx_native_span_half(ctx, a);
}
[[gnu::always_inline]] inline uint32_t psx_native_span_byte_gen(CPUState* ctx, PsxGenView& v, uint32_t a) {
    uint32_t x;
    if (psx_native_span_gen<uint8_t>(ctx, v, a, x)) [[likely]] return x;
    psx_gen_view_close(v);
    return psx_native_span_byte(ctx, a);
}
// The plain store's tests (psx_ram_store_plain_offset and the store view), the page's part skipped
// when the view holds the page as passed.
template <typename T>
[[gnu::always_inline]] inline bool psx_native_store_gen_offset(const CPUState* ctx, PsxGenView& v, uint32_t a, T x, uint32_t& off) {
    constexpr uint32_t width = sizeof(T);
    if (a > 0xBFFFFFFFu || (a & (0x1F800000u | (width - 1))) != 0) return false;
    off = a & g_psx_ram_mask;
    if (v.holds_page_of(off)) [[likely]] {
        // Never true for a held page (it is above the kernel area); tested so that the compiler
        // knows it, as it does after the full tests.
        if (off <= 0xFFFF) return false;
        if constexpr (width == 4) {
            if (x == 0x2000 || off == PSX_D44_WATCH_OFFSET) return false;  // what the word guards look at
        }
        return true;  // the page is only held while the store view is quiet
    }
    if (!psx_ram_store_plain_offset<T>(a, x, off) || !psx_gen_view_store(ctx, v)) return false;
    const uint32_t base = off & ~0xFFFu;
    if (base + 0x1000u <= g_psx_text_write_lo || base >= g_psx_text_write_hi) v.hold_page_of(off);
    return true;
}
template <typename T>
[[gnu::always_inline]] inline bool psx_native_store_gen(const CPUState* ctx, PsxGenView& v, uint32_t a, T x) {
    uint32_t off;
    if (!psx_native_store_gen_offset<T>(ctx, v, a, x, off)) return false;
    // Both ways above have tested it; said again for the compiler, which the two ways can lose it
    // for (the store hook's card windows lie below).
    if (off <= 0xFFFF) __builtin_unreachable();
    psx_ram_store_plain_commit<T>(off, x);
    ++g_psx_direct_memory_stats[PSX_DMS_DIRECT_STORES];
    return true;
}
// A run of word stores off one base with nothing between them (a function's register saves):
// word i goes to lo + At[i] with the value x[i], in program order, lo being the lowest address.
// When every word would take the in-place store (aligned, one RAM page above the kernel area and
// off the text image, the page neither executable nor watched, no guarded value or offset, the
// store view quiet) all are written and counted at once and the last store's PC is noted, exactly
// as the stores one by one would leave it; otherwise nothing is done and false sends the caller
// to those stores, so every rare case goes the usual way. The offsets are constants, so the
// tests and writes unfold at compile time.
template <uint16_t... At, size_t... I>
[[gnu::always_inline]] inline bool psx_native_store_run(const CPUState* ctx, PsxGenView& v, uint32_t lo, const uint32_t* x,
                                                        uint32_t last_pc, std::index_sequence<I...>) {
    constexpr uint32_t n = sizeof...(At), span = std::max({uint32_t(At)...});
    static_assert(span <= 0xFFC && ((At % 4 == 0) && ...), "a run is whole words within one page's reach");
    const uint32_t hi = lo + span;  // the last word's address
    if (hi < lo || (lo >> 12) != (hi >> 12)) return false;  // wraps or crosses a page
    // The first word's address tests stand for every word's: the words share the page and the
    // address bits above it. The watched offset anywhere in the range sends the run the usual way.
    uint32_t off = 0;
    if (!psx_ram_store_plain_offset<uint32_t>(lo, 1u, off) || (hi & g_psx_ram_mask) - off != span ||
        (off + span + 4 > g_psx_text_write_lo && off < g_psx_text_write_hi) || PSX_D44_WATCH_OFFSET - off <= span)
        return false;
    if (((x[I] == 0x2000u) | ...) || !psx_gen_view_store(ctx, v)) return false;
    if (g_debug_store_hook_on) [[unlikely]] {
        static constexpr uint16_t at[] = {At...};
        if (g_debug_store_hook_on == kStoreHookAll && debug_store_hook_run_ring_only(off, off + span + 3)) [[likely]] {
            // Only the all-store ring takes these words: their entries at once.
            debug_all_stores_append_words(off, at, x, n, last_pc);
            (__builtin_memcpy(g_psx_ram + off + At, &x[I], 4), ...);
        } else {
            // The hook sees each word as its own store would show it: its PC, the value it replaces.
            // A loop, not unfolded: the hook's code once per run.
            // The offsets are below the RAM's 8 MiB (the mask says so to the compiler too).
            for (uint32_t k = 0; k < n; ++k) {
                const uint32_t word = (off + at[k]) & 0x7FFFFFu;
                g_debug_last_store_pc = last_pc - 4 * (n - 1 - k);
                psx_ram_store_plain_hook<uint32_t>(word, x[k]);
                __builtin_memcpy(g_psx_ram + word, &x[k], 4);
            }
        }
    } else {
        (__builtin_memcpy(g_psx_ram + off + At, &x[I], 4), ...);
    }
    g_psx_memory_width_stats[2][0][2] += n;
    g_guest_store_count += n;
    g_psx_direct_memory_stats[PSX_DMS_DIRECT_STORES] += n;
    g_debug_last_store_pc = last_pc;
    return true;
}
// A run of word loads off one base (a function's register restores): word i from lo + At[i] into
// w[i]. When every load would be direct (aligned, one RAM page, the load view quiet) all are read
// and counted at once; otherwise nothing is read and false sends the caller to the loads one by one.
template <uint16_t... At, size_t... I>
[[gnu::always_inline]] inline bool psx_native_load_run(const CPUState* ctx, PsxGenView& v, uint32_t lo, uint32_t* w,
                                                       std::index_sequence<I...>) {
    constexpr uint32_t n = sizeof...(At), span = std::max({uint32_t(At)...});
    static_assert(span <= 0xFFC && ((At % 4 == 0) && ...), "a run is whole words within one page's reach");
    const uint32_t hi = lo + span;
    if ((lo & 3) != 0 || hi < lo || (lo >> 12) != (hi >> 12)) return false;
    const uint8_t* p = psx_native_direct_ram_at(lo, 4);
    if (!p || (hi & g_psx_ram_mask) - (lo & g_psx_ram_mask) != span || !psx_gen_view_load(ctx, v)) return false;
    (__builtin_memcpy(&w[I], p + At, 4), ...);
    g_psx_direct_memory_stats[PSX_DMS_DIRECT_LOADS] += n;
    g_psx_memory_width_stats[1][0][2] += n;
    return true;
}
template <uint16_t... At>
[[gnu::always_inline]] inline bool psx_native_load_run_gen(const CPUState* ctx, PsxGenView& v, uint32_t lo,
                                                           uint32_t (&w)[sizeof...(At)]) {
    return psx_native_load_run<At...>(ctx, v, lo, w, std::make_index_sequence<sizeof...(At)>{});
}
template <uint16_t... At>
[[gnu::always_inline]] inline bool psx_native_store_run_gen(const CPUState* ctx, PsxGenView& v, uint32_t lo,
                                                            const uint32_t (&x)[sizeof...(At)], uint32_t last_pc) {
    return psx_native_store_run<At...>(ctx, v, lo, x, last_pc, std::make_index_sequence<sizeof...(At)>{});
}
[[gnu::always_inline]] inline void psx_native_store_word_gen(CPUState* ctx, PsxGenView& v, uint32_t a, uint32_t x) {
    if (psx_native_store_gen<uint32_t>(ctx, v, a, x)) [[likely]] return;
    psx_gen_view_close(v);
    psx_native_store_word(ctx, a, x);
}
[[gnu::always_inline]] inline void psx_native_store_half_gen(CPUState* ctx, PsxGenView& v, uint32_t a, uint32_t x) {
    if (psx_native_store_gen<uint16_t>(ctx, v, a, uint16_t(x))) [[likely]] return;
    psx_gen_view_close(v);
    psx_native_store_half(ctx, a, x);
}
[[gnu::always_inline]] inline void psx_native_store_byte_gen(CPUState* ctx, PsxGenView& v, uint32_t a, uint32_t x) {
    if (psx_native_store_gen<uint8_t>(ctx, v, a, uint8_t(x))) [[likely]] return;
    psx_gen_view_close(v);
    psx_native_store_byte(ctx, a, x);
}
// psx_check_interrupts_at_inline: with the check and time views quiet, only the cadence is tested.
[[gnu::always_inline]] inline void psx_check_interrupts_at_gen_kept(CPUState* ctx, PsxGenView& v, uint32_t pc);
// The check through the view reads the counts and the clock where the runtime keeps them: what the
// view keeps goes back first and is taken anew after.
[[gnu::always_inline]] inline void psx_check_interrupts_at_gen(CPUState* ctx, PsxGenView& v, uint32_t pc) {
    psx_gen_view_commit(v);
    v.parts &= ~kPsxViewLocalMask;
    psx_check_interrupts_at_gen_kept(ctx, v, pc);
    // The check has counted itself: the view takes the clock and the counts anew where it is open.
    psx_gen_view_take_local(v);
}
[[gnu::always_inline]] inline void psx_check_interrupts_at_gen_kept(CPUState* ctx, PsxGenView& v, uint32_t pc) {
    if (psx_gen_view_check(ctx, v) && psx_gen_view_time(v) &&
        (g_psx_irq_quick.fast_maintenance + 1) % kPsxIrqMaintenanceCadence != 0) [[likely]] {
        ++g_psx_irq_quick.at_calls;
        psx_check_interrupts_note_quiet();
        return;
    }
    // Not quiet by the check view: the check's own quiet test would fail as well.
    if (v.check() == kPsxViewBusy) {
        // A lockstep window: `pc` leads the block that runs next (after any interrupt the check
        // delivered, which runs inside it), so it is reported once the check is done.
        if (g_ls_block_interest & kLsBlockInterestLeaders) [[unlikely]] {
            psx_gen_view_close(v);
            psx_check_interrupts_at(ctx, pc);
            ls_at_leader(pc, ctx);
            return;
        }
        // A netplay session's quiet check leaves every part of the view as tested (with the time
        // view quiet there is no batch to fold), so the view stays open.
        if (psx_check_interrupts_at_netplay_quiet(ctx, pc)) return;
        psx_gen_view_close(v);
        psx_check_interrupts_at(ctx, pc);
    } else {
        psx_gen_view_close(v);
        psx_check_interrupts_at_inline(ctx, pc);
    }
}

// The quiet outcome of psx_check_interrupts_at_gen from a view already seen quiet, counted in place
// with two increments (in_place_quiet stands for the check's three statistics); false leaves the
// check to psx_check_interrupts_at_gen. Headers of generated code wrap it with their out-of-line rest.
[[gnu::always_inline]] inline bool psx_check_interrupts_at_gen_quiet_in_place(PsxGenView& v) {
    // Counted in the view: the check that meets the cadence goes the full way, and so does the
    // first after the view opens, which takes the count into it.
    if (v.time_and_check_quiet() && (v.parts & kPsxViewRoomLocal) && v.room != 0) [[likely]] {
        --v.room;
        return true;
    }
    return false;
}

// A wait on a flag: a block that loops back to itself loading one RAM word at `a`, comparing it and
// at most adding to a register the loop reads nowhere else, has just passed through and goes round
// again. The passes that would follow quietly (each check counted in the view, each charge of
// `cycles` short of the deadline, each load direct) see the very same word, as nothing runs
// between them that could write it, so they are made at once: their checks, cycles and load
// statistics here, the rest by the caller (how many is returned). The view is left as after them.
[[gnu::always_inline]] inline uint32_t psx_gen_quiet_repeats(PsxGenView& v, uint32_t a, uint32_t cycles) {
    if (!v.time_and_check_quiet() || !(v.parts & kPsxViewRoomLocal) || !v.clock_local() ||
        v.load() != kPsxViewQuiet || v.left <= 0 || !psx_native_direct_ram_aligned_at<4>(a))
        return 0;
    const uint32_t k = std::min(v.room, uint32_t(v.left - 1) / cycles);
    v.room -= k;
    v.left -= int32_t(k * cycles);
    g_psx_direct_memory_stats[PSX_DMS_DIRECT_LOADS] += k;
    g_psx_memory_width_stats[1][0][2] += k;
    return k;
}

// Multiply/divide timing (psx_muldiv_set, psx_muldiv_stall) with the time view quiet: no cycles
// to fold and the scale one, so the unit's ready cycle is the clock plus the latency, and a result
// that is ready, or lands while the reading instruction issues, costs no charge. A real wait is the
// service's plain advance: the clock moves to the ready cycle, the overlap of the load in flight is
// used up by it, and the devices run once the deadline is reached, which closes the view. Any
// other time view goes to the service, and the view is closed after it.
// The clock as the view has it: inline code that reads the clock reads it here.
[[gnu::always_inline]] inline uint64_t psx_gen_view_clock(const PsxGenView& v) {
    return v.clock_local() ? psx_next_service_cycle - uint64_t(int64_t(v.left)) : psx_cycle_count;
}
[[gnu::always_inline]] inline void psx_muldiv_set_gen(CPUState* ctx, PsxGenView& v, uint32_t latency) {
    if (psx_gen_view_time(v)) [[likely]] {
        ctx->muldiv_ready_cycle = psx_gen_view_clock(v) + latency;
        return;
    }
    psx_gen_view_close(v);
    psx_muldiv_set(ctx, latency);
}
[[gnu::always_inline]] inline void psx_muldiv_stall_gen(CPUState* ctx, PsxGenView& v) {
    if (v.clock_local()) [[likely]] {
        const uint32_t stall = psx_muldiv_wait(ctx, psx_gen_view_clock(v));
        if (!stall) return;
        if (stall < uint32_t(v.left)) [[likely]] {
            v.left -= int32_t(stall);
            return;
        }
        // The wait reaches the deadline (a ready cycle from before a state load may lie far ahead).
        psx_gen_view_close(v);
        psx_cycle_count += stall;
        psx_devices_service_to_now();
        return;
    }
    if (psx_gen_view_time(v)) [[likely]] {
        const uint32_t stall = psx_muldiv_wait(ctx, psx_cycle_count);
        if (!stall) return;
        psx_cycle_count += stall;
        if (psx_cycle_count >= psx_next_service_cycle && !psx_in_device_service) [[unlikely]] {
            psx_gen_view_close(v);
            psx_devices_service_to_now();
        }
        return;
    }
    psx_gen_view_close(v);
    psx_muldiv_stall(ctx);
}

// A game's function at its entry and at a return (`entry` its entry address), for the lockstep's
// function check: a set function window makes the check view busy, so the quiet one costs no more
// than the view's test, which the entry makes for the block-end checks that follow.
[[gnu::always_inline]] inline void psx_gen_function_entry(CPUState* ctx, PsxGenView& v, uint32_t entry) {
    if (psx_gen_view_check(ctx, v)) [[likely]] return;
    if (g_ls_block_interest & kLsBlockInterestFunctions) [[unlikely]] {
        psx_gen_view_close(v);
        ls_func_enter_at(entry, ctx);
    }
}
// After the block-end check of the return, which leaves the check view as tested or closed.
[[gnu::always_inline]] inline void psx_gen_function_return(CPUState* ctx, PsxGenView& v, uint32_t entry) {
    if (v.check() == kPsxViewQuiet) [[likely]] return;
    if (g_ls_block_interest & kLsBlockInterestFunctions) [[unlikely]] {
        psx_gen_view_close(v);
        ls_func_return_at(entry, ctx);
    }
}

// The exit of a generated function: psx_cyc_bb_defer_end with the flush called only when it has
// something to fold (the flush returns at once otherwise).
[[gnu::always_inline]] inline void psx_cyc_bb_defer_end_generated() {
    int level = g_psx_cyc_bb_defer;  // read once: the store just made need not be read back
    if (level > 0) g_psx_cyc_bb_defer = --level;
    if (level == 0 && psx_cycles_pending()) psx_cyc_batch_flush();
}
#endif
