// psx_netplay_rb_resume.cpp — the safe resume PC: the test every resume PC passes, the candidates a
// snapshot's resume PC is picked from, the sticky last good PC, the recovery after a jump to
// address 0, and the resume of the guest after a snapshot load.
#include "libs/netplay/hvnt_session.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/scheduler.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/mdec.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/netplay/netplay_session.h"
#include "runtime/netplay/netplay_traces.h"
#include "runtime/netplay/psx_netplay_rb_state.h"

namespace psx_rb {
namespace {

bool dispatchable_below_ram(uint32_t pc) { return psx_is_dispatchable(pc) && (pc & 0x1FFFFFFFu) < g_psx_ram_size; }

// Full mode takes any candidate that passes the test; restricted mode (before the first tick, or
// while the tick-0 snapshot is owed) only BIOS ROM ones, so tick 0 never captures game code.
uint32_t qualify(uint32_t pc, bool full) {
    if (!pc) return 0;
    if (full) {
        if (const uint32_t resume = rb_remap_pair(pc); resume != pc) {
            if (!dispatchable_below_ram(resume)) return 0;
            pc = resume;
        }
    } else if (!rb_in_bios_rom(pc)) {
        return 0;
    }
    return rb_resume_pc_valid(pc) && g_machine.snapshot_safe_at(pc) ? pc : 0;
}

void reset_cycle_batch() {
    if (g_psx_cyc_local_acc) {
        *g_psx_cyc_local_acc = 0;
        g_psx_cyc_local_acc = nullptr;
    }
    g_psx_cyc_bb_defer = 0;
    g_psx_cyc_batch = 0;
}

}  // namespace

uint32_t pick_snap_resume_pc(const CPUState* cpu, uint32_t hint) {
    const bool full = rb_session() && rb_sim_tick() != 0 && !(g_pending_save_valid && g_pending_save_tick == 0);
    const uint32_t candidates[] = {
        psx_irq_resume_context_snapshot_site() ? psx_irq_resume_context_snapshot_pc() : 0u,
        hint,
        cpu ? cpu->next_pc : 0u,
        psx_compiled_irq_resume_pc(),
        psx_last_irq_check_pc(),
        g_last_good_bb_pc,
        cpu ? cpu->gpr[31] : 0u,
    };
    for (uint32_t c : candidates)
        if (const uint32_t pc = qualify(c, full)) return pc;
    return 0;
}

void rb_resync_after_load(CPUState* cpu) { g_machine.resync_after_restore(cpu); }

}  // namespace psx_rb

using namespace psx_rb;

extern "C" {

void psx_netplay_rb_flush_resume(void) {
    if (!g_bound || !g_pending_resume_valid) return;
    const bool active = g_rb && hvnt_rb_is_active(g_rb);
    // An episode resumes into its replay; outside one the resume belongs to a live realignment,
    // which goes on only once the driver admits the frame it resumes into.
    if (active ? rb_phase() != HVNT_RB_REPLAY : !psx_netplay_live_realign_admit()) return;

    uint32_t pc = g_pending_resume_pc;
    CPUState* cpu = rb_cpu();
    if (!rb_resume_pc_valid(pc)) {
        const uint32_t alt = pick_snap_resume_pc(cpu, pc);
        rb_log("vessik: rb flush_resume unsafe pc=0x%08x alt=0x%08x", pc, alt);
        if (!alt) {
            g_pending_resume_valid = 0;
            g_unresumed_load_valid = 0;
            g_empty_span_verify_pending = 0;
            abort_episode("flush_resume: no safe resume pc");
            return;
        }
        pc = g_pending_resume_pc = alt;
    }
    if (g_empty_span_verify_pending && rb_phase() == HVNT_RB_REPLAY) {
        g_empty_span_verify_pending = 0;
        const uint32_t tip = hvnt_rb_get_target_tick(g_rb);
        rb_log("vessik: rb flush_resume empty-span verify tip=%u pc=0x%08x", tip, pc);
        enter_verify_at_tip(tip);
    }
    g_pending_resume_valid = 0;
    g_unresumed_load_valid = 0;
    g_wire.replay_progress_ms = rb_now_ms();

    if (const uint32_t r = rb_remap_pair(pc); r != pc) {
        pc = r;
        if (dispatchable_below_ram(pc)) g_last_good_bb_pc = pc;
    } else if (psx_is_dispatchable(pc) && (rb_in_bios_rom(pc) || rb_in_game_ram(pc))) {
        g_last_good_bb_pc = pc;
    }

    CdromDebugSnapshot cd{};
    cdrom_debug_snapshot(&cd);
    const int depth24 = gpu_display_is_depth24(), mdec = mdec_recently_active(8), xa = cdrom_xa_stream_active();
    rb_log("vessik: rb flush_resume pc=0x%08x depth24=%d mdec_recent=%d media=%d cd_reading=%d read_delay=%d xa=%d "
           "fmv_pending=%d i_stat=%08x sr=%08x",
           pc, depth24, mdec, g_machine.media_playing(), int(cd.reading), int(cd.read_delay), xa,
           cdrom_fmv_stream_pending(), unsigned(cd.i_stat), cpu ? cpu->cop0[12] : 0u);
    // A resume into media or a CD read is where the peers' CD timing most often parts.
    if (g_machine.media_playing() || cd.reading) psx_netplay_cd_bisect_arm(rb_sim_tick(), 0);

    gpu_vblank_clear_deferred_present();
    reset_cycle_batch();
    g_machine.resume_at(pc);
    rb_log("vessik: rb flush_resume RETURNED (resume failed)");
    abort_episode("flush_resume returned (longjmp failed)");
}

}  // extern "C"
