// psx_netplay_rb_core.cpp — the rollback controller's entry points that the execution core calls
// (the safe-point poll, the null-PC recovery, the sticky PC, the replay count, whether an episode
// runs or resimulates), the binding and the owned objects they read, with the safe
// resume PC test and the controller's log lines they need. Kept apart from the rest of the
// controller, which reaches the devices: the core links these without pulling the devices in, and
// the safe-point poll reaches the controller through the hook its start installs.
#include <cstdarg>
#include <cstdio>

#include "runtime/core/interrupt_check.h"
#include "runtime/core/memory.h"
#include "runtime/core/scheduler.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/netplay/netplay_log.h"
#include "runtime/netplay/psx_netplay_rb_state.h"

namespace psx_rb {
namespace {

// Two title PCs whose blocks only restart cleanly from one address of the pair.
struct RemappedPair {
    uint32_t a, b, resume;
};
constexpr RemappedPair kRemappedPairs[] = {
    {0x8006CD54u, 0x8006CDA0u, 0x8006CDA0u},
    {0x800768C8u, 0x80076880u, 0x80076880u},
};

}  // namespace

PsxRbBinding g_b;
int g_bound;
HvntRollback* g_rb;
HvbeSnapRing* g_snaps;
uint32_t g_last_good_bb_pc;
uint64_t g_stat_replay_ticks, g_stat_replay_ticks_total;
void (*g_rb_safe_point)(CPUState* cpu, uint32_t hint_pc);

bool rb_latch(RbLatch& latch, uint64_t key) {
    if (latch.armed && latch.key == key) return false;
    latch.armed = true;
    latch.key = key;
    return true;
}

void rb_log(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    np_log_vline(fmt, ap);
    va_end(ap);
}

bool rb_in_bios_rom(uint32_t pc) { return pc >= 0xBFC00000u && pc <= 0xBFCFFFFFu; }
bool rb_in_game_ram(uint32_t pc) { return (pc & 0x1FFFFFFFu) < g_psx_ram_size && (pc & 0x1FFFF000u) != 0; }

uint32_t rb_remap_pair(uint32_t pc) {
    for (const RemappedPair& p : kRemappedPairs)
        if (pc == p.a || pc == p.b) return p.resume;
    return pc;
}

bool rb_resume_pc_valid(uint32_t pc) {
    if (!psx_is_dispatchable(pc) || (pc & 3)) return false;
    if (pc == 0x80000000u || pc == 0x80000080u || pc == 0xBFC00180u) return false;
    return rb_in_bios_rom(pc) || rb_in_game_ram(pc);
}

void note_good_bb_pc(uint32_t pc) {
    if (rb_resume_pc_valid(pc)) g_last_good_bb_pc = rb_remap_pair(pc);
}

}  // namespace psx_rb

using namespace psx_rb;

extern "C" {

void psx_netplay_poll_snap(CPUState* ctx, uint32_t pc) {
    if (g_rb_safe_point) g_rb_safe_point(ctx, pc);
}

uint32_t psx_netplay_rb_sticky_bb_pc(void) { return g_last_good_bb_pc; }
int psx_netplay_rb_active(void) { return g_bound && g_rb && hvnt_rb_is_active(g_rb) ? 1 : 0; }
int psx_netplay_rb_is_resimulating(void) { return g_bound && g_rb && hvnt_rb_is_resimulating(g_rb) ? 1 : 0; }

int psx_netplay_rb_recover_null_pc(CPUState* cpu, uint32_t* out) {
    if (!cpu || !out || !psx_scheduler_top_level_resume_active()) return 0;
    const uint32_t ra = cpu->gpr[31], sticky = g_last_good_bb_pc;
    const uint32_t candidates[] = {ra, sticky, psx_last_irq_check_pc(), psx_compiled_irq_resume_pc()};
    for (uint32_t pc : candidates) {
        if (!rb_resume_pc_valid(pc)) continue;
        rb_log("vessik: rb recover null-pc → 0x%08x (ra=0x%08x sticky=0x%08x)", pc, ra, sticky);
        *out = pc;
        g_last_good_bb_pc = rb_remap_pair(pc);
        return 1;
    }
    rb_log("vessik: rb recover null-pc FAILED ra=0x%08x sticky=0x%08x", ra, sticky);
    psx_scheduler_top_level_resume_clear();
    return 0;
}

uint64_t psx_netplay_rb_take_replay_ticks(void) {
    const uint64_t n = g_stat_replay_ticks;
    g_stat_replay_ticks = 0;
    return n;
}

uint64_t psx_netplay_rb_replay_ticks_total(void) { return g_stat_replay_ticks_total; }

}  // extern "C"
