// load_timing.cpp — timed guest loads: access costs by region and the load-slot bookkeeping.
//
// A load is charged its instruction step, then its access cost (plus 2 when no load was in flight
// when it issued); it stays "pending" until the next instruction retires it into
// `load_latency_left`, from where instructions that do not use the loaded register consume it as
// overlap. Charges go through the batched charge `psx_cyc_charge`.
#include "runtime/core/load_timing.h"

#include <bit>
#include <cstdlib>

#include "runtime/config/env/env_record.h"
#include "runtime/core/load_accel.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_cycles_neighbours.h"
#include "vessik_byte_order.h"

extern "C" {
uint64_t psx_hr_runtime_fast_loads[6] = {};
}

namespace {

enum Width { kWord, kHalf, kByte, kLwc2 };
constexpr uint32_t kNoReg = 32;

// ---- Environment switches (read once) ----
int s_load_delay = -1;
int s_mmio_wait = -1;
int64_t s_poll_proof = -1;

// On unless set to a value starting with 0.
bool load_delay_on() {
    if (s_load_delay < 0) s_load_delay = vessik_env_record().core.load_delay.value_or(true);
    return s_load_delay;
}

bool mmio_wait_on() {
    if (s_mmio_wait < 0) s_mmio_wait = vessik_env_record().core.mmio_wait.value_or(true);
    return s_mmio_wait;
}

// The digits the value starts with, at most 2^32 - 1.
uint32_t poll_proof_cycles() {
    if (s_poll_proof < 0) {
        const long long n = vessik_env_record().core.poll_proof.value;
        s_poll_proof = int64_t(n > 0xFFFFFFFFll ? 0xFFFFFFFFll : n);
    }
    return uint32_t(s_poll_proof);
}

// ---- Regions ----
inline bool is_scratchpad(uint32_t p) { return p >= 0x1F800000u && p <= 0x1F8003FFu; }
inline bool is_ram(uint32_t p) { return (p & 0x1F800000u) == 0; }
inline uint32_t physical(uint32_t address) { return address & 0x1FFFFFFFu; }

struct Cost {
    uint8_t word, half, byte, lwc2;
    uint8_t of(Width w) const { return w == kWord ? word : w == kHalf ? half : w == kByte ? byte : lwc2; }
};

constexpr Cost kRamCost{5, 5, 5, 4};
constexpr Cost kPlainCost{2, 2, 2, 1};  // BIOS ROM, mod memory window, unlisted I/O, anything else
constexpr Cost kSpuCost{38, 18, 18, 37};
constexpr Cost kCdromCost{26, 14, 8, 25};
constexpr Cost kDeviceCost{3, 3, 3, 2};

// Cost of an access outside the scratchpad.
uint32_t access_cost(uint32_t address, Width w) {
    const uint32_t p = physical(address);
    if (address < 0xC0000000u && is_ram(p)) return kRamCost.of(w);
    if (address >= 0xC0000000u || p < 0x1F801000u || p > 0x1F802FFFu || !mmio_wait_on()) return kPlainCost.of(w);
    if (p >= 0x1F801C00u && p <= 0x1F801FFFu) return kSpuCost.of(w);
    if (p >= 0x1F801800u && p <= 0x1F80180Fu) return kCdromCost.of(w);
    const bool device = (p >= 0x1F801810u && p <= 0x1F801817u) ||  // GPU
                        (p >= 0x1F801820u && p <= 0x1F801827u) ||  // MDEC
                        (p <= 0x1F801023u) ||                      // memory control
                        (p >= 0x1F801040u && p <= 0x1F80105Fu) ||  // SIO
                        (p >= 0x1F801070u && p <= 0x1F801077u) ||  // interrupt registers
                        (p >= 0x1F801080u && p <= 0x1F80113Fu);    // DMA and root counters
    return device ? kDeviceCost.of(w) : kPlainCost.of(w);
}

inline uint8_t& slot(CPUState* ctx, uint32_t reg) { return ctx->load_latency_left[reg <= kNoReg ? reg : kNoReg]; }

inline void charge_poll_proof(uint32_t address) {
    if (address >= 0xC0000000u || !is_ram(physical(address)) || g_ls_replay_active) return;
    if (const uint32_t extra = poll_proof_cycles()) psx_cyc_charge(extra);
}

// A timed load: the load's own instruction step, retiring the previous load, and the charge of
// this one.
void load_timing(CPUState* ctx, uint32_t address, uint32_t target, uint32_t reg_mask, Width w) {
    uint8_t& own = slot(ctx, ctx->latency_reg);
    if (own) {
        --own;
    } else {
        psx_cyc_charge(1);
    }
    for (uint32_t m = reg_mask & ~1u; m; m &= m - 1) ctx->load_latency_left[std::countr_zero(m)] = 0;

    // An earlier load into the same register is dropped rather than retired.
    const uint32_t p = ctx->pending_load_reg == target ? 0 : ctx->pending_load_reg;
    slot(ctx, p) = uint8_t(ctx->pending_load_latency);
    ctx->latency_reg = uint8_t(ctx->latency_reg | (p & 31));
    ctx->last_load_reg = uint8_t(p);
    ctx->pending_load_reg = kNoReg;

    slot(ctx, ctx->latency_reg) = 0;  // a new load shuts out any overlap still running
    ctx->latency_reg = 0;

    if (address < 0xC0000000u && is_scratchpad(physical(address))) {
        ctx->pending_load_latency = 0;
        ctx->pending_load_reg = uint8_t(target);
        return;
    }
    const uint32_t c = access_cost(address, w);
    ctx->pending_load_latency = c;
    psx_cyc_charge(c + (p == kNoReg ? 2 : 0));
    ctx->pending_load_reg = uint8_t(target);
    charge_poll_proof(address);
}

// The bus-free RAM path: nothing that watches or records loads is active.
inline bool direct_ram(uint32_t address) {
    return !g_ls_mode && !g_ls_replay_active && !g_dma_exec_depth && address <= 0xBFFFFFFFu &&
           !g_ds_recording && !g_ram_read_watch_active && is_ram(physical(address)) && g_psx_ram;
}

}  // namespace

extern "C" int psx_load_delay_enabled(void) { return load_delay_on() ? 1 : 0; }

extern "C" uint32_t psx_load_access_cost(uint32_t address, uint32_t width) {
    return access_cost(address, width == 4 ? kWord : width == 2 ? kHalf : kByte);
}

extern "C" uint32_t psx_cyc_load_word_slow(CPUState* ctx, uint32_t address, uint32_t target, uint32_t reg_mask) {
    if (load_delay_on()) load_timing(ctx, address, target, reg_mask, kWord);
    return psx_read_word(address);
}

extern "C" uint16_t psx_cyc_load_half_slow(CPUState* ctx, uint32_t address, uint32_t target, uint32_t reg_mask) {
    if (load_delay_on()) load_timing(ctx, address, target, reg_mask, kHalf);
    return psx_read_half(address);
}

extern "C" uint8_t psx_cyc_load_byte(CPUState* ctx, uint32_t address, uint32_t target, uint32_t reg_mask) {
    if (load_delay_on()) load_timing(ctx, address, target, reg_mask, kByte);
    if (direct_ram(address)) {
        ++psx_hr_runtime_fast_loads[0];
        return g_psx_ram[physical(address) & g_psx_ram_mask];
    }
    return psx_read_byte(address);
}

extern "C" void psx_cyc_load_word_timing_only(CPUState* ctx, uint32_t address, uint32_t target, uint32_t reg_mask) {
    if (load_delay_on()) load_timing(ctx, address, target, reg_mask, kWord);
}

extern "C" uint32_t psx_cyc_lwc2_read(CPUState* ctx, uint32_t address) {
    slot(ctx, ctx->latency_reg) = 0;
    ctx->latency_reg = 0;
    if (address < 0xC0000000u && is_scratchpad(physical(address))) {
        ctx->pending_load_reg = kNoReg;
        ctx->pending_load_latency = 0;
    } else {
        const uint32_t c = access_cost(address, kLwc2);
        ctx->pending_load_latency = c;
        psx_cyc_charge(c + ((ctx->last_load_reg & 32) ? 2 : 0));
        ctx->pending_load_reg = kNoReg;
        charge_poll_proof(address);
    }
    const uint32_t off = physical(address) & g_psx_ram_mask;
    if (direct_ram(address) && off <= g_psx_ram_mask - 3) {
        ++psx_hr_runtime_fast_loads[2];
        const uint8_t* b = g_psx_ram + off;
        return vessik_le32(b);
    }
    return psx_read_word(address);
}
