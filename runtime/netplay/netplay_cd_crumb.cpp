// netplay_cd_crumb.cpp — the CD bisect's per-tick crumb line (netplay_traces.h). Apart from the
// switches because it reads the devices and the rollback controller's digest copy.
#include <cstdio>

#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/mdec.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/netplay/netplay_digest.h"
#include "runtime/netplay/netplay_traces.h"
#include "runtime/netplay/psx_netplay_rb.h"

extern "C" {

// Writes one line to standard error for a tick, putting CD drive, MDEC, display, interrupt and CPU
// clock state side by side so that the lines of two runs can be compared tick by tick. It only
// gathers snapshots and digests and leaves the caller's CPU state unchanged. A null CPU prints
// nothing.
void np_cd_bisect_tick(const CPUState* cpu, uint32_t tick) {
    if (!cpu) return;
    CdromDebugSnapshot cd{};
    cdrom_debug_snapshot(&cd);
    MdecDebugState mdec{};
    mdec_debug_get_state(&mdec);
    // The digest needs the CPU state as the rollback controller presents it, so the adjustment is
    // made on a copy. In the line, clk comes from that copy while pc is read from the caller's
    // state.
    CPUState copy = *cpu;
    psx_netplay_rb_cpu_for_present_digest(&copy, cpu);
    NetplayCoreDigestParts parts{};
    netplay_core_digest_parts(&copy, &parts);
    // The casts fix each argument to the type its format expects; variadic arguments get no such
    // conversion.
    std::fprintf(stderr,
                 "vessik: rb cd-bisect sim=%u cyc=%llu csv=%u pc=%08x i_stat=%08x clk=%08x cd=%08x rd=%d reading=%d "
                 "present_d=%d pend=%d/%d pend_cmd=%02x div=%d lba=%d rMSF=%02d:%02d:%02d mode=%02x irq_f=%02x "
                 "irq_e=%02x sec_av=%d sec_pos=%d mdec_age=%llu mdec_busy=%u in=%u out=%u/%u depth24=%d xa=%d "
                 "fmv_pend=%d\n",
                 unsigned(tick), (unsigned long long)psx_cycle_count, unsigned(interrupts_get_cycles_since_vblank()),
                 unsigned(cpu->next_pc), unsigned(cd.i_stat), unsigned(parts.clk), unsigned(netplay_cdrom_digest()),
                 int(cd.disc_ready), int(cd.reading), int(cd.irq_present_cycles_left), int(cd.pending_active),
                 int(cd.pending_armed), unsigned(cd.pending_cmd), int(cd.speed_divisor), int(cd.last_sector_lba),
                 int(cd.read_min), int(cd.read_sec), int(cd.read_sect), unsigned(cd.mode_reg), unsigned(cd.irq_flag),
                 unsigned(cd.irq_enable), int(cd.data_available), int(cd.fifo_pos),
                 (unsigned long long)mdec_color_age_cycles(), unsigned(mdec.busy), unsigned(mdec.input_count),
                 unsigned(mdec.output_pos), unsigned(mdec.output_size), gpu_display_is_depth24(),
                 cdrom_xa_stream_active(), cdrom_fmv_stream_pending());
    // Pushes the line out at once, so the last tick is still visible if the process stops right
    // after it.
    std::fflush(stderr);
}

}  // extern "C"
