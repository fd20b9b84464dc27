// post_load_probe.cpp — the post-load probe (post_load_probe.h). Runs inside the frame callback on
// the emulation thread.
#include "runtime/host/post_load_probe.h"

#include <cstdlib>
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/load_accel.h"
#include "runtime/core/memory.h"
#include "runtime/core/memory_io.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/scheduler.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/devices/cdrom.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/native/overlay_dispatch.h"
#include "runtime/native/overlay_irq_gate.h"
#include "runtime/platform/clock.h"

namespace {

// One guest address and how many probed frames named it. The tables made of these hold eight
// entries and are filled by `count_pc`.
struct PcCount {
    uint32_t pc, hits;
};

// The counters of the line printed as increments since the previous probed frame.
struct Counters {
    // These hold running totals when they come from `read_counters` and per-frame increments when
    // they come from `minus`; only the latter are printed.
    uint64_t vb_raise, vb_deliver, vb_ack, pumps;
    uint64_t chk[6], ci[6];
    uint64_t adv_calls, adv_sum, svc;
    uint64_t hz_n, hz_cyc;
};

Counters read_counters() {
    Counters c{};
    PsxInterruptStats st{};
    interrupts_get_stats(&st);
    c.vb_raise = st.vblank_raises;
    PsxInterruptDeliveryDiag dd{};
    psx_interrupt_delivery_diag(&dd);
    c.vb_deliver = dd.vblank_deliveries;
    c.vb_ack = g_vblank_ack_count;
    c.pumps = g_dirty_ram_irq_pumps;
    // Path entries, fast SR exits, fast no-interrupt exits, all checks, evaluations, deliveries.
    psx_interrupt_check_path_diag(&c.chk[0], &c.chk[1], &c.chk[2], &c.chk[3], &c.chk[4], &c.chk[5]);
    // The order of these six must match the printed ci(unit, supp, none, sr, deliv, enter) group,
    // which indexes the array by position.
    overlay_loader_get_ci_skip_diag(&c.ci[0], &c.ci[1], &c.ci[2], &c.ci[3], &c.ci[4], &c.ci[5]);
    // The clock keeps no count of its advances, so adv(n, sum, max) stay 0; the device service
    // counts its calls while the probe runs.
    c.svc = g_plp_svc_calls;
    psx_vsync_query_hle_horizon_totals(&c.hz_n, &c.hz_cyc);
    return c;
}

// Unsigned subtraction, so a counter that wraps once between two frames still gives the right
// increment. A field added to `Counters` has to be added here too, or it prints as 0.
Counters minus(const Counters& a, const Counters& b) {
    Counters d{};
    d.vb_raise = a.vb_raise - b.vb_raise;
    d.vb_deliver = a.vb_deliver - b.vb_deliver;
    d.vb_ack = a.vb_ack - b.vb_ack;
    d.pumps = a.pumps - b.pumps;
    for (int i = 0; i < 6; ++i) {
        d.chk[i] = a.chk[i] - b.chk[i];
        d.ci[i] = a.ci[i] - b.ci[i];
    }
    d.adv_calls = a.adv_calls - b.adv_calls;
    d.adv_sum = a.adv_sum - b.adv_sum;
    d.svc = a.svc - b.svc;
    d.hz_n = a.hz_n - b.hz_n;
    d.hz_cyc = a.hz_cyc - b.hz_cyc;
    return d;
}

// The totals as of the previous probed frame, or of arming before the first one.
Counters s_prev{};
// -1 means the switch has not been read from the environment record yet; 0 and 1 are the cached
// answer.
int s_enabled = -1;
// Frames still to probe; 0 means idle. `s_i` counts the other way, so while a window runs the two
// add up to 300.
int s_left = 0;
int s_i = 0;
// Sums over the whole window, reported once in the DONE line.
uint64_t s_swap_tot = 0, s_skip_tot = 0, s_dirty_tot = 0, s_gp0_tot = 0;
uint64_t s_prev_gp0 = 0, s_prev_cycle = 0, s_prev_blocks = 0, s_prev_insns = 0, s_prev_stores = 0;
uint64_t s_prev_idle_n = 0, s_prev_idle_cyc = 0, s_prev_ns = 0;
// Set from the first frame without GP0 traffic until a frame that has some; `s_stall_run` is the
// number of such frames in a row.
int s_in_stall = 0;
int s_stall_run = 0;
// Addresses seen during the current stall: this table takes the interrupt-check or resume address
// and the current function, the other one takes the CPU's next pc.
PcCount s_stall_pc[8];
int s_stall_pc_used = 0;
PcCount s_live_pc[8];
int s_live_pc_used = 0;

// A zero address means nothing was known and is not counted. Once eight different addresses are in
// the table, new ones are dropped while those already there keep counting, so the table shows the
// first eight seen, not the eight most frequent. Hits stop at the 32-bit maximum instead of
// wrapping to 0.
void count_pc(PcCount* table, int* used, uint32_t pc) {
    if (!pc) return;
    for (int i = 0; i < *used; ++i)
        if (table[i].pc == pc) {
            if (table[i].hits != 0xFFFFFFFFu) ++table[i].hits;
            return;
        }
    if (*used < 8) table[(*used)++] = {pc, 1};
}

void dump_table(FILE* out, const char* name, const PcCount* table, int used, const char* label) {
    std::fprintf(out, "post_load_probe %s (%s):", name, label);
    // The two escaped bytes are the UTF-8 multiplication sign, so an address hit 12 times prints
    // as 0x80012340×12.
    for (int i = 0; i < used; ++i) std::fprintf(out, " 0x%08X\xC3\x97%u", table[i].pc, table[i].hits);
    std::fputc('\n', out);
}

void dump_tables(FILE* out, const char* label) {
    if (s_stall_pc_used) dump_table(out, "stall_pcs", s_stall_pc, s_stall_pc_used, label);
    if (s_live_pc_used) dump_table(out, "live_pcs", s_live_pc, s_live_pc_used, label);
}

// Resetting the used counts is enough to empty the tables, since entries past them are never read
// and are overwritten on reuse.
void clear_stall() {
    s_in_stall = 0;
    s_stall_run = 0;
    s_stall_pc_used = 0;
    s_live_pc_used = 0;
}

bool enabled() {
    if (s_enabled < 0) s_enabled = vessik_env_record().debug.post_load_probe.on ? 1 : 0;
    return s_enabled == 1;
}

}  // namespace

extern "C" {

// Makes the next `enabled` call read the environment record again; a window already running is not
// touched.
void post_load_probe_reset_switch(void) { s_enabled = -1; }
int post_load_probe_frames_left(void) { return s_left; }

// Starts a window of 300 frames, or restarts it if one is running. With the switch off it cancels
// any running window and turns the cycle diagnostics off.
void post_load_probe_arm_after_load(void) {
    if (!enabled()) {
        s_left = 0;
        g_plp_cycle_diag = 0;
        return;
    }
    // Every baseline is taken now, so that the first frame's increments cover only what ran since
    // the load and not the whole session.
    s_prev_gp0 = gpu_get_gp0_count();
    s_prev_cycle = psx_get_cycle_count();
    s_prev_blocks = g_dirty_ram_blocks_run;
    s_prev_insns = g_dirty_ram_insns_run;
    s_prev_stores = g_guest_store_count;
    s_prev_idle_n = g_idle_skip_count;
    s_prev_idle_cyc = g_idle_skip_cycles;
    s_prev_ns = platform_clock_ns();
    // Must be zeroed before `read_counters` copies it into the baseline; the other way round, the
    // first svc increment would underflow to a huge number.
    g_plp_svc_calls = 0;
    s_prev = read_counters();
    s_left = 300;
    s_i = 0;
    g_plp_cycle_diag = 1;
    s_swap_tot = s_skip_tot = s_dirty_tot = s_gp0_tot = 0;
    clear_stall();
    gr_present_probe_reset();
    std::fprintf(stderr, "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
}

// Takes one frame's increments, updates the stall record, and prints a line when the frame is
// worth one. `gp0_count` has to come from the same counter that arming read, as the difference
// between the two decides whether the frame is a stall. `turbo` and `reached` are only printed.
void post_load_probe_frame(uint64_t gp0_count, int turbo, int reached, FILE* out) {
    if (s_left <= 0) return;
    // Counted down before the work, so the last frame sees 0 and both prints its line and closes
    // the window.
    --s_left;
    ++s_i;
    uint64_t skips = 0, swaps = 0, dirty = 0;
    int force = 0;
    // Taken on every frame, printed or not, because the window totals are summed from these
    // values.
    gr_present_probe_take(&skips, &swaps, &dirty, &force);
    s_skip_tot += skips;
    s_swap_tot += swaps;
    s_dirty_tot += dirty;
    // With 5000 at the previous frame and 5120 now, this frame wrote 120; an unchanged count gives
    // 0, which is what counts as a stall below.
    const uint64_t gp0 = gp0_count - s_prev_gp0;
    s_prev_gp0 = gp0_count;
    s_gp0_tot += gp0;
    const uint64_t cycle = psx_get_cycle_count(), cyc = cycle - s_prev_cycle;
    s_prev_cycle = cycle;
    const uint64_t blocks = g_dirty_ram_blocks_run - s_prev_blocks, insns = g_dirty_ram_insns_run - s_prev_insns;
    s_prev_blocks = g_dirty_ram_blocks_run;
    s_prev_insns = g_dirty_ram_insns_run;
    const uint64_t stores = g_guest_store_count - s_prev_stores;
    s_prev_stores = g_guest_store_count;
    const uint64_t idle_n = g_idle_skip_count - s_prev_idle_n, idle_cyc = g_idle_skip_cycles - s_prev_idle_cyc;
    s_prev_idle_n = g_idle_skip_count;
    s_prev_idle_cyc = g_idle_skip_cycles;
    const uint64_t ns = platform_clock_ns();
    const double host_ms = double(ns - s_prev_ns) / 1e6;
    s_prev_ns = ns;
    const Counters now = read_counters(), inc = minus(now, s_prev);
    s_prev = now;
    const uint32_t adv_max = 0;

    // There may be no CPU state to look at; each register then reads as 0, and `count_pc` ignores
    // the zero address.
    CPUState* c = debug_server_cpu();
    // Register 31 is the MIPS return address.
    const uint32_t live = c ? c->next_pc : 0, ra = c ? c->gpr[31] : 0;
    const uint32_t sr = c ? c->cop0[PSX_COP0_SR] : 0, cause = c ? c->cop0[PSX_COP0_CAUSE] : 0;
    const uint32_t tcb = c ? psx_sched_current_tcb(c) : 0;
    const uint32_t irq_pc = psx_last_irq_check_pc(), resume = psx_compiled_irq_resume_pc();
    const uint32_t func = g_debug_current_func_addr;

    if (gp0 == 0) {
        ++s_stall_run;
        s_in_stall = 1;
        // The resume address stands in only when no interrupt check has left an address. The
        // function goes into the same table, so one stalled frame can add two hits, even to a
        // single entry if both addresses are equal.
        count_pc(s_stall_pc, &s_stall_pc_used, irq_pc ? irq_pc : resume);
        count_pc(s_stall_pc, &s_stall_pc_used, func);
        count_pc(s_live_pc, &s_live_pc_used, live);
    } else {
        if (s_in_stall) {
            // The frame that ends the stall is not part of its length: frames 10 to 14 without
            // traffic and traffic at 15 print "STALL_END at #15 after 5 vblanks". The addresses on
            // this line are those of the ending frame; the stalled ones are in the tables dumped
            // next.
            std::fprintf(out,
                         "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X func=0x%08X "
                         "live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
                         s_i, s_stall_run, irq_pc, resume, func, live, ra, overlay_loader_call_unit_depth(),
                         g_psx_dispatch_depth);
            dump_tables(out, "end");
            clear_stall();
        }
    }
    // Stalled frames are all printed, as are the first 32; after that a busy frame prints only at
    // multiples of 15 (45, 60, 75) and at the end.
    const bool print = gp0 == 0 || s_i <= 32 || s_i % 15 == 0 || s_left == 0;
    if (print) {
        GpuDisplayInfo d{};
        gpu_get_display_info(&d);
        // An empty display area is reported as not dirty without asking the renderer.
        const int rect_dirty =
            d.width > 0 && d.height > 0 ? gr_present_rect_dirty(d.display_x, d.display_y, d.width, d.height) : 0;
        CdromDebugSnapshot cd{};
        cdrom_debug_snapshot(&cd);
        uint64_t checks = 0, exc_entries = 0, reentries = 0, cool = 0;
        uint32_t dispatches = 0;
        int in_exc = 0;
        psx_get_freeze_diag(&checks, &dispatches, &in_exc, &cool, &exc_entries, &reentries);
        const uint32_t gp = c ? c->gpr[28] : 0;
        // Two guest words at fixed offsets from the global pointer (register 28), read through the
        // CPU's own reader; 0 when there is no CPU or no reader.
        const uint32_t gp9f8 = c && c->read_word ? c->read_word(gp + 0x9F8) : 0;
        const uint32_t gpa48 = c && c->read_word ? c->read_word(gp + 0xA48) : 0;
        // Arguments must stay in step with the format string. Counts such as gp0, stores, vb, chk,
        // ci and hz are increments for this frame, while registers, istat, imask and the cd group
        // are the state at this moment. iec is SR bit 0 and im2 is SR bit 10, so sr=0x00000401
        // prints 1 for both.
        std::fprintf(out,
                     "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X store=0x%08X "
                     "idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu dirty_marks=%llu force=%d "
                     "rect_dirty=%d fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu cd(pend=%d cmd=0x%02X dly=%d read=%d "
                     "rdly=%d xa=%d wait=%d boost=%d) exc=%d cool=%d istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) "
                     "tcb=0x%08X gp9f8=%d gpA48=%d dirty_blks=%llu dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d "
                     "im2=%d cause=0x%08X cyc=%llu host_ms=%.2f chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu "
                     "irq=%llu) ci(unit=%llu supp=%llu none=%llu sr=%llu deliv=%llu enter=%llu) adv(n=%llu sum=%llu "
                     "max=%u svc=%llu) idle_skip(n=%llu cyc=%llu) hz(n=%llu cyc=%llu)\n",
                     s_i, live, ra, irq_pc, resume, func, g_debug_last_store_pc, g_idle_skip_last_pc,
                     overlay_loader_call_unit_depth(), g_psx_dispatch_depth, turbo, reached,
                     (unsigned long long)swaps, (unsigned long long)skips, (unsigned long long)dirty, force, rect_dirty,
                     unsigned(d.width), unsigned(d.height), unsigned(d.display_x), unsigned(d.display_y),
                     d.disabled ? 1 : 0, d.depth24 ? 1 : 0, (unsigned long long)gp0, cd.pending_active ? 1 : 0,
                     unsigned(cd.pending_cmd), cd.pending_cycles_left, cd.reading ? 1 : 0, cd.read_delay,
                     cdrom_xa_stream_active(), cdrom_savestate_cd_wait_active(),
                     cdrom_savestate_boost_vblanks_remaining(), in_exc, int(cool), i_stat, i_mask,
                     (unsigned long long)inc.vb_raise, (unsigned long long)inc.vb_deliver,
                     (unsigned long long)inc.vb_ack, tcb, int(gp9f8), int(gpa48), (unsigned long long)blocks,
                     (unsigned long long)insns, (unsigned long long)inc.pumps, (unsigned long long)stores, sr,
                     int(sr & 1), int((sr >> 10) & 1), cause, (unsigned long long)cyc, host_ms,
                     (unsigned long long)inc.chk[0], (unsigned long long)inc.chk[1], (unsigned long long)inc.chk[2],
                     (unsigned long long)inc.chk[3], (unsigned long long)inc.chk[4], (unsigned long long)inc.chk[5],
                     (unsigned long long)inc.ci[0], (unsigned long long)inc.ci[1], (unsigned long long)inc.ci[2],
                     (unsigned long long)inc.ci[3], (unsigned long long)inc.ci[4], (unsigned long long)inc.ci[5],
                     (unsigned long long)inc.adv_calls, (unsigned long long)inc.adv_sum, adv_max,
                     (unsigned long long)inc.svc, (unsigned long long)idle_n, (unsigned long long)idle_cyc,
                     (unsigned long long)inc.hz_n, (unsigned long long)inc.hz_cyc);
    }
    // A stall still open here never reached STALL_END, so its tables are dumped now. They are not
    // cleared, and the two dump functions below can still print them until the next arming.
    if (s_left == 0) {
        if (s_in_stall) dump_tables(out, "done-still-stalled");
        g_plp_cycle_diag = 0;
        std::fprintf(out, "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n", s_i,
                     (unsigned long long)s_swap_tot, (unsigned long long)s_skip_tot, (unsigned long long)s_dirty_tot,
                     (unsigned long long)s_gp0_tot);
    }
}

// The live entry point: it does nothing outside a window and otherwise feeds the current GP0 count
// and stderr to the frame function.
void post_load_probe_on_vblank(int turbo, int reached) {
    if (s_left > 0) post_load_probe_frame(gpu_get_gp0_count(), turbo, reached, stderr);
}

// Prints the stall table as it stands without clearing it, so it can be called in the middle of a
// stall; an empty table prints nothing.
void post_load_probe_stall_pc_dump(const char* label) {
    if (s_stall_pc_used) dump_table(stderr, "stall_pcs", s_stall_pc, s_stall_pc_used, label);
}
void post_load_probe_live_pc_dump(const char* label) {
    if (s_live_pc_used) dump_table(stderr, "live_pcs", s_live_pc, s_live_pc_used, label);
}

}  // extern "C"
