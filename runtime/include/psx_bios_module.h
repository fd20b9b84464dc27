// psx_bios_module.h — the BIOS module contract: what the C++ that `vessik-bios --module` writes for a
// player's BIOS image compiles against, and all it compiles against.
//
// A BIOS module links nothing of the runtime. It receives the overlay callback record
// (psx_overlay_callbacks.h) and the host services record (psx_bios_host_services.h) in
// `psx_bios_module_init` and reaches the runtime only through them: the block charge, the interrupt
// check at block ends, the traps, multiply/divide timing, the escapes of RFE and the state restore,
// and guest memory through the context's own bus callbacks. The module runs the runtime's dispatch
// loop (psx_dispatch_loop.h, inline) over its own dispatch table, offering each PC, in the runtime's
// order, to the mods' guest functions, the BIOS-call emulation hook, the call-vector stubs, the
// function-override hook, its table, the runtime's RAM path and last the trap for unmapped PCs.
//
// The generated code names the services as the built-in BIOS's contract does (psx_cpu_charge_gen,
// psx_native_span_*_gen, psx_check_interrupts_at_gen, ...); here each is its plain call through the
// records, with no in-place fast forms. `PSX_BIOS_MODULE_DEFINE(backend)`, in the generated tables
// file, defines the module's link to the runtime, its dispatcher and its four exports.
//
// Emulation thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "overlay_codegen_hash.h"
#include "psx_bios_backend.h"
#include "psx_bios_host_services.h"
#include "psx_cpu.h"
#include "psx_dispatch_loop.h"
#include "psx_overlay_callbacks.h"

namespace psx_bm {

// The module's link to the runtime, set once by psx_bios_module_init.
struct Links {
    const OverlayCallbacks* cb = nullptr;
    BiosHostServices s{};
    int bb_defer = 0;           // generated functions entered and not yet left
    uint32_t last_fn_entry = 0;  // entry address of the generated function entered last
};
inline Links g;

}  // namespace psx_bm

// The words the generated code names, in this module.
#define g_psx_cyc_bb_defer (psx_bm::g.bb_defer)
#define g_psx_last_fn_entry (psx_bm::g.last_fn_entry)
#define g_debug_last_store_pc (*psx_bm::g.cb->g_debug_last_store_pc)

struct PsxGenView {};
inline void psx_gen_view_close(PsxGenView&) {}

inline void psx_cpu_charge_gen(PsxGenView&, uint32_t n) { psx_bm::g.cb->overlay_cpu_charge(n); }
// Every charge goes straight into the runtime's clock: there is no batch of this module's to fold.
inline void psx_cyc_batch_flush_gen(PsxGenView&) {}
inline void psx_cyc_bb_defer_end_generated() {
    if (psx_bm::g.bb_defer > 0) --psx_bm::g.bb_defer;
}
inline void psx_check_interrupts_at_gen(CPUState* ctx, PsxGenView&, uint32_t pc) {
    psx_bm::g.cb->overlay_ci_at_wrapper(ctx, pc);
}

inline uint32_t psx_native_span_word_gen(CPUState* ctx, PsxGenView&, uint32_t a) { return ctx->read_word(a); }
inline uint32_t psx_native_span_half_gen(CPUState* ctx, PsxGenView&, uint32_t a) { return ctx->read_half(a); }
inline uint32_t psx_native_span_byte_gen(CPUState* ctx, PsxGenView&, uint32_t a) { return ctx->read_byte(a); }
inline void psx_native_store_word_gen(CPUState* ctx, PsxGenView&, uint32_t a, uint32_t v) { ctx->write_word(a, v); }
inline void psx_native_store_half_gen(CPUState* ctx, PsxGenView&, uint32_t a, uint32_t v) {
    ctx->write_half(a, uint16_t(v));
}
inline void psx_native_store_byte_gen(CPUState* ctx, PsxGenView&, uint32_t a, uint32_t v) {
    ctx->write_byte(a, uint8_t(v));
}
// Runs of loads and stores and direct reads of guarded kernel bytes always take the word-by-word way.
template <uint16_t... At>
inline bool psx_native_store_run_gen(const CPUState*, PsxGenView&, uint32_t, const uint32_t (&)[sizeof...(At)], uint32_t) {
    return false;
}
template <uint16_t... At>
inline bool psx_native_load_run_gen(const CPUState*, PsxGenView&, uint32_t, uint32_t (&)[sizeof...(At)]) {
    return false;
}
inline const uint8_t* psx_native_direct_words(CPUState*, uint32_t, uint32_t) { return nullptr; }

inline void psx_arith_overflow(CPUState* ctx) { psx_bm::g.s.arith_overflow(ctx); }
inline void psx_break(CPUState* ctx, uint32_t code, uint32_t pc) { psx_bm::g.s.break_trap(ctx, code, pc); }
inline void psx_unaligned_access(CPUState* ctx, uint32_t a, uint32_t pc) { psx_bm::g.s.unaligned_access(ctx, a, pc); }
// The generated code has stored the SYSCALL's PC in next_pc.
inline int psx_syscall(CPUState* ctx) { return psx_bm::g.cb->psx_syscall(ctx, ctx->next_pc); }
inline void psx_unknown_dispatch(CPUState* ctx, uint32_t pc, uint32_t key) {
    psx_bm::g.cb->psx_unknown_dispatch(ctx, pc, key);
}
inline int psx_rfe_mark_escape() { return psx_bm::g.cb->psx_rfe_mark_escape(); }
inline int psx_restore_state_escape() { return psx_bm::g.cb->psx_restore_state_escape(); }
inline uint32_t psx_mult_latency_s(int32_t x) { return psx_bm::g.cb->psx_mult_latency_s(x); }
inline uint32_t psx_mult_latency_u(uint32_t x) { return psx_bm::g.cb->psx_mult_latency_u(x); }
inline void psx_muldiv_set(CPUState* ctx, uint32_t latency) { psx_bm::g.cb->psx_muldiv_set(ctx, latency); }
inline void psx_muldiv_stall(CPUState* ctx) { psx_bm::g.cb->psx_muldiv_stall(ctx); }

namespace psx_bm {

// The fixed places of the kernel and the payload, which the runtime's dispatcher folds PCs by: a
// profile's region description must put them there.
constexpr uint32_t kKernelRamLo = 0x500, kKernelRamHi = 0x4B9F;
constexpr uint32_t kKernelRomLo = 0x1FC1E4D4, kKernelRomHi = 0x1FC22B73, kKernelRomToRam = 0x1FC1DFD4;
constexpr uint32_t kPayloadRamLo = 0x30000, kPayloadRamHi = 0x43D43, kPayloadRamToRom = 0x1FBDA500;
constexpr uint32_t kRomLo = 0x1FC00000, kRomHi = 0x1FC7FFFF;
constexpr uint32_t kJrT0 = 0x01000008;

inline uint32_t table_key(uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFF;
    if ((pc & 0x1F800000) == 0) {
        uint32_t key = phys & *g.s.ram_mask;
        if (key >= kPayloadRamLo && key <= kPayloadRamHi) key += kPayloadRamToRom;
        return key;
    }
    if (phys >= kKernelRomLo && phys <= kKernelRomHi) return phys - kKernelRomToRam;
    return phys;
}

inline uint32_t home_of(uint32_t key) {
    if (key >= kKernelRamLo && key <= kKernelRamHi) return key;
    if (key >= kPayloadRamLo + kPayloadRamToRom && key <= kPayloadRamHi + kPayloadRamToRom) return key + 0x60425B00;
    if (key >= kRomLo && key <= kRomHi) return key | 0xA0000000;
    return 0;
}

inline PsxGuestFn find(const PsxDispatchEntry* rows, uint32_t n, uint32_t key) {
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (rows[mid].key < key) lo = mid + 1;
        else hi = mid;
    }
    return lo < n && rows[lo].key == key ? rows[lo].fn : nullptr;
}

// The standard table-jump stub at 0xA0/0xB0/0xC0, charged as its instructions; false when the words
// there are anything else.
inline bool vector_stub(CPUState* ctx, uint32_t pc, uint32_t phys) {
    uint32_t w[4];
    for (int i = 0; i < 4; ++i) w[i] = ctx->read_word(phys + 4 * uint32_t(i));
    uint32_t target;
    int insns;
    if ((w[0] >> 16) == 0x3C08 && (w[1] >> 16) == 0x2508 && w[2] == kJrT0 && w[3] == 0) {
        target = (w[0] << 16) + uint32_t(int32_t(int16_t(w[1] & 0xFFFF)));
        insns = 4;
    } else if ((w[0] >> 16) == 0x2408 && w[1] == kJrT0 && w[2] == 0 && w[3] == 0) {
        target = uint32_t(int32_t(int16_t(w[0] & 0xFFFF)));
        insns = 3;
    } else {
        return false;
    }
    for (int i = 0; i < insns; ++i) g.cb->psx_icache_fetch_fn(ctx, pc + 4 * uint32_t(i));
    g.cb->overlay_cpu_charge(uint32_t(insns));
    ctx->gpr[8] = target;
    ctx->next_pc = target;
    return true;
}

inline void dispatch_one(CPUState* ctx, uint32_t pc, uint32_t return_pc, const PsxDispatchEntry* rows, uint32_t n) {
    const BiosHostServices& s = g.s;
    const uint32_t phys = pc & 0x1FFFFFFF;
    if (*s.mod_guest_functions && s.mod_dispatch_guest_function(ctx, pc)) return;
    if (*s.bios_hle_hook && (*s.bios_hle_hook)(ctx, phys)) {
        ctx->next_pc = ctx->gpr[31];
        return;
    }
    if (((pc & 0x1FFFFFEF) == 0xA0 || phys == 0xC0) && vector_stub(ctx, pc, phys)) return;
    if (*s.func_override_hook && (*s.func_override_hook)(ctx, phys)) {
        ctx->next_pc = ctx->gpr[31];
        return;
    }
    const uint32_t key = table_key(pc);
    PsxGuestFn fn = find(rows, n, key);
    if (fn && key >= kKernelRamLo && key <= kKernelRamHi && !s.kernel_bless_dispatchable(key)) fn = nullptr;
    if (fn) {
        *s.current_func_addr = key;
        s.trace_dispatch(key);
        if (const uint32_t home = home_of(key); home && (pc ^ home) > 0x1FFFFFFF)
            s.segment_miss_record_kind(pc, home, ctx->gpr[31], ctx->gpr[29], uint32_t(*s.frame_count), 1);
        fn(ctx);
        ++*s.dispatch_static_hits;
        return;
    }
    if (!s.dirty_ram_dispatch(ctx, pc, return_pc)) g.cb->psx_unknown_dispatch(ctx, pc, key);
}

// The module's side of the dispatch loop (psx_dispatch_loop.h): the runtime's depth, bail flag and
// counters through the records, this module's table, and the interrupt check through the callbacks
// at the end of a top-level dispatch. A module has no span runner to unwind to.
struct ModuleSite {
    const PsxDispatchEntry* rows;
    uint32_t n;
    int& depth() { return *g.s.dispatch_depth; }
    int32_t& bail() { return *g.cb->g_psx_call_bail; }
    bool span_abort() { return false; }
    void trace(CPUState* ctx, uint32_t pc) { g.s.fntrace_record(ctx, pc); }
    void one(CPUState* ctx, uint32_t pc, uint32_t return_pc) { dispatch_one(ctx, pc, return_pc, rows, n); }
    void after_one(CPUState* ctx) { g.s.rfe_escape_check(ctx); }
    void bail_first() { ++*g.cb->g_psx_bail_first; }
    void bail_resolved() { ++*g.cb->g_psx_bail_resolved; }
    void bail_flattened() { ++*g.s.bail_flattened; }
    void plain_done(CPUState* ctx) { g.cb->overlay_ci_wrapper(ctx); }
    void call_done(CPUState* ctx, uint32_t return_pc) { g.cb->overlay_ci_at_wrapper(ctx, return_pc); }
};

inline void dispatch(CPUState* ctx, uint32_t pc, uint32_t return_pc, const PsxDispatchEntry* rows, uint32_t n) {
    ModuleSite site{rows, n};
    psx_dispatch_loop(site, ctx, pc, return_pc);
}

}  // namespace psx_bm

#define PSX_BIOS_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

// The backend record names them before PSX_BIOS_MODULE_DEFINE defines them.
extern "C" void psx_bios_module_dispatch(CPUState* ctx, uint32_t pc);
extern "C" uintptr_t psx_bios_module_dispatch_call(CPUState* ctx, uint32_t pc, uint32_t return_pc);

// The module's dispatch functions and exports, over the generated dispatch_table.
#define PSX_BIOS_MODULE_DEFINE(backend)                                                                     \
    extern "C" void psx_bios_module_dispatch(CPUState* ctx, uint32_t pc) {                                 \
        psx_bm::dispatch(ctx, pc, 0, dispatch_table, dispatch_table_rows);                                  \
    }                                                                                                       \
    extern "C" uintptr_t psx_bios_module_dispatch_call(CPUState* ctx, uint32_t pc, uint32_t return_pc) {   \
        psx_bm::dispatch(ctx, pc, return_pc, dispatch_table, dispatch_table_rows);                          \
        return 0;                                                                                           \
    }                                                                                                       \
    PSX_BIOS_MODULE_EXPORT int psx_bios_module_abi(void) { return PSX_BIOS_MODULE_ABI_VERSION; }            \
    PSX_BIOS_MODULE_EXPORT uint32_t psx_bios_module_codegen_hash(void) { return PSX_OVERLAY_CODEGEN_HASH; } \
    PSX_BIOS_MODULE_EXPORT int psx_bios_module_init(const OverlayCallbacks* cb, const BiosHostServices* s) { \
        if (!cb || !s || s->size != PSX_BIOS_HOST_SERVICES_SIZE) return 0;                                   \
        psx_bm::g.cb = cb;                                                                                  \
        psx_bm::g.s = *s;                                                                                   \
        return 1;                                                                                           \
    }                                                                                                       \
    PSX_BIOS_MODULE_EXPORT const PsxBiosBackend* psx_bios_module_backend(void) { return &(backend); }
