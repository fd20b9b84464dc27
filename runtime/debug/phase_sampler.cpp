// phase_sampler.cpp — the phase sampler (see phase_sampler.h).
#include "runtime/debug/phase_sampler.h"

#include <atomic>
#include <thread>

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/native/overlay_dispatch.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/sleep.h"
#include "runtime/platform/thread.h"

namespace {

// Takes about a thousand samples a second of the execution phase and sorts them into a ring of
// per-second counters and, for phases 2 and 3, a hash table of guest addresses.
// phase_sampler_start launches the detached thread, which passes what it reads to
// phase_sampler_note; phase_sampler_window and the accessors read the results. The second number
// stored beside each slot tells whom its counters belong to. Updates are relaxed loads followed by
// stores, so they count exactly only with one writer at a time.
std::atomic<uint64_t> s_phase_sec[kPhaseSeconds];
std::atomic<uint32_t> s_phase_total[kPhaseSeconds], s_phase_interp[kPhaseSeconds], s_phase_native[kPhaseSeconds],
    s_phase_static[kPhaseSeconds], s_phase_gpu[kPhaseSeconds], s_phase_exc[kPhaseSeconds];
std::atomic<uint64_t> s_phase_samples_all{0}, s_phase_interp_all{0};

// Open-addressed table in which address 0 marks a free slot. phase_sampler_note raises total
// before the insert, so samples with address 0 appear there although they reach neither cnt nor
// drops.
struct HotTable {
    std::atomic<uint32_t> addr[kPhaseHotSlots];
    std::atomic<uint64_t> cnt[kPhaseHotSlots];
    std::atomic<uint64_t> drops{0}, total{0};
};
HotTable s_hot[2];
std::atomic<bool> s_running{false};

constexpr auto R = std::memory_order_relaxed;

void bump(std::atomic<uint32_t>& c) { c.store(c.load(R) + 1, R); }

void sampler_main() {
    platform_thread_set_name("psx-phase");
    platform_thread_watch_unlocked_begin();  // for the thread's life: it never returns
    for (;;) {
        platform_sleep_ns(1000000);
        const int phase = psx_exec_phase();
        // The address is fetched only in the phase that uses it; the 0 passed otherwise is ignored
        // by phase_hot_insert.
        const uint32_t native = phase == 2 ? overlay_loader_native_inprogress() : 0;
        const uint32_t stat = phase == 3 ? __atomic_load_n(&g_psx_last_fn_entry, __ATOMIC_RELAXED) : 0;
        phase_sampler_note(platform_clock_ms() / 1000, phase, native, stat, psx_get_in_exception());
    }
}

}  // namespace

extern "C" {

void phase_sampler_start(void) {
    bool expected = false;
    // The exchange lets exactly one of several simultaneous callers start the thread.
    if (!s_running.compare_exchange_strong(expected, true)) return;
    try {
        std::thread(sampler_main).detach();
    } catch (...) {
        // Thread creation can throw. Clearing the flag lets a later call try again, and catching
        // here keeps the exception inside the C interface.
        s_running.store(false);
    }
}

void phase_sampler_note(uint64_t sec, int phase, uint32_t native_addr, uint32_t static_addr, int in_exception) {
    // The mask needs a power of two: second 130 maps to slot 130 & 63 = 2, which second 66 used
    // before.
    const uint32_t slot = uint32_t(sec & (kPhaseSeconds - 1));
    if (s_phase_sec[slot].load(R) != sec) {
        s_phase_sec[slot].store(sec, R);
        for (auto* c : {&s_phase_total, &s_phase_interp, &s_phase_native, &s_phase_static, &s_phase_gpu, &s_phase_exc})
            (*c)[slot].store(0, R);
    }
    bump(s_phase_total[slot]);
    s_phase_samples_all.store(s_phase_samples_all.load(R) + 1, R);
    // Any other phase value counts in the total only, so the four phase counts may add up to less
    // than the samples.
    switch (phase) {
    case 1:
        bump(s_phase_interp[slot]);
        s_phase_interp_all.store(s_phase_interp_all.load(R) + 1, R);
        break;
    case 2:
        bump(s_phase_native[slot]);
        s_hot[0].total.store(s_hot[0].total.load(R) + 1, R);
        phase_hot_insert(0, native_addr);
        break;
    case 3:
        bump(s_phase_static[slot]);
        s_hot[1].total.store(s_hot[1].total.load(R) + 1, R);
        phase_hot_insert(1, static_addr);
        break;
    case 4: bump(s_phase_gpu[slot]); break;
    default: break;
    }
    // Counted on top of the phase, not instead of it.
    if (in_exception) bump(s_phase_exc[slot]);
}

void phase_hot_insert(int table, uint32_t a) {
    if (!a) return;
    HotTable& t = s_hot[table ? 1 : 0];
    // Dropping the two low bits makes neighbouring word addresses consecutive before the
    // multiplication scatters them: 4 starts at slot 2481, 8 at slot 866.
    const uint32_t h = ((a >> 2) * 0x9E3779B1u) & (kPhaseHotSlots - 1);
    // Single entries are never removed, so the first free slot proves the address is absent. After
    // 16 foreign slots the sample is counted as a drop.
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t slot = (h + i) & (kPhaseHotSlots - 1);
        const uint32_t held = t.addr[slot].load(R);
        if (held == a) {
            t.cnt[slot].store(t.cnt[slot].load(R) + 1, R);
            return;
        }
        if (held == 0) {
            t.cnt[slot].store(1, R);
            t.addr[slot].store(a, R);
            return;
        }
    }
    t.drops.store(t.drops.load(R) + 1, R);
}

PhaseWindow phase_sampler_window(uint64_t now, int window) {
    PhaseWindow w{};
    // The second bound stops the subtraction from wrapping below 0: now = 3 with window 10 reads
    // seconds 2, 1 and 0. The current second is left out because it is still filling.
    for (int k = 1; k <= window && uint64_t(k) <= now; ++k) {
        const uint64_t sec = now - uint64_t(k);
        const uint32_t slot = uint32_t(sec & (kPhaseSeconds - 1));
        if (s_phase_sec[slot].load(R) != sec) continue;
        w.samples += s_phase_total[slot].load(R);
        w.interp += s_phase_interp[slot].load(R);
        w.native += s_phase_native[slot].load(R);
        w.stat += s_phase_static[slot].load(R);
        w.gpu += s_phase_gpu[slot].load(R);
        w.exc += s_phase_exc[slot].load(R);
    }
    return w;
}

uint64_t phase_sampler_samples_all(void) { return s_phase_samples_all.load(R); }
uint64_t phase_sampler_interp_all(void) { return s_phase_interp_all.load(R); }
const uint32_t* phase_hot_addresses(int table) {
    // The cast below hands out the atomics as plain integers, which needs equal element sizes.
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    return reinterpret_cast<const uint32_t*>(s_hot[table ? 1 : 0].addr);
}
uint64_t phase_hot_count(int table, uint32_t slot) { return s_hot[table ? 1 : 0].cnt[slot % kPhaseHotSlots].load(R); }
uint64_t phase_hot_drops(int table) { return s_hot[table ? 1 : 0].drops.load(R); }
uint64_t phase_hot_total(int table) { return s_hot[table ? 1 : 0].total.load(R); }

void phase_sampler_reset_for_tests(void) {
    // No real second equals this stamp, so old counts stay invisible, and the next note clears the
    // slot it takes.
    for (uint32_t i = 0; i < kPhaseSeconds; ++i) s_phase_sec[i].store(~0ull, R);
    for (HotTable& t : s_hot) {
        for (uint32_t i = 0; i < kPhaseHotSlots; ++i) t.addr[i].store(0, R), t.cnt[i].store(0, R);
        t.drops.store(0, R);
        t.total.store(0, R);
    }
    s_phase_samples_all.store(0, R);
    s_phase_interp_all.store(0, R);
}

}  // extern "C"
