// bios_hle.cpp — BIOS call HLE over the kernel's event control blocks, the boot skip and the HLE
// ring (see bios_hle.h).
//
// The EvCB table lives in guest RAM where the kernel put it. Handles from the guest are used as the
// kernel would use them (their index is not checked against the table's count), but every EvCB
// access goes to guest RAM only: reads through the side-effect-free peek, writes through the host
// store, and an EvCB address that does not fall into RAM reads as 0 and takes no write. No handle can
// make the host touch anything but guest RAM.
#include "runtime/core/bios_hle.h"

#include "runtime/core/bios_active.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/platform/memory.h"

namespace {

int s_call_hle_on = 0;
int s_boot_skip_on = 0;
int s_shell_skipped = 0;

PsxHleRingEntry s_ring[PSX_HLE_RING_SIZE];
uint64_t s_ring_seq = 0;

constexpr uint32_t kRa = 31, kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kT1 = 9;
constexpr uint32_t kCurrentTcbPtr = 0xA0000108;

uint32_t shell_entry() { return psx_bios_image.shell_entry_phys; }
uint32_t trampoline() { return psx_bios_image.deliver_event_ret; }

// ---- guest RAM access for EvCBs ----

bool in_ram(uint32_t address) { return (address & 0x1FFFFFFF) < PSX_RAM_CAPACITY && (address & 3) == 0; }

uint32_t ram_word(uint32_t address) {
    uint32_t v = 0;
    if (in_ram(address)) psx_peek_word(address, &v);
    return v;
}

void set_ram_word(uint32_t address, uint32_t value) {
    if (in_ram(address)) psx_host_write_word(address, value);
}

struct EvcbTable {
    uint32_t base;
    uint32_t count;
};

// The table, or false when the kernel has none (address 0 or a count outside 1..4096).
bool evcb_table(EvcbTable* t) {
    t->base = ram_word(PSX_EVCB_TABLE_PTR);
    t->count = ram_word(PSX_EVCB_TABLE_SIZE) / PSX_EVCB_SIZE;
    return t->base != 0 && t->count >= 1 && t->count <= PSX_EVCB_MAX;
}

uint32_t evcb(uint32_t table, uint32_t index) { return table + index * PSX_EVCB_SIZE; }
uint32_t handle_index(uint32_t handle) { return handle & 0xFFFF; }

uint32_t current_tcb(CPUState* ctx) {
    if (!ctx->read_word) return 0;
    const uint32_t ptr = psx_context_read_word(ctx, kCurrentTcbPtr);
    if (ptr == 0 || (ptr & 0x1FFFFFFF) >= g_psx_ram_size) return 0;
    return psx_context_read_word(ctx, ptr | 0xA0000000);
}

// ---- the event functions ----

// Each returns the cycles it costs and leaves v0 set.
uint32_t deliver_event(CPUState* ctx, const EvcbTable& t) {
    const uint32_t cls = ctx->gpr[kA0], spec = ctx->gpr[kA1];
    for (uint32_t i = 0; i < t.count; ++i) {
        const uint32_t e = evcb(t.base, i);
        if (ram_word(e + PSX_EVCB_STATUS) != PSX_EVENT_ENABLED || ram_word(e + PSX_EVCB_CLASS) != cls ||
            ram_word(e + PSX_EVCB_SPEC) != spec)
            continue;
        const uint32_t mode = ram_word(e + PSX_EVCB_MODE);
        const uint32_t handler = ram_word(e + PSX_EVCB_HANDLER);
        if (mode == PSX_EVENT_MODE_MARK) {
            set_ram_word(e + PSX_EVCB_STATUS, PSX_EVENT_READY);
        } else if (mode == PSX_EVENT_MODE_CALL && handler != 0 && trampoline() != 0) {
            const uint32_t ra = ctx->gpr[kRa];
            const int phase = g_exec_phase;
            ctx->gpr[kRa] = trampoline();
            g_exec_phase = 3;
            psx_dispatch_call(ctx, handler, trampoline());
            g_exec_phase = phase;
            ctx->gpr[kRa] = ra;
        }
    }
    ctx->gpr[kV0] = 0;
    return 36 + 12 * t.count;
}

uint32_t open_event(CPUState* ctx, const EvcbTable& t) {
    for (uint32_t i = 0; i < t.count; ++i) {
        const uint32_t e = evcb(t.base, i);
        if (ram_word(e + PSX_EVCB_STATUS) != PSX_EVENT_FREE) continue;
        set_ram_word(e + PSX_EVCB_CLASS, ctx->gpr[kA0]);
        set_ram_word(e + PSX_EVCB_SPEC, ctx->gpr[kA1]);
        set_ram_word(e + PSX_EVCB_MODE, ctx->gpr[kA2]);
        set_ram_word(e + PSX_EVCB_HANDLER, ctx->gpr[kA3]);
        set_ram_word(e + PSX_EVCB_STATUS, PSX_EVENT_DISABLED);
        ctx->gpr[kV0] = PSX_EVENT_HANDLE | i;
        return 46 + 6 * i;
    }
    ctx->gpr[kV0] = 0xFFFFFFFF;
    return 40 + 6 * t.count;
}

uint32_t close_event(CPUState* ctx, const EvcbTable& t) {
    set_ram_word(evcb(t.base, handle_index(ctx->gpr[kA0])) + PSX_EVCB_STATUS, PSX_EVENT_FREE);
    ctx->gpr[kV0] = 1;
    return 36;
}

uint32_t test_event(CPUState* ctx, const EvcbTable& t) {
    const uint32_t status = evcb(t.base, handle_index(ctx->gpr[kA0])) + PSX_EVCB_STATUS;
    const bool ready = ram_word(status) == PSX_EVENT_READY;
    if (ready) set_ram_word(status, PSX_EVENT_ENABLED);
    ctx->gpr[kV0] = ready ? 1 : 0;
    return 40;
}

int call_hle(CPUState* ctx) {
    const uint32_t fn = ctx->gpr[kT1];
    EvcbTable t;
    if (!evcb_table(&t)) {
        hle_record(0xB0, fn, ctx, 0, 0);
        return 0;
    }
    uint32_t cost;
    switch (fn) {
        case 0x07: cost = deliver_event(ctx, t); break;
        case 0x08: cost = open_event(ctx, t); break;
        case 0x09: cost = close_event(ctx, t); break;
        case 0x0B: cost = test_event(ctx, t); break;
        case 0x0C:
        case 0x0D:
            hle_set_event_status(ctx, t.base, fn == 0x0C ? PSX_EVENT_ENABLED : PSX_EVENT_DISABLED);
            ctx->gpr[kV0] = 1;
            cost = 40;
            break;
        default:
            hle_record(0xB0, fn, ctx, 0, 0);
            return 0;
    }
    psx_cpu_charge(cost);
    hle_record(0xB0, fn, ctx, ctx->gpr[kV0], 1);
    return 1;
}

// The vectors and the shell entry; kept out of bios_hle_dispatch so that its path for every
// other PC, taken for every PC dispatched, does not pay for this one's stack frame.
[[gnu::noinline]] int vector_or_shell(CPUState* ctx, uint32_t phys, uint32_t shell) {
    if (phys == 0xA0 || phys == 0xC0) {
        hle_record(phys, ctx->gpr[kT1], ctx, 0, 0);
        return 0;
    }
    if (phys == 0xB0) {
        if (!s_call_hle_on) {
            hle_record(0xB0, ctx->gpr[kT1], ctx, 0, 0);
            return 0;
        }
        return call_hle(ctx);
    }
    if (shell != 0 && phys == shell) {
        if (!s_boot_skip_on || s_shell_skipped || fntrace_is_game_started()) return 0;
        s_shell_skipped = 1;
        ctx->gpr[kV0] = 0;
        hle_record(shell, 0, ctx, 0, 2);
        return 1;
    }
    return 0;
}

}  // namespace

extern "C" {

int bios_hle_dispatch(CPUState* ctx, uint32_t phys) {
    const uint32_t shell = shell_entry();
    // Every other PC leaves after these two comparisons.
    if (phys > 0xC0 && phys != shell) return 0;
    return vector_or_shell(ctx, phys, shell);
}

void hle_set_event_status(CPUState* ctx, uint32_t table, uint32_t status) {
    const uint32_t at = evcb(table, handle_index(ctx->gpr[kA0])) + PSX_EVCB_STATUS;
    if (ram_word(at) != 0) set_ram_word(at, status);
}

void hle_record(uint32_t vector, uint32_t function, CPUState* ctx, uint32_t result, uint8_t handled) {
    // The call's fields stay in registers for the look-back: compared as a record built on the
    // stack, the compiler reads pairs of its narrow fields back as one wide word, which waits for
    // both stores to land.
    const uint32_t a0 = ctx->gpr[kA0], a1 = ctx->gpr[kA0 + 1], a2 = ctx->gpr[kA0 + 2], a3 = ctx->gpr[kA0 + 3];
    const uint32_t ra = ctx->gpr[kRa];
    const uint32_t tcb = current_tcb(ctx);
    const uint8_t in_exception = uint8_t(psx_get_in_exception() ? 1 : 0);
    const uint64_t now = psx_get_cycle_count();
    const uint64_t look = s_ring_seq < 8 ? s_ring_seq : 8;
    for (uint64_t back = 1; back <= look; ++back) {
        PsxHleRingEntry& e = s_ring[(s_ring_seq - back) % PSX_HLE_RING_SIZE];
        if (e.vector == vector && e.function == function && e.handled == handled && e.a[0] == a0 && e.a[1] == a1 &&
            e.a[2] == a2 && e.a[3] == a3 && e.ra == ra && e.result == result && e.tcb == tcb &&
            e.in_exception == in_exception) {
            ++e.repeat;
            e.last_cycle = now;
            return;
        }
    }
    PsxHleRingEntry& n = s_ring[s_ring_seq % PSX_HLE_RING_SIZE];
    n = PsxHleRingEntry{s_ring_seq, now, now, vector, function, {a0, a1, a2, a3}, ra, result, 1, tcb, handled, in_exception};
    ++s_ring_seq;
}

void psx_bios_hle_configure(int call_hle, int boot_skip) {
    const bool has_shell = shell_entry() != 0;
    if (call_hle && trampoline() != 0) {
        s_call_hle_on = 1;
        g_psx_bios_hle_hook = bios_hle_dispatch;
        s_boot_skip_on = boot_skip && has_shell ? 1 : 0;
    } else {
        s_call_hle_on = 0;
        s_boot_skip_on = boot_skip && has_shell ? 1 : 0;
        g_psx_bios_hle_hook = s_boot_skip_on ? bios_hle_dispatch : nullptr;
    }
    s_shell_skipped = 0;
}

int psx_bios_hle_enabled(void) { return s_call_hle_on; }
int psx_bios_hle_boot_skip_enabled(void) { return s_boot_skip_on; }
int psx_bios_hle_boot_turbo_active(void) { return s_boot_skip_on && !fntrace_is_game_started() ? 1 : 0; }

const char* psx_bios_hle_backend_name(void) {
    return s_call_hle_on ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)";
}

int psx_bios_hle_dispatch_quiet(uint32_t pc) {
    if (!g_psx_bios_hle_hook) return 1;
    if (g_psx_bios_hle_hook != bios_hle_dispatch) return 0;
    const uint32_t phys = pc & 0x1FFFFFFF;
    if (phys == 0xA0 || phys == 0xB0 || phys == 0xC0) return 0;
    return shell_entry() != 0 && phys == shell_entry() ? 0 : 1;
}

uint64_t psx_hle_ring_seq(void) { return s_ring_seq; }

const PsxHleRingEntry* psx_hle_ring_entry(uint64_t seq) {
    if (seq >= s_ring_seq || s_ring_seq - seq > PSX_HLE_RING_SIZE) return nullptr;
    return &s_ring[seq % PSX_HLE_RING_SIZE];
}

void psx_hle_ring_commit(void) { platform_memory_commit(s_ring, sizeof s_ring); }

}  // extern "C"
