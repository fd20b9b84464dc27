// psx_cycles_stall.cpp — multiply/divide and GTE stall timing.
//
// Both units run beside the CPU: an instruction starts them (`psx_muldiv_set`, `psx_gte_set`) and a
// later one that needs the result waits until the unit's ready cycle in CPUState. Every routine first
// folds deferred cycles so that "now" is the exact clock.
#include "runtime/core/psx_cycles.h"

namespace {

// GTE command latency minus one, by command number (low 6 bits of the command word).
constexpr auto PSX_GTE_LAT_M1 = [] {
    struct Table {
        uint8_t v[64] = {};
    } t;
    const uint8_t entries[][2] = {
        {0x00, 14}, {0x01, 14}, {0x06, 7},  {0x0C, 5},  {0x10, 7},  {0x11, 7},  {0x12, 7},  {0x13, 18},
        {0x14, 12}, {0x16, 43}, {0x1A, 7},  {0x1B, 16}, {0x1C, 10}, {0x1E, 13}, {0x20, 29}, {0x28, 4},
        {0x29, 7},  {0x2A, 16}, {0x2D, 4},  {0x2E, 4},  {0x30, 22}, {0x3D, 4},  {0x3E, 4},  {0x3F, 38},
    };
    for (const auto& e : entries) t.v[e[0]] = e[1];
    return t;
}();

// Cycles until `ready`, clamped to what one charge can carry.
inline uint32_t wait_until(uint64_t now, uint64_t ready) {
    const uint64_t d = ready - now;
    return d > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(d);
}

}  // namespace

extern "C" uint8_t psx_mult_latency_u(uint32_t x) { return psx_mult_latency_u_inline(x); }

extern "C" uint8_t psx_mult_latency_s(int32_t x) { return psx_mult_latency_s_inline(x); }

extern "C" void psx_muldiv_set(CPUState* ctx, uint32_t latency) {
    psx_cycles_flush_batch();
    ctx->muldiv_ready_cycle = psx_cycle_count + psx_cycles_scale(latency);
}

extern "C" void psx_muldiv_stall(CPUState* ctx) {
    psx_cycles_flush_batch();
    if (const uint32_t stall = psx_muldiv_wait(ctx, psx_cycle_count)) psx_advance_cycles(stall);
}

extern "C" uint8_t psx_gte_cmd_latency(uint32_t command) { return PSX_GTE_LAT_M1.v[command & 0x3F]; }

extern "C" void psx_gte_set(CPUState* ctx, uint32_t latency) {
    psx_cycles_flush_batch();
    if (psx_cycle_count < ctx->gte_ready_cycle) psx_advance_cycles(wait_until(psx_cycle_count, ctx->gte_ready_cycle));
    ctx->gte_ready_cycle = psx_cycle_count + psx_cycles_scale(latency);
}

extern "C" void psx_gte_stall(CPUState* ctx) {
    psx_cycles_flush_batch();
    if (psx_cycle_count < ctx->gte_ready_cycle) psx_advance_cycles(wait_until(psx_cycle_count, ctx->gte_ready_cycle));
}

extern "C" void psx_gte_read(CPUState* ctx, uint32_t reg) {
    psx_cycles_flush_batch();
    if (psx_cycle_count < ctx->gte_ready_cycle) {
        const uint32_t wait = wait_until(psx_cycle_count, ctx->gte_ready_cycle);
        ctx->pending_load_latency = wait;
        psx_advance_cycles(wait);
    } else {
        ctx->pending_load_latency = 0;
    }
    ctx->pending_load_reg = uint8_t(reg);  // the read behaves as a load in flight into reg
}
