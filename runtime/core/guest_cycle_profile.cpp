// guest_cycle_profile.cpp — sampled ring of what the CPU was doing, written out as CSV on request.
#include "runtime/core/guest_cycle_profile.h"

#include <cstdio>

#include "runtime/config/env/env_record.h"
#include "runtime/core/debug_services.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/native_slots.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/platform/memory.h"

// Keeps a fixed ring of samples describing the emulated CPU and exports them as CSV. Installing it
// points the cycle sampling hook at gcp_record, which fills one slot per call and advances a
// running total. That total is the only ring state: readers derive both the oldest surviving
// sample and each slot from it.
extern "C" uint32_t g_psx_last_block;
uint32_t g_psx_last_block;

namespace {
// Must stay a power of two, because slots are picked by masking with kCapacity - 1; sequence
// 0x80001 lands in slot 1.
constexpr uint64_t kCapacity = 0x80000;
PsxGuestCycleSample s_ring[kCapacity];
uint64_t s_total;
uint32_t s_period;
}  // namespace

extern "C" {

uint32_t guest_cycle_profile_install(void) {
    const EnvInt& v = vessik_env_record().core.gcp_period;
    // Without a valid configured value the period falls back to 0x1000.
    s_period = v.ok ? uint32_t(v.value) : 0x1000;
    psx_cycle_sample_hook = gcp_record;
    psx_cycle_sample_period = s_period;
    return s_period;
}

void gcp_record(uint64_t now, uint32_t periods) {
    PsxGuestCycleSample& r = s_ring[s_total & (kCapacity - 1)];
    r.cycle = now;
    r.frame = uint32_t(s_frame_count);
    r.block = g_psx_last_block;
    r.fn = g_psx_last_fn_entry;
    // With no CPU state available, ra is recorded as 0; gpr[31] is the MIPS return address
    // register.
    const CPUState* cpu = g_debug_services.cpu();
    r.ra = cpu ? cpu->gpr[31] : 0;
    r.native = g_psx_native_hooks.loader_native_inprogress ? g_psx_native_hooks.loader_native_inprogress() : 0;
    r.disp = g_debug_current_func_addr;
    r.weight = periods;
    r.phase = uint8_t(g_exec_phase);
    r.in_exception = psx_get_in_exception() ? 1 : 0;
    // Advanced last, so the total counts a sample only once its slot is filled.
    ++s_total;
}

void guest_cycle_profile_commit(void) { platform_memory_commit(s_ring, sizeof s_ring); }

uint32_t guest_cycle_profile_period(void) { return s_period; }
uint64_t guest_cycle_profile_total(void) { return s_total; }
uint32_t guest_cycle_profile_capacity(void) { return uint32_t(kCapacity); }
uint64_t guest_cycle_profile_oldest(void) { return s_total > kCapacity ? s_total - kCapacity : 0; }

int guest_cycle_profile_get(uint64_t seq, PsxGuestCycleSample* out) {
    // Rejects samples not yet taken or already overwritten. With a total of 0x80005, sequence 5 is
    // still held but 4 is gone.
    if (seq >= s_total || s_total - seq > kCapacity) return 0;
    if (out) *out = s_ring[seq & (kCapacity - 1)];
    return 1;
}

int guest_cycle_profile_write_csv(const char* path, uint32_t frame_lo, uint32_t frame_hi, uint64_t* rows_out,
                                  uint64_t* weight_out) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    std::fputs("seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n", f);
    uint64_t rows = 0, weight = 0;
    for (uint64_t seq = guest_cycle_profile_oldest(); seq < s_total; ++seq) {
        const PsxGuestCycleSample& r = s_ring[seq & (kCapacity - 1)];
        // Both frame bounds are inclusive.
        if (r.frame < frame_lo || r.frame > frame_hi) continue;
        std::fprintf(f, "%llu,%llu,%u,%u,%u,%u,%08X,%08X,%08X,%08X,%08X\n", (unsigned long long)seq,
                     (unsigned long long)r.cycle, r.frame, r.weight, unsigned(r.phase), unsigned(r.in_exception),
                     r.block, r.fn, r.ra, r.native, r.disp);
        ++rows;
        // Sums periods rather than samples, so it can differ from the row count.
        weight += r.weight;
    }
    std::fclose(f);
    if (rows_out) *rows_out = rows;
    if (weight_out) *weight_out = weight;
    return 1;
}

}  // extern "C"
