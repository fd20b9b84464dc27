// psx_cycles.cpp — the guest cycle clock, the device service, the guest cycle scale and frozen time.
//
// Sections:
//   1. Clock words and statistics
//   2. Charges and the batch fold
//   3. Deadline and device service
//   4. Slow path, observable-event distance, cycle replay
//   5. Reset and resync
//   6. Guest cycle scale
//   7. Frozen time and uncharged spans
//
// The devices are not advanced on every charge: a charge adds to the clock and compares it with the
// service deadline, the nearest event any device has announced (at most 0x4000 cycles ahead). When the
// clock passes it, the service catches every device up in one pass, in the fixed order SIO, CD-ROM,
// DMA, root counters, interrupt controller, SPU sample events.
#include "runtime/core/psx_cycles.h"

#include <cstdlib>
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/core/psx_cycles_neighbours.h"

// ================================================================================================
// 1. Clock words and statistics
// ================================================================================================
extern "C" {
uint64_t psx_cycle_count = 0;
uint64_t psx_next_service_cycle = 0;
int psx_in_device_service = 0;
uint32_t g_psx_cyc_batch = 0;
uint32_t g_psx_cyc_batch_limit = 0;
uint32_t* g_psx_cyc_local_acc = nullptr;
uint64_t g_psx_cycle_fast_limit = 0;
int g_event_step_conservative = 0;
// Raised by the render passes (gpu/render_pass.h) while they re-run a frame; tested in place by the
// bus, the interpreter and the devices, so it lives here.
int g_psx_render_pass_active = 0;
int g_plp_cycle_diag = 0;
uint32_t g_psx_gcs_recip_q16 = kPsxCycleScaleOne;
uint32_t g_psx_gcs_frac = 0;
int g_psx_gcs_batch = 0;

uint32_t s_hr_deadline_source = 8;
uint64_t psx_device_service_calls = 0;
uint64_t psx_hr_service_requests[4] = {};
uint64_t psx_hr_service_deadlines[10] = {};
uint32_t psx_hr_gpu_hold_depth = 0;
uint64_t psx_hr_gpu_hold_implicit_services = 0;
uint64_t g_plp_svc_calls = 0;
uint64_t psx_horizon_cache_hits = 0;
uint64_t psx_horizon_cache_mismatches = 0;
uint64_t psx_status_reads_deferred = 0;
int g_psx_horizon_cached = 0;

uint32_t psx_cycle_sample_period = 0;
PsxCycleSampleHook psx_cycle_sample_hook = nullptr;
uint64_t psx_next_cycle_sample = 0;

int g_boot_state_cpu_timing_restored = 0;

int g_psx_guest_time_frozen = 0;
}

namespace {

constexpr uint32_t kNoEvent = 0xFFFFFFFFu;
constexpr uint32_t kServiceCap = 0x4000;
constexpr uint64_t kWatchdogPeriod = 0x10000;
constexpr uint64_t kPcSamplePeriod = 0x100000;
constexpr uint32_t kNetPumpSlowCycles = 0xFFFF;

enum DeadlineSource : uint32_t {
    kSrcVblank = 0, kSrcTimers, kSrcCdrom, kSrcDma, kSrcSio, kSrcSpu, kSrcCap, kSrcSample,
    kSrcNone, kSrcEarly,
};

uint64_t s_devices_synced_cycle = 0;
uint64_t s_next_watchdog = 0;
uint64_t s_next_pc_sample = 0;
uint32_t s_net_pump_throttle = 0;

int s_cycle_replay_active = 0;
uint64_t s_cycle_replay_live = 0;

const PsxCycleDevices* s_devices = nullptr;

// The last device horizon, kept while `g_psx_horizon_cached` says no device has changed since it
// was taken. Only the standard devices use it: their next-event distances are known to depend on
// device state alone, which only advances, services and bus accesses change.
bool s_horizon_cache_on = true;
bool s_horizon_check = false;
uint32_t s_horizon_value = 0;
uint32_t s_horizon_source = 0;
uint64_t s_horizon_cycle = 0;  // the SPU sample distance depends on the clock itself
// While the horizon is kept from the last catch-up: the first cycle at which a status read needs
// one (the next device event, watchdog or PC sample); 0 otherwise.
uint64_t s_quiet_until = 0;

inline const PsxCycleDevices& dev() { return s_devices ? *s_devices : psx_cycles_standard_devices(); }

inline bool slow_path_forced() { return g_ls_replay_active || g_event_step_conservative; }

}  // namespace

const PsxCycleDevices& psx_cycles_devices() { return dev(); }
void psx_cycles_set_devices(const PsxCycleDevices* devices) {
    s_devices = devices;
    g_psx_horizon_cached = 0;
}

extern "C" void psx_devices_horizon_cache_set(int on) {
    s_horizon_cache_on = on != 0;
    g_psx_horizon_cached = 0;
}

extern "C" void psx_devices_horizon_check_set(int on) { s_horizon_check = on != 0; }

// ================================================================================================
// 2. Charges and the batch fold
// ================================================================================================

namespace {

void service_cause(uint32_t cause);
void freeze_service_step();

// Adds n to the clock and services the devices once the deadline is reached.
inline void add_and_service(uint64_t n) {
    psx_cycle_count += n;
    if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle) service_cause(0);
}

}  // namespace

extern "C" uint64_t psx_get_cycle_count(void) { return psx_cycles_now(); }

extern "C" void psx_advance_cycles(uint32_t n) {
    if (g_psx_cyc_batch) {
        const uint32_t batch = g_psx_cyc_batch;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        const uint32_t sum = batch + n;
        if (sum < batch) {
            add_and_service(batch);  // the 32-bit sum overflowed: the batch goes in alone
        } else {
            n = sum;
        }
    }
    if (n == 0) return;
    if (slow_path_forced()) {
        psx_advance_cycles_slow(n);
        return;
    }
    add_and_service(n);
}

extern "C" void psx_cycles_flush_batch(void) {
    if (g_psx_cyc_local_acc && *g_psx_cyc_local_acc) {
        uint32_t* const acc = g_psx_cyc_local_acc;
        const uint32_t count = *acc;
        *acc = 0;
        g_psx_cyc_local_acc = nullptr;  // a service started by the fold must not see it
        psx_advance_cycles(count);
        g_psx_cyc_local_acc = acc;
    }
    if (!g_psx_cyc_batch) return;
    const uint32_t batch = g_psx_cyc_batch;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    if (slow_path_forced()) {
        psx_advance_cycles_slow(batch);
        return;
    }
    add_and_service(batch);
}

// ================================================================================================
// 3. Deadline and device service
// ================================================================================================

namespace {

// The nearest device event with every interrupt line unmasked; ties go to the earlier source.
uint32_t fresh_horizon(uint32_t* source) {
    const PsxCycleDevices& d = dev();
    const uint32_t distances[6] = {
        d.cycles_to_vblank(),          d.timers_cycles_to_irq(kNoEvent), d.cdrom_cycles_to_internal_event(),
        d.dma_cycles_to_internal_event(), d.sio_cycles_to_irq(kNoEvent), d.spu_sample_cycles_to_next(),
    };
    uint32_t best = distances[0];
    uint32_t src = kSrcVblank;
    for (uint32_t i = 1; i < 6; ++i) {
        if (distances[i] < best) {
            best = distances[i];
            src = i;
        }
    }
    if (source) *source = src;
    return best;
}

inline bool horizon_cache_usable() {
    return s_horizon_cache_on && (!s_devices || s_devices == &psx_cycles_standard_devices());
}

// The horizon, from the cache when no device changed since it was taken. In check mode every
// cached answer is compared with a fresh one and a difference is counted.
uint32_t device_horizon(uint32_t* source) {
    if (g_psx_horizon_cached && s_horizon_cycle == psx_cycle_count && horizon_cache_usable()) {
        ++psx_horizon_cache_hits;
        if (s_horizon_check) {
            uint32_t src = 0;
            const uint32_t v = fresh_horizon(&src);
            if (v != s_horizon_value || src != s_horizon_source) ++psx_horizon_cache_mismatches;
        }
        if (source) *source = s_horizon_source;
        return s_horizon_value;
    }
    s_horizon_value = fresh_horizon(&s_horizon_source);
    s_horizon_cycle = psx_cycle_count;
    g_psx_horizon_cached = horizon_cache_usable() ? 1 : 0;
    if (source) *source = s_horizon_source;
    return s_horizon_value;
}

// Sets when a status read next needs a catch-up, from a horizon kept since the last one.
void refresh_quiet_until() {
    s_quiet_until = 0;
    if (!g_psx_horizon_cached || s_horizon_cycle != s_devices_synced_cycle || !horizon_cache_usable()) return;
    uint64_t until = s_devices_synced_cycle + s_horizon_value;
    if (s_next_watchdog < until) until = s_next_watchdog;
    if (s_next_pc_sample < until) until = s_next_pc_sample;
    s_quiet_until = until;
}

// Advances every device by n cycles in the fixed order; the scheduled events run only when asked,
// so that a step ending exactly on an event runs them after its last cycle only.
void advance_devices(uint32_t n, bool scheduled_events) {
    const PsxCycleDevices& d = dev();
    g_psx_horizon_cached = 0;
    psx_cycle_count += n;
    d.sio_advance(n);
    d.cdrom_advance(n);
    d.dma_advance(n);
    d.timers_advance(n);
    d.interrupts_advance_cycles(n);
    d.spu_sample_event_service();
    if (scheduled_events) d.service_scheduled_events();
}

void catch_up(uint64_t target) {
    if (s_devices_synced_cycle >= target) return;
    psx_cycle_count = s_devices_synced_cycle;
    // The scheduled events change nothing while the VBlank is still ahead, so a cached horizon
    // (which is then above zero) survives them.
    if (s_horizon_value == 0) g_psx_horizon_cached = 0;
    dev().service_scheduled_events();
    while (psx_cycle_count < target) {
        uint32_t remaining = uint32_t(target - psx_cycle_count);
        if (remaining == 0) remaining = 1;  // more than 2^32 behind: the 32-bit rest wrapped
        uint32_t horizon = device_horizon(nullptr);
        if (horizon == 0) horizon = 1;
        const uint32_t step = horizon < remaining ? horizon : remaining;
        if (step == 1 || remaining < horizon) {
            advance_devices(step, true);
        } else {
            // The step ends exactly on a device event: stop one cycle short, then take that cycle
            // alone so the event fires on it.
            advance_devices(step - 1, false);
            advance_devices(1, true);
        }
    }
    s_devices_synced_cycle = target;
}

// Whether a service at `target` would leave the sample hook as it is: a sample armed ahead of the
// target, within one period of it (as every service leaves it).
inline bool sample_hook_idle_at(uint64_t target) {
    return !psx_cycle_sample_period || !psx_cycle_sample_hook ||
           (psx_next_cycle_sample > target && psx_next_cycle_sample - target <= psx_cycle_sample_period);
}

void run_sample_hook(uint64_t target) {
    if (!psx_cycle_sample_period || !psx_cycle_sample_hook) return;
    const uint64_t period = psx_cycle_sample_period;
    if (psx_next_cycle_sample == 0 || psx_next_cycle_sample > target + period) {
        psx_next_cycle_sample = target + period;
    } else if (target >= psx_next_cycle_sample) {
        const uint64_t k = (target - psx_next_cycle_sample) / period + 1;
        psx_next_cycle_sample += k * period;
        psx_cycle_sample_hook(target, k > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(k));
    }
}

void count_service(uint32_t cause) {
    ++psx_device_service_calls;
    if (g_plp_cycle_diag) ++g_plp_svc_calls;
    if (psx_hr_gpu_hold_depth) {
        if (cause != 1) {
            cause = 1;
            ++psx_hr_gpu_hold_implicit_services;
        }
    } else if (cause > 3) {
        cause = 0;
    }
    ++psx_hr_service_requests[cause];
    const bool early = psx_next_service_cycle == 0 || psx_cycle_count < psx_next_service_cycle;
    ++psx_hr_service_deadlines[early ? kSrcEarly : s_hr_deadline_source];
}

// A device service at the current cycle: count it, catch the devices up, run the sample hook, set
// the next deadline, then the watchdog and PC-sample cadences (the frozen case is handled by the
// callers).
void service_steps(uint32_t cause) {
    if (psx_in_device_service) return;
    count_service(cause);
    g_psx_cycle_fast_limit = 0;
    psx_in_device_service = 1;

    const uint64_t target = psx_cycle_count;
    catch_up(target);
    run_sample_hook(target);
    psx_devices_recompute_deadline();
    psx_in_device_service = 0;

    if (target >= s_next_watchdog) {
        g_psx_horizon_cached = 0;  // the netplay pump may feed the pads
        s_next_watchdog = target + kWatchdogPeriod;
        psx_cycles_watchdog_fire();
        if (dev().netplay_active()) dev().netplay_pump();
    }
    if (target >= s_next_pc_sample) {
        s_next_pc_sample = target + kPcSamplePeriod;
        psx_cycles_pc_sample_fire();
    }
    refresh_quiet_until();
}

void service_cause(uint32_t cause) {
    g_psx_horizon_cached = 0;  // only the bus sync knows what changed since the last horizon
    if (g_psx_guest_time_frozen) {
        freeze_service_step();
        return;
    }
    service_steps(cause);
}

}  // namespace

extern "C" uint64_t psx_devices_recompute_deadline(void) {
    uint32_t source = kSrcNone;
    uint32_t distance = device_horizon(&source);
    if (distance > kServiceCap) {
        distance = kServiceCap;
        source = kSrcCap;
    }
    if (distance == 0) distance = 1;
    if (psx_cycle_sample_period && psx_next_cycle_sample > psx_cycle_count &&
        psx_next_cycle_sample - psx_cycle_count < distance) {
        distance = uint32_t(psx_next_cycle_sample - psx_cycle_count);
        source = kSrcSample;
    }
    s_hr_deadline_source = source;
    psx_next_service_cycle = psx_cycle_count + distance;
    refresh_quiet_until();
    return psx_next_service_cycle;
}

extern "C" void psx_devices_service_to_now(void) { service_cause(0); }

extern "C" void psx_devices_service_to_now_cause(uint32_t cause) { service_cause(cause); }

extern "C" void psx_devices_mmio_sync(void) {
    psx_cycles_flush_batch();
    if (g_psx_guest_time_frozen) {
        freeze_service_step();
    } else if (s_devices_synced_cycle == psx_cycle_count) {
        psx_devices_recompute_deadline();
    } else {
        service_steps(2);
    }
}

extern "C" uint32_t psx_devices_mmio_sync_status_read(void) {
    if (psx_cycles_pending()) psx_cycles_flush_batch();
    const uint64_t now = psx_cycle_count;
    // The kept horizon was taken at the last catch-up (see refresh_quiet_until); whatever changed a
    // device since has cleared it.
    const bool quiet = g_psx_horizon_cached && now < s_quiet_until && now < psx_next_service_cycle &&
                       !g_psx_guest_time_frozen && !psx_in_device_service && !slow_path_forced() &&
                       sample_hook_idle_at(now);
    if (!quiet) {
        psx_devices_mmio_sync();
        return 0;
    }
    ++psx_status_reads_deferred;
    if (s_horizon_check) {
        // The devices still stand at the synced cycle; so does the clock they are asked at.
        uint32_t src = 0;
        psx_cycle_count = s_devices_synced_cycle;
        const uint32_t v = fresh_horizon(&src);
        psx_cycle_count = now;
        if (v != s_horizon_value || src != s_horizon_source) ++psx_horizon_cache_mismatches;
    }
    return uint32_t(now - s_devices_synced_cycle);  // below the deadline's cap
}

extern "C" void psx_cycles_watchdog_fire(void) { starvation_watchdog_check(); }

extern "C" void psx_cycles_pc_sample_fire(void) { starvation_ring_pc_sample(0); }

// ================================================================================================
// 4. Slow path, observable-event distance, cycle replay
// ================================================================================================

extern "C" void psx_advance_cycles_slow(uint32_t n) {
    if (g_ls_replay_active) {
        if (s_cycle_replay_active) psx_cycle_count += n;
        return;
    }
    if (n == 0) return;
    if (g_psx_guest_time_frozen) {
        psx_cycle_count += n;
        if (psx_cycle_count >= psx_next_service_cycle) freeze_service_step();
        return;
    }
    if (g_event_step_conservative) {
        dev().service_scheduled_events();
        uint32_t left = n;
        while (left > 1) {
            if (!g_event_step_conservative) {
                // Stepping was switched off by a device: jump to the VBlank when it is nearer.
                const uint32_t vblank = dev().cycles_to_vblank();
                if (vblank == 0 || vblank >= left) break;
                advance_devices(vblank, true);
                left -= vblank;
                continue;
            }
            advance_devices(1, true);
            --left;
        }
        advance_devices(left, true);
        s_devices_synced_cycle = psx_cycle_count;
        psx_next_service_cycle = 0;
    } else {
        add_and_service(n);
    }
    s_net_pump_throttle += n;
    if (s_net_pump_throttle > kNetPumpSlowCycles) {
        s_net_pump_throttle = 0;
        if (dev().netplay_active()) {
            g_psx_horizon_cached = 0;  // as in the service: the pump may feed the pads
            dev().netplay_pump();
        }
    }
}

namespace {
// Cycles until the next event that can raise an interrupt line in `mask` (at least 1).
uint32_t cycles_to_irq_event(uint32_t mask) {
    const PsxCycleDevices& d = dev();
    uint32_t best = d.cycles_to_vblank();
    const uint32_t others[4] = {d.timers_cycles_to_irq(mask), d.cdrom_cycles_to_irq(mask),
                                d.dma_cycles_to_deliverable_irq(mask), d.sio_cycles_to_irq(mask)};
    for (uint32_t v : others) best = v < best ? v : best;
    if (mask & (1u << 9)) {
        const uint32_t spu = d.spu_sample_cycles_to_next();
        best = spu < best ? spu : best;
    }
    return best ? best : 1;
}
}  // namespace

extern "C" uint32_t psx_idle_cycles_to_next_observable_event(void) { return cycles_to_irq_event(dev().irq_mask()); }

extern "C" uint32_t psx_idle_cycles_to_next_irq_line_event(void) { return cycles_to_irq_event(0x7FFu); }

extern "C" void psx_event_step_conservative_env_init(void) {
    g_event_step_conservative = vessik_env_record().core.event_step_conservative.on ? 1 : 0;
}

extern "C" int psx_cycle_replay_begin(uint64_t replay_clock) {
    if (!g_ls_replay_active || s_cycle_replay_active) return 0;
    s_cycle_replay_live = psx_cycle_count;
    s_cycle_replay_active = 1;
    psx_cycle_count = replay_clock;
    return 1;
}

extern "C" uint64_t psx_cycle_replay_end(void) {
    const uint64_t clock = psx_cycle_count;
    if (s_cycle_replay_active) {
        psx_cycle_count = s_cycle_replay_live;
        s_cycle_replay_active = 0;
    }
    return clock;
}

// ================================================================================================
// 5. Reset and resync
// ================================================================================================

extern "C" void psx_cycles_reset_for_boot(void) {
    psx_hr_gpu_hold_depth = 0;
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = 0;
    g_psx_cyc_local_acc = nullptr;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
    psx_cycle_count = 0;
    g_psx_horizon_cached = 0;
    s_devices_synced_cycle = 0;
    psx_next_service_cycle = 0;
    psx_in_device_service = 0;
    g_psx_cycle_fast_limit = 0;
    s_next_watchdog = 0;
    s_next_pc_sample = 0;
    psx_next_cycle_sample = 0;
}

extern "C" void psx_cycles_resync_after_restore(CPUState* ctx) {
    psx_hr_gpu_hold_depth = 0;
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = 0;
    g_psx_cyc_local_acc = nullptr;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
    s_devices_synced_cycle = psx_cycle_count;
    g_psx_horizon_cached = 0;
    psx_next_cycle_sample = 0;
    psx_next_service_cycle = 0;
    psx_in_device_service = 0;
    psx_idle_skip_reset_after_restore();
    if (ctx && !g_boot_state_cpu_timing_restored) {
        std::memset(ctx->load_latency_left, 0, sizeof ctx->load_latency_left);
        ctx->latency_reg = 0;
        ctx->last_load_reg = 32;
        ctx->pending_load_reg = 32;
        ctx->pending_load_latency = 0;
        ctx->muldiv_ready_cycle = psx_cycle_count;
        ctx->gte_ready_cycle = psx_cycle_count;
    }
    g_boot_state_cpu_timing_restored = 0;
    dirty_ram_ld_delay_discard();
    dirty_ram_irq_ambient_resync_after_restore();
}

// ================================================================================================
// 6. Guest cycle scale
// ================================================================================================

namespace {

struct RamGate {
    uint32_t address, width, mask, value;
};

constexpr uint32_t kMaxScale = 64;
constexpr int kMaxRamGates = 8;

uint32_t s_psx_gcs_cfg = 1;
uint32_t s_psx_gcs_live = 1;
int s_psx_gcs_gated = 0;
int s_psx_gcs_open = 0;
RamGate s_psx_gcs_ram[kMaxRamGates];
int s_psx_gcs_ram_n = 0;
int s_psx_gcs_ram_open = 0;
PsxGuestRamReader s_psx_gcs_ram_read = nullptr;

void gcs_reevaluate() {
    const bool mod_ok = !s_psx_gcs_gated || s_psx_gcs_open;
    const bool ram_ok = s_psx_gcs_ram_n == 0 || s_psx_gcs_ram_open;
    const uint32_t live = (mod_ok && ram_ok) ? s_psx_gcs_cfg : 1;
    if (live == s_psx_gcs_live) return;
    s_psx_gcs_live = live;
    g_psx_gcs_recip_q16 = live == 1 ? kPsxCycleScaleOne : (kPsxCycleScaleOne + live / 2) / live;
    g_psx_gcs_frac = 0;
}

// Puts both gates back and re-evaluates; the fraction only means something while scaling.
void gcs_restore(uint32_t frac, uint32_t mod_gate, uint32_t ram_gate) {
    s_psx_gcs_open = mod_gate != 0;
    s_psx_gcs_ram_open = ram_gate != 0;
    gcs_reevaluate();
    g_psx_gcs_frac = s_psx_gcs_live != 1 ? (frac & 0xFFFFu) : 0;
}

}  // namespace

extern "C" void psx_guest_cycle_scale_set(uint32_t n) {
    s_psx_gcs_cfg = n == 0 ? 1 : (n > kMaxScale ? kMaxScale : n);
    gcs_reevaluate();
}

extern "C" void psx_guest_cycle_scale_set_gated(int gated) {
    s_psx_gcs_gated = gated != 0;
    gcs_reevaluate();
}

extern "C" void psx_guest_cycle_scale_gate_open(int open) {
    s_psx_gcs_open = open != 0;
    gcs_reevaluate();
}

extern "C" void psx_mod_set_guest_cycle_scale_gate(int open) {
    if (psx_mod_hooked_host_output_scope()) return;
    psx_guest_cycle_scale_gate_open(open);
}

extern "C" void psx_guest_cycle_scale_set_ram_reader(PsxGuestRamReader reader) {
    s_psx_gcs_ram_read = reader;
}

extern "C" int psx_guest_cycle_scale_ram_gate_add(uint32_t addr, uint32_t width, uint32_t mask,
                                                  uint32_t value) {
    if (s_psx_gcs_ram_n >= kMaxRamGates) return 0;
    if (width != 1 && width != 2 && width != 4) return 0;
    if (addr & (width - 1)) return 0;
    if (addr & 0x1F800000u) return 0;
    const uint32_t width_mask = width == 4 ? 0xFFFFFFFFu : ((1u << (width * 8)) - 1);
    mask &= width_mask;
    s_psx_gcs_ram[s_psx_gcs_ram_n++] = {addr & 0x1FFFFFFFu, width, mask, value & mask};
    s_psx_gcs_ram_open = 0;
    gcs_reevaluate();
    return 1;
}

extern "C" void psx_guest_cycle_scale_ram_gate_clear(void) {
    s_psx_gcs_ram_n = 0;
    gcs_reevaluate();
}

extern "C" void psx_guest_cycle_scale_vblank(void) {
    if (s_psx_gcs_ram_n == 0 || !s_psx_gcs_ram_read) return;
    int open = 1;
    for (int i = 0; i < s_psx_gcs_ram_n; ++i) {
        const RamGate& g = s_psx_gcs_ram[i];
        if ((s_psx_gcs_ram_read(g.address, g.width) & g.mask) != g.value) {
            open = 0;
            break;
        }
    }
    if (open == s_psx_gcs_ram_open) return;
    s_psx_gcs_ram_open = open;
    gcs_reevaluate();
}

extern "C" void psx_guest_cycle_scale_snapshot(PsxGuestCycleScaleSnapshot* out) {
    if (!out) return;
    out->frac = g_psx_gcs_frac;
    out->mod_gate = uint32_t(s_psx_gcs_open);
    out->ram_gate = uint32_t(s_psx_gcs_ram_open);
}

extern "C" void psx_guest_cycle_scale_restore(const PsxGuestCycleScaleSnapshot* in) {
    if (!in) return;
    gcs_restore(in->frac, in->mod_gate, in->ram_gate);
}

extern "C" uint32_t psx_guest_cycle_scale(void) { return s_psx_gcs_live; }
extern "C" uint32_t psx_mod_guest_cycle_scale(void) { return s_psx_gcs_live; }
extern "C" uint32_t psx_guest_cycle_scale_config(void) { return s_psx_gcs_cfg; }

// ================================================================================================
// 7. Frozen time and uncharged spans
// ================================================================================================

namespace {

uint64_t s_freeze_start = 0;
uint64_t s_freeze_limit = 0;
PsxFreezeOverrunFn s_freeze_overrun = nullptr;
int s_uncharged_active = 0;
int s_uncharged_thawed = 0;

// Saves the record and stops device time; shared by freezes and uncharged spans.
void freeze_save_and_stop(PsxCycleFreezeState* save, uint64_t limit) {
    *save = PsxCycleFreezeState{};
    save->clock = psx_cycle_count;
    save->deadline = psx_next_service_cycle;
    save->next_sample = psx_next_cycle_sample;
    save->fast_limit = g_psx_cycle_fast_limit;
    save->batch = g_psx_cyc_batch;
    save->batch_limit = g_psx_cyc_batch_limit;
    save->local_acc = g_psx_cyc_local_acc;
    save->local_acc_count = g_psx_cyc_local_acc ? *g_psx_cyc_local_acc : 0;
    save->in_service = uint32_t(psx_in_device_service);
    save->bb_defer = g_psx_cyc_bb_defer;
    save->gcs_frac = g_psx_gcs_frac;
    save->gcs_mod_gate = uint32_t(s_psx_gcs_open);
    save->gcs_ram_gate = uint32_t(s_psx_gcs_ram_open);

    s_freeze_start = psx_cycle_count;
    psx_next_service_cycle = psx_cycle_count + kServiceCap;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_local_acc = nullptr;
    psx_in_device_service = 0;
    g_psx_guest_time_frozen = 1;
    g_psx_cycle_fast_limit = 0;
    s_freeze_limit = limit;
}

void restore_batch_state(const PsxCycleFreezeState* save) {
    g_psx_cyc_batch = save->batch;
    g_psx_cyc_batch_limit = save->batch_limit;
    g_psx_cyc_local_acc = save->local_acc;
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = save->local_acc_count;
    psx_in_device_service = int(save->in_service);
    g_psx_cyc_bb_defer = save->bb_defer;
}

void restore_clock_state(const PsxCycleFreezeState* save) {
    psx_cycle_count = save->clock;
    psx_next_service_cycle = save->deadline;
    psx_next_cycle_sample = save->next_sample;
    g_psx_cycle_fast_limit = save->fast_limit;
}

// What every service does while time is frozen: push the deadline, enforce the limit.
void freeze_service_step() {
    g_psx_cycle_fast_limit = 0;
    psx_next_service_cycle = psx_cycle_count + kServiceCap;
    if (!s_freeze_limit || psx_cycle_count - s_freeze_start <= s_freeze_limit) return;
    if (s_uncharged_active) {
        // The span ran away: the rest of it costs normal guest time, devices catch up at once.
        g_psx_guest_time_frozen = 0;
        s_freeze_limit = 0;
        s_uncharged_thawed = 1;
        psx_next_service_cycle = 0;
    } else if (s_freeze_overrun) {
        const PsxFreezeOverrunFn overrun = s_freeze_overrun;
        s_freeze_overrun = nullptr;
        overrun();
    }
}

}  // namespace

extern "C" int psx_cycle_freeze_begin(PsxCycleFreezeState* save, uint64_t limit,
                                      PsxFreezeOverrunFn overrun) {
    if (!save || g_psx_guest_time_frozen || s_uncharged_active) return 0;
    freeze_save_and_stop(save, limit);
    g_psx_render_pass_active = 1;
    s_freeze_overrun = overrun;
    return 1;
}

extern "C" void psx_cycle_freeze_end(const PsxCycleFreezeState* save) {
    g_psx_render_pass_active = 0;
    g_psx_guest_time_frozen = 0;
    s_freeze_overrun = nullptr;
    s_freeze_limit = 0;
    if (!save) return;
    restore_clock_state(save);
    restore_batch_state(save);
    gcs_restore(save->gcs_frac, save->gcs_mod_gate, save->gcs_ram_gate);
}

extern "C" int psx_cycle_uncharged_begin(PsxCycleFreezeState* save, uint64_t limit) {
    if (!save || g_psx_guest_time_frozen || s_uncharged_active) return 0;
    freeze_save_and_stop(save, limit);
    s_uncharged_active = 1;
    s_uncharged_thawed = 0;
    s_freeze_overrun = nullptr;
    return 1;
}

extern "C" uint64_t psx_cycle_uncharged_counted(void) {
    if (!s_uncharged_active) return 0;
    return psx_cycle_count + g_psx_cyc_batch - s_freeze_start;
}

extern "C" bool psx_cycle_uncharged_end(const PsxCycleFreezeState* save) {
    const bool thawed = s_uncharged_thawed != 0;
    g_psx_guest_time_frozen = 0;
    s_uncharged_active = 0;
    s_uncharged_thawed = 0;
    s_freeze_limit = 0;
    if (!save) return false;
    if (!thawed) restore_clock_state(save);
    restore_batch_state(save);
    return !thawed;
}
