// load_accel.cpp — batched charge, instruction step and the vsync query replacement.
#include "runtime/core/load_accel.h"

#include <bit>
#include <cstdio>

#include "runtime/core/load_timing.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_cycles_neighbours.h"
#include "runtime/core/psx_icache.h"
#include "vessik_byte_order.h"

// ================================================================================================
// Batched charge and instruction step
// ================================================================================================

namespace {

// Flushes a batch sum into the clock, servicing the devices when due.
inline void flush_sum(uint64_t sum) {
    // The batch is closed before the clock moves, so a charge made during device service starts
    // from an empty one. `sum` must already contain the open batch, which is discarded here. A
    // zero limit means that no batch is open, and the next plain charge works out a new one.
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    psx_cycle_count += sum;
    // A flush made from inside device service moves the clock but does not enter the service
    // again.
    if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
}

}  // namespace

extern "C" void psx_cyc_charge(uint32_t n) {
    if (g_psx_gcs_recip_q16 != kPsxCycleScaleOne) {
        n = psx_cycles_scale(n);
        if (!g_psx_gcs_batch) {
            psx_advance_cycles(n);  // scaled charges go in at once unless batching was asked for
            return;
        }
    }
    // Tested after scaling, so a charge that scales to zero also ends here; the batch helper below
    // requires n > 0.
    if (n == 0) return;
    if (g_ls_replay_active || g_event_step_conservative) {
        psx_advance_cycles(n);  // merges the batch and takes the slow path
        return;
    }
    // During device service the charge goes straight into the clock, with no batch and no deadline
    // test.
    if (psx_in_device_service) {
        psx_cycle_count += n;
        return;
    }
    if (g_psx_cyc_local_acc) {
        const uint32_t acc = *g_psx_cyc_local_acc;
        // The sum is taken in 64 bits so that the test cannot wrap. With 0x0FFFFFFF held and n = 1
        // the limit is passed: the held cycles go to the clock and the accumulator restarts at 1.
        if (uint64_t(acc) + n <= 0x0FFFFFFFu) {
            *g_psx_cyc_local_acc = acc + n;
            return;
        }
        uint32_t* const reg = g_psx_cyc_local_acc;
        // The accumulator is detached and emptied while the clock advances, so charges made during
        // that call take another path instead of landing in the sum being drained. It is attached
        // again once it holds `n`.
        g_psx_cyc_local_acc = nullptr;
        *reg = 0;
        psx_advance_cycles(acc);
        *reg = n;
        g_psx_cyc_local_acc = reg;
        return;
    }
    const uint32_t sum = g_psx_cyc_batch + n;
    // A batch of 0xFFFFFFF0 plus 0x20 wraps to 0x10, which is less than n; the flush then adds the
    // two in 64 bits and loses nothing.
    if (sum < n) {  // overflow: both go in at once
        flush_sum(uint64_t(g_psx_cyc_batch) + n);
        return;
    }
    if (g_psx_cyc_bb_defer > 0) {  // inside generated code the block-end flush moves the clock
        g_psx_cyc_batch = sum;
        return;
    }
    if (psx_cyc_batch_off_clock(n)) return;  // the batch grew, or went into the clock short of the deadline
    flush_sum(sum);                          // the batch reaches the service deadline
}

extern "C" void psx_cyc_step(CPUState* ctx, uint32_t operand_mask) {
    // The step works on a copy of the fields. If it has to call psx_cyc_charge it stores the copy
    // first and loads it again afterwards, so the final store does not undo changes made during
    // that call.
    PsxStepFields f = psx_step_fields_load(ctx);
    psx_cyc_step_fields(ctx, f, operand_mask);
    psx_step_fields_store(ctx, f);
}

// ================================================================================================
// Vertical-sync query replacement
// ================================================================================================

namespace {

constexpr int kMaxSites = 48;
constexpr uint32_t kGpuStat = 0x1F801814u;
constexpr uint32_t kTimer1Value = 0x1F801110u;
constexpr uint32_t kHorizonMin = 0x41;
constexpr uint32_t kHorizonMax = 1200000;

// Return addresses of callers that may use the event horizon, with the jumps and cycles credited
// to them.
struct SiteList {
    uint32_t ra[kMaxSites];
    uint32_t n;
    uint64_t hits;
    uint64_t cycles;

    bool has(uint32_t v) const {
        for (uint32_t i = 0; i < n; ++i)
            if (ra[i] == v) return true;
        return false;
    }
    void add(uint32_t v) {
        // Zero, duplicates and anything beyond 48 entries are dropped without a report.
        if (v == 0 || has(v) || n >= kMaxSites) return;
        ra[n++] = v;
    }
};

// Switches, configured addresses and statistics of the replacement. Each counted call ends as
// handled or as exactly one of the three fallbacks, so `calls` equals the sum of those four.
struct VsyncQuery {
    int enabled = 1;
    int horizon_enabled = 1;
    int extra_horizon_enabled = 1;
    int horizon_any = 0;
    uint32_t func = 0, counter = 0, gpustat_ptr = 0, timer1_ptr = 0, timer1_cache = 0;
    SiteList sites{};
    SiteList extra_sites{};
    uint64_t calls = 0, handled = 0, fallback_mode = 0, fallback_diagnostic = 0, fallback_layout = 0;
};

VsyncQuery s_vq;

constexpr uint32_t R(uint32_t r) { return 1u << r; }

// A word load with the load-delay model: straight from RAM when nothing watches the bus, else the
// timed bus load.
uint32_t timed_load(CPUState* ctx, uint32_t address, uint32_t rt, uint32_t base) {
    // One mask tests both alignment and region: 0x80012344 gives 0 and may be read directly, while
    // 0x1F801814 keeps region bits and goes to the bus.
    if (address < 0xC0000000u && (address & 0x1F800003u) == 0 && !g_ls_mode && !g_ls_replay_active &&
        !g_ds_recording && g_psx_ram) {
        // The timing comes before the read because the charge may run device service; the value is
        // the one RAM holds after it.
        psx_cyc_load_word_timing_only(ctx, address, rt, R(base));
        const uint32_t off = address & g_psx_ram_mask & 0x1FFFFFFCu;
        const uint8_t* p = g_psx_ram + off;
        ++psx_hr_runtime_fast_loads[2];
        return vessik_le32(p);
    }
    return psx_cyc_load_word_slow(ctx, address, rt, R(base));
}

void store_word(CPUState* ctx, uint32_t pc, uint32_t address, uint32_t value) {
    // Set before the write, so the guest PC of this store is already in place while write_word
    // runs.
    g_debug_last_store_pc = pc;
    ctx->write_word(address, value);
}

// Returns 0 when the guest routine must run itself, which is decided before any guest register is
// written. Returns 1 when the whole path has been run, with the registers, stack words and cycles
// accounted for and next_pc set to the caller.
int run_replacement(CPUState* ctx, uint32_t F, uint32_t counter, uint32_t gpustat_ptr,
                    uint32_t timer1_ptr, uint32_t timer1_cache) {
    uint32_t* r = ctx->gpr;
    // Only an argument of -1 in r4 selects the counter-query path that is reproduced below.
    if (!s_vq.enabled || r[4] != 0xFFFFFFFFu) {
        ++s_vq.fallback_mode;
        return 0;
    }
    if (g_precise_mode) {
        ++s_vq.fallback_diagnostic;
        return 0;
    }
    // The two pointers must still hold the expected hardware addresses, because the timed reads
    // below use the constants and not the values loaded into r2 and r3.
    if (ctx->read_word(gpustat_ptr) != kGpuStat || ctx->read_word(timer1_ptr) != kTimer1Value) {
        ++s_vq.fallback_layout;
        return 0;
    }
    ++s_vq.handled;

    // Event horizon: while the CD-ROM loads, the spin between two device events changes nothing the
    // caller sees, so the clock may jump straight to the next one.
    const int kind = s_vq.sites.has(r[31]) ? 1 : (s_vq.extra_sites.has(r[31]) ? 2 : 0);
    const PsxCycleDevices& dev = psx_cycles_devices();
    if (s_vq.horizon_enabled && dev.cdrom_load_in_progress() &&
        (s_vq.horizon_any || kind == 1 || (kind == 2 && s_vq.extra_horizon_enabled))) {
        uint32_t d = dev.cycles_to_next_event();
        // An event at most 0x40 cycles away is passed over for the CD-ROM interrupt. With d = 0x30
        // and the interrupt 5000 cycles off, the clock jumps 5000; a result outside the horizon
        // limits leaves the clock alone.
        if (d <= 0x40) d = dev.cdrom_cycles_to_irq(0xFFFFFFFFu);
        if (d >= kHorizonMin && d <= kHorizonMax) {
            // The jump precedes the routine's loads, so the counter is read at the new time.
            psx_advance_cycles(d);
            // With `horizon_any` on, a caller in neither list is credited to `sites`.
            SiteList& list = kind == 2 ? s_vq.extra_sites : s_vq.sites;
            ++list.hits;
            list.cycles += d;
        }
    }

    // The routine's counter-query path, instruction by instruction.
    psx_icache_fetch(ctx, F);
    r[2] = 0x80090000u;
    psx_cyc_step(ctx, R(2));
    r[2] = timed_load(ctx, gpustat_ptr, 2, 2);
    r[3] = 0x80090000u;
    psx_cyc_step(ctx, R(3));
    r[3] = timed_load(ctx, timer1_ptr, 3, 3);

    psx_icache_fetch(ctx, F + 0x10);
    r[29] -= 0x20;
    psx_cyc_step(ctx, R(29));
    // A store's step names both the stored register and the base, which ends any load latency
    // still held for either.
    psx_cyc_step(ctx, R(31) | R(29));
    // The saves really go to the guest stack, at 0x18, 0x14 and 0x10 of the 0x20-byte frame, and
    // the epilogue below reloads them from there.
    store_word(ctx, F + 0x14, r[29] + 0x18, r[31]);
    psx_cyc_step(ctx, R(17) | R(29));
    store_word(ctx, F + 0x18, r[29] + 0x14, r[17]);
    psx_cyc_step(ctx, R(16) | R(29));
    store_word(ctx, F + 0x1C, r[29] + 0x10, r[16]);

    // The status register reads are timed only: their values are discarded by the guest code.
    psx_icache_fetch(ctx, F + 0x20);
    psx_cyc_load_word_timing_only(ctx, kGpuStat, 16, R(2));
    r[16] = 0;
    psx_cyc_load_word_timing_only(ctx, kTimer1Value, 2, R(3));
    r[2] = 0;
    r[3] = 0x80090000u;
    psx_cyc_step(ctx, R(3));
    r[3] = timed_load(ctx, timer1_cache, 3, 3);

    psx_icache_fetch(ctx, F + 0x30);
    psx_cyc_step(ctx, 0);
    // r2 is 0 here, so a cached value of 5 gives 0xFFFFFFFB, and r17 becomes 0xFFFB until the
    // epilogue restores it.
    r[2] -= r[3];
    psx_cyc_step(ctx, R(2) | R(3));
    psx_cyc_step(ctx, R(4));
    r[17] = r[2] & 0xFFFFu;
    psx_cyc_step(ctx, R(17) | R(2));
    // The four steps from F + 0x30 end here, and the check is given the address of the next
    // instruction on the path.
    psx_check_interrupts_at(ctx, F + 0x40);

    psx_icache_fetch(ctx, F + 0x40);
    r[2] = 0x80090000u;
    psx_cyc_step(ctx, R(2));
    r[2] = timed_load(ctx, counter, 2, 2);
    psx_cyc_step(ctx, 0);
    psx_cyc_step(ctx, 0);
    // After four instructions at F + 0x40 the path continues at the epilogue, F + 0x130, so that
    // is the address given.
    psx_check_interrupts_at(ctx, F + 0x130);

    psx_icache_fetch(ctx, F + 0x130);
    r[31] = timed_load(ctx, r[29] + 0x18, 31, 29);
    r[17] = timed_load(ctx, r[29] + 0x14, 17, 29);
    r[16] = timed_load(ctx, r[29] + 0x10, 16, 29);
    r[29] += 0x20;
    psx_cyc_step(ctx, R(29));

    psx_icache_fetch(ctx, F + 0x140);
    psx_cyc_step(ctx, R(31));
    psx_cyc_step(ctx, 0);
    psx_check_interrupts_at(ctx, r[31]);
    // Set after the interrupt check, so the return address is what next_pc holds when the caller
    // gets control back.
    ctx->next_pc = r[31];
    return 1;
}

}  // namespace

extern "C" void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter, uint32_t gpustat_ptr,
                                              uint32_t timer1_ptr, uint32_t timer1_cache) {
    s_vq.func = func;
    s_vq.counter = counter;
    s_vq.gpustat_ptr = gpustat_ptr;
    s_vq.timer1_ptr = timer1_ptr;
    s_vq.timer1_cache = timer1_cache;
}

extern "C" int psx_vsync_query_hle_try(CPUState* ctx, uint32_t pc) {
    // A zero `func` means that no routine is configured, so even a PC of 0 does not match.
    if (!s_vq.func || pc != s_vq.func) return 0;
    ++s_vq.calls;
    return run_replacement(ctx, s_vq.func, s_vq.counter, s_vq.gpustat_ptr, s_vq.timer1_ptr, s_vq.timer1_cache);
}

// Uses the addresses passed in and ignores the configured ones, but shares the switches, site
// lists and counters with psx_vsync_query_hle_try.
extern "C" int psx_vsync_query_hle_enter(CPUState* ctx, uint32_t func, uint32_t counter,
                                         uint32_t gpustat_ptr, uint32_t timer1_ptr,
                                         uint32_t timer1_cache) {
    ++s_vq.calls;
    return run_replacement(ctx, func, counter, gpustat_ptr, timer1_ptr, timer1_cache);
}

extern "C" void psx_vsync_query_hle_set_enabled(int on) { s_vq.enabled = on != 0; }
extern "C" void psx_vsync_query_hle_set_horizon_enabled(int on) { s_vq.horizon_enabled = on != 0; }
extern "C" void psx_vsync_query_hle_set_extra_horizon_enabled(int on) { s_vq.extra_horizon_enabled = on != 0; }
extern "C" void psx_vsync_query_hle_set_horizon_any(int on) { s_vq.horizon_any = on != 0; }
extern "C" void psx_vsync_query_hle_add_event_horizon_site(uint32_t ra) { s_vq.sites.add(ra); }
extern "C" void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t ra) { s_vq.extra_sites.add(ra); }

// Writes members without enclosing braces. The result is snprintf's: the full length needed, which
// can exceed `size` when the text was cut. A negative size is taken as 0 and writes nothing.
extern "C" int psx_vsync_query_hle_stats_json(char* buf, int size) {
    return std::snprintf(
        buf, size_t(size < 0 ? 0 : size),
        "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,"
        "\"calls\":%llu,\"handled\":%llu,\"fallback_mode\":%llu,\"fallback_diagnostic\":%llu,"
        "\"fallback_layout\":%llu,\"horizon_sites\":%u,\"horizon_hits\":%llu,\"horizon_cycles\":%llu,"
        "\"extra_horizon_sites\":%u,\"extra_horizon_hits\":%llu,\"extra_horizon_cycles\":%llu",
        s_vq.enabled, s_vq.horizon_enabled, s_vq.extra_horizon_enabled, s_vq.horizon_any,
        (unsigned long long)s_vq.calls, (unsigned long long)s_vq.handled,
        (unsigned long long)s_vq.fallback_mode, (unsigned long long)s_vq.fallback_diagnostic,
        (unsigned long long)s_vq.fallback_layout, s_vq.sites.n, (unsigned long long)s_vq.sites.hits,
        (unsigned long long)s_vq.sites.cycles, s_vq.extra_sites.n,
        (unsigned long long)s_vq.extra_sites.hits, (unsigned long long)s_vq.extra_sites.cycles);
}

extern "C" void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles) {
    if (hits) *hits = s_vq.sites.hits + s_vq.extra_sites.hits;
    if (cycles) *cycles = s_vq.sites.cycles + s_vq.extra_sites.cycles;
}
