// dispatcher.cpp — the runtime's dispatch: guest PC → hooks, call-vector stubs, the generated table,
// the RAM path, the unmapped-PC trap, run by the dispatch loop of psx_dispatch_loop.h (its
// completion rules of plain dispatches and dispatch calls, shared with the BIOS modules).
#include "runtime/core/dispatcher.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/load_accel.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_icache.h"
#include "runtime/core/psx_segment_miss.h"
#include "runtime/core/traps.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/fntrace.h"
#include "runtime/debug/fntrace_inline.h"
#include "runtime/mods/mod_runtime_hooks.h"
#include "psx_dispatch_loop.h"
#include "vessik_assert.h"


namespace {

[[maybe_unused]] const int s_cps_ctor = (psx_cps_mark_bios_ctor(), 0);

constexpr uint32_t kRomLo = 0x1FC00000;
constexpr uint32_t kRomHi = 0x1FC7FFFF;
constexpr uint32_t kPayloadRomLo = kPsxPayloadRamLo + kPsxPayloadRamToRom;
constexpr uint32_t kPayloadRomHi = kPsxPayloadRamHi + kPsxPayloadRamToRom;
constexpr uint32_t kJrT0 = 0x01000008;
constexpr uint32_t kMaskT0 = 1u << 8;

// Recent table lookups, direct-mapped by a hash of the key. A slot packs the key, the row index
// plus one (0: the key has no row) and a filled bit into one word, so it is read and written whole
// and can never pair one key with another key's row.
constexpr unsigned kFindCacheBits = 10;
constexpr uint64_t kFindCacheFilled = 1ull << 63;
std::atomic<uint64_t> s_find_cache[1u << kFindCacheBits];

uint32_t find_cache_slot(uint32_t key) { return (key * 0x9E3779B1u) >> (32 - kFindCacheBits); }

// Every word-aligned key of the ROM and of the kernel's RAM, the keys generated BIOS code has, each
// to its row's function (null: no row): one load answers the lookup of a hot dispatch loop. Built
// from the table on the first lookup; the table is constant linked data, so it never goes stale.
constexpr uint32_t kIndexRomWords = (kRomHi + 1 - kRomLo) / 4;
constexpr uint32_t kIndexKernelWords = (kPsxKernelRamHi + 1) / 4;
PsxGuestFn s_rom_index[kIndexRomWords];
PsxGuestFn s_kernel_index[kIndexKernelWords];
bool s_index_built;
const PsxDispatchEntry* s_table;  // the registered table (psx_dispatch_table_register)
uint32_t s_table_rows;

void build_index() {
    VESSIK_ASSERT(std::adjacent_find(s_table, s_table + s_table_rows,
                                     [](const PsxDispatchEntry& a, const PsxDispatchEntry& b) { return a.key >= b.key; }) ==
                      s_table + s_table_rows,
                  "the dispatch table's keys ascend: its lookups bisect it");
    for (uint32_t i = 0; i < s_table_rows; ++i) {
        const uint32_t key = s_table[i].key;
        if (key & 3) continue;
        if (key >= kRomLo && key <= kRomHi) s_rom_index[(key - kRomLo) >> 2] = s_table[i].fn;
        else if (key <= kPsxKernelRamHi) s_kernel_index[key >> 2] = s_table[i].fn;
    }
    s_index_built = true;
}

// The lookup of keys outside the index: the remembered answers, then the bisection.
[[gnu::noinline]] PsxGuestFn find_unindexed(uint32_t key) {
    // The table is constant data linked into the program, so an answer, found or not, stays true
    // for the life of the process: a cache in front of the bisection needs no invalidation. Whether
    // a found kernel function may run (the kernel-bless check) and how a PC folds into a key (the RAM
    // size) are decided outside this lookup and are never cached here.
    std::atomic<uint64_t>& slot = s_find_cache[find_cache_slot(key)];
    const uint64_t seen = slot.load(std::memory_order_relaxed);
    if ((seen & kFindCacheFilled) && uint32_t(seen) == key) {
        const uint32_t row_plus_one = uint32_t(seen >> 32) & 0x7FFFFFFF;
        return row_plus_one ? s_table[row_plus_one - 1].fn : nullptr;
    }
    const PsxDispatchEntry* row = psx_dispatch_rows_find(s_table, s_table_rows, key);
    const uint64_t row_plus_one = row ? uint64_t(row - s_table) + 1 : 0;
    slot.store(kFindCacheFilled | row_plus_one << 32 | key, std::memory_order_relaxed);
    return row ? row->fn : nullptr;
}

[[gnu::noinline]] PsxGuestFn find_first(uint32_t key) {
    build_index();
    return psx_dispatch_table_find(key);
}

// The address a table function lives at, or 0 when its key has none.
uint32_t home_of(uint32_t key) {
    if (key >= kPsxKernelRamLo && key <= kPsxKernelRamHi) return key;
    if (key >= kPayloadRomLo && key <= kPayloadRomHi) return key + 0x60425B00;
    if (key >= kRomLo && key <= kRomHi) return key | 0xA0000000;
    return 0;
}

// Emulates the standard table-jump stub at 0xA0/0xB0/0xC0; false when the words are anything else.
bool emulate_vector_stub(CPUState* ctx, uint32_t pc, uint32_t phys) {
    uint32_t w[4];
    for (int i = 0; i < 4; ++i) w[i] = psx_context_read_word(ctx, phys + 4 * i);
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
    // Cost what running it costs: every instruction fetched and stepped, t0 named up to the jr.
    PsxStepFields f = psx_step_fields_load(ctx);
    for (int i = 0; i < insns; ++i) {
        if (!psx_icache_fetch_is_noop(pc + 4 * i)) {
            psx_step_fields_store(ctx, f);
            psx_icache_fetch(ctx, pc + 4 * i);
            f = psx_step_fields_load(ctx);
        }
        psx_cyc_step_fields(ctx, f, i < insns - 1 ? kMaskT0 : 0);
    }
    psx_step_fields_store(ctx, f);
    ctx->gpr[8] = target;
    ctx->next_pc = target;
    return true;
}

// Whether RAM still holds the BIOS's RAM payload (the shell) at a payload key. Until the game starts it
// does; from then on the game may have loaded its executable over it, and a table row of the shell at
// one of its addresses would run the shell instead of the game. The words from the key on must be the
// shell's: one word alone is no proof (a common prologue or a load after a call matches by chance),
// eight are. Shell data that follows a row closely may make its row miss, which only means the shell
// runs from RAM there.
constexpr uint32_t kPayloadResidentBytes = 32;
bool payload_resident(uint32_t key) {
    if (!fntrace_is_game_started()) return true;
    const uint8_t* rom = memory_get_bios_ptr();
    const uint32_t off = key - kPsxPayloadRamToRom;
    const uint32_t bytes = std::min(kPayloadResidentBytes, kPsxPayloadRamHi + 1 - off);
    if (!rom || !g_psx_ram || off + bytes > g_psx_ram_size) return true;
    return std::memcmp(g_psx_ram + off, rom + (key - PSX_BIOS_ROM_BASE), bytes) == 0;
}

// Runs one PC through every try in order; the dispatch always counts as handled.
void dispatch_one(CPUState* ctx, uint32_t pc, uint32_t return_pc) {
    const uint32_t phys = pc & 0x1FFFFFFF;
    if (g_psx_mod_guest_functions && g_psx_mod_machine_hooks.dispatch_guest_function &&
        g_psx_mod_machine_hooks.dispatch_guest_function(ctx, pc))
        return;
    if (g_psx_bios_hle_hook && g_psx_bios_hle_hook(ctx, phys)) {
        ctx->next_pc = ctx->gpr[31];
        return;
    }
    if (((pc & 0x1FFFFFEF) == 0xA0 || phys == 0xC0) && emulate_vector_stub(ctx, pc, phys)) return;
    if (g_psx_func_override_hook && g_psx_func_override_hook(ctx, phys)) {
        ctx->next_pc = ctx->gpr[31];
        return;
    }
    const uint32_t key = psx_dispatch_table_key(pc);
    PsxGuestFn fn = psx_dispatch_table_find(key);
    if (fn && key >= kPsxKernelRamLo && key <= kPsxKernelRamHi && !psx_kernel_bless_dispatchable(key))
        fn = nullptr;  // the kernel in RAM no longer equals the ROM image the code came from
    if (fn && key >= kPayloadRomLo && key <= kPayloadRomHi && !payload_resident(key))
        fn = nullptr;  // the game's own code lies where the shell ran: it is not run as the shell
    if (fn) {
        g_debug_current_func_addr = key;
        debug_server_trace_dispatch(key);
        if (uint32_t home = home_of(key); home && (pc ^ home) > 0x1FFFFFFF)
            psx_segment_miss_record_kind(pc, home, ctx->gpr[31], ctx->gpr[29], uint32_t(s_frame_count), 1);
        fn(ctx);
        ++g_dispatch_static_hits;
        return;
    }
    if (!dirty_ram_dispatch(ctx, pc, return_pc)) psx_unknown_dispatch(ctx, pc, key);
}

// The runtime's side of the dispatch loop: its globals, its hooks, and at the end of a top-level
// dispatch the interrupt check (after the cycle batch is folded, for a call).
struct RuntimeSite {
    int& depth() { return g_psx_dispatch_depth; }
    int& bail() { return g_psx_call_bail; }
    bool span_abort() { return g_psx_span_abort != 0; }
    void trace(CPUState* ctx, uint32_t pc) { fntrace_record_inline(ctx, pc); }
    void one(CPUState* ctx, uint32_t pc, uint32_t return_pc) { dispatch_one(ctx, pc, return_pc); }
    void after_one(CPUState* ctx) { psx_rfe_escape_check_inline(ctx); }
    void bail_first() { ++g_psx_bail_first; }
    void bail_resolved() { ++g_psx_bail_resolved; }
    void bail_flattened() { ++g_psx_bail_flattened; }
    void plain_done(CPUState* ctx) { psx_check_interrupts_inline(ctx); }
    void call_done(CPUState* ctx, uint32_t return_pc) {
        psx_cyc_batch_flush();
        psx_check_interrupts_at_inline(ctx, return_pc);
    }
};

}  // namespace

extern "C" {

const PsxDispatchEntry* psx_dispatch_rows_find(const PsxDispatchEntry* rows, uint32_t n, uint32_t key) {
    // Branch-free bisection over the sorted rows: the probes of a guest PC are unpredictable, so a
    // conditional move per step beats a branch per step. Same result as the classic bisection.
    if (n == 0) return nullptr;
    const PsxDispatchEntry* base = rows;
    while (n > 1) {
        const uint32_t half = n / 2;
        base = base[half].key <= key ? base + half : base;
        n -= half;
    }
    return base->key == key ? base : nullptr;
}

void psx_dispatch_table_register(const PsxDispatchEntry* rows, uint32_t count) {
    VESSIK_ASSERT(!s_index_built || (rows == s_table && count == s_table_rows),
                  "the dispatch table is registered before the first lookup indexes it");
    s_table = rows;
    s_table_rows = rows ? count : 0;
}

PsxGuestFn psx_dispatch_table_find(uint32_t key) {
    if (!s_index_built) [[unlikely]] return find_first(key);
    if (key & 3) return find_unindexed(key);
    if (key - kRomLo <= kRomHi - kRomLo) return s_rom_index[(key - kRomLo) >> 2];
    if (key <= kPsxKernelRamHi) return s_kernel_index[key >> 2];
    return find_unindexed(key);
}

void psx_dispatch_impl(CPUState* ctx, uint32_t pc, uint32_t return_pc) {
    RuntimeSite site;
    psx_dispatch_loop(site, ctx, pc, return_pc);
}

void VesBIOS_psx_dispatch(CPUState* ctx, uint32_t pc) { psx_dispatch_impl(ctx, pc, 0); }

uintptr_t VesBIOS_psx_dispatch_call(CPUState* ctx, uint32_t pc, uint32_t return_pc) {
    psx_dispatch_impl(ctx, pc, return_pc);
    return 0;
}

}  // extern "C"
