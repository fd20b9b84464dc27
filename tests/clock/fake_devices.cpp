/*
 * Gives the clock a table of callbacks that all work on one shared fake. Distance callbacks answer
 * from fields the test sets, advance callbacks log what they were given, and the scheduled
 * callback fires whatever has come due. A test installs the fake first and sets its fields
 * afterwards, since installing wipes them.
 */
#include "fake_devices.h"

namespace clock_test {

namespace {

FakeDevices g_fake;

void note(const char* what, uint32_t n) {
    if (g_fake.record) g_fake.log.push_back(std::string(what) + " " + std::to_string(n));
}
void note(const char* what) {
    if (g_fake.record) g_fake.log.emplace_back(what);
}

// An overdue VBlank answers 0 instead of wrapping below zero.
uint32_t to_vblank() {
    if (!g_fake.vblank_period) return kNone;
    return g_fake.since_vblank >= g_fake.vblank_period ? 0 : uint32_t(g_fake.vblank_period - g_fake.since_vblank);
}
uint32_t to_timer(uint32_t) {
    if (!g_fake.timer_at) return kNone;
    return g_fake.timer_at > psx_cycle_count ? uint32_t(g_fake.timer_at - psx_cycle_count) : 0;
}
uint32_t to_cdrom(uint32_t) { return g_fake.cdrom; }
uint32_t to_cdrom_internal() { return g_fake.cdrom; }
uint32_t to_dma() { return g_fake.dma; }
uint32_t to_dma_irq(uint32_t) { return g_fake.dma; }
uint32_t to_sio(uint32_t) { return g_fake.sio; }
uint32_t to_spu() { return g_fake.spu; }
void sio_adv(uint32_t n) { note("sio", n); }
void cdrom_adv(uint32_t n) { note("cdrom", n); }
void dma_adv(uint32_t n) { note("dma", n); }
void timers_adv(uint32_t n) { note("timers", n); }
// VBlank progress moves with these advances and not with the clock, so a slice the clock skips or
// repeats shows up in the VBlank count.
void irq_adv(uint32_t n) {
    g_fake.since_vblank += n;
    note("irq", n);
}
void spu_service() { note("spu"); }
// The loop counts every period that has passed and keeps the remainder. The timer fires once and
// disarms itself, recording the clock it saw.
void scheduled() {
    note("sched");
    while (g_fake.vblank_period && g_fake.since_vblank >= g_fake.vblank_period) {
        g_fake.since_vblank -= g_fake.vblank_period;
        ++g_fake.vblanks;
    }
    if (g_fake.timer_at && psx_cycle_count >= g_fake.timer_at) {
        g_fake.timer_fired.push_back(psx_cycle_count);
        g_fake.timer_at = 0;
    }
}
uint32_t mask() { return g_fake.irq_mask; }
uint32_t next_event() { return g_fake.next_event; }
int cdrom_loading() { return g_fake.cdrom_loading; }
int netplay_active() { return g_fake.netplay; }
void netplay_pump() { ++g_fake.pumps; }

// Filled by position, so the order must match the fields of PsxCycleDevices.
const PsxCycleDevices kFakeTable = {
    to_vblank, to_timer, to_cdrom, to_cdrom_internal, to_dma, to_dma_irq, to_sio, to_spu,
    sio_adv, cdrom_adv, dma_adv, timers_adv, irq_adv, spu_service, scheduled,
    mask, next_event, cdrom_loading, netplay_active, netplay_pump,
};

}  // namespace

// The space after the name stops prefix matches; "spu" and "sched" carry no count and give 0.
int FakeDevices::advances_of(const std::string& device) const {
    int n = 0;
    for (const std::string& e : log)
        if (e.rfind(device + " ", 0) == 0) ++n;
    return n;
}

FakeDevices& fake() { return g_fake; }

void install_fake() {
    g_fake = FakeDevices{};
    psx_cycles_set_devices(&kFakeTable);
    g_event_step_conservative = 0;
    g_ls_replay_active = 0;
    psx_guest_cycle_scale_set(1);
    psx_cycles_reset_for_boot();
}

}  // namespace clock_test
