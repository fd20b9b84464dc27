// generated_code.cpp — the runtime services of generated guest code: the block charge, the flush of
// deferred cycles, the end of a deferral level, and the guest load and store paths.
#include "runtime/core/generated_code.h"

#include <cstring>

#include "runtime/core/data_shards.h"
#include "runtime/core/lockstep.h"
#include "runtime/core/memory.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/gpu/dma.h"

extern "C" {
int g_psx_cyc_bb_defer;
uint32_t g_psx_last_fn_entry;
uint32_t g_debug_last_store_pc;
// Defined with the services generated code reaches, whose view puts it back even where no game
// code is linked (its count is then always zero).
uint64_t g_psx_game_code_insns;
uint64_t psx_hr_bus_callbacks[6];
}

namespace {

enum : unsigned { kRegionRam = 0, kRegionScratch = 1, kRegionIo = 2, kRegionOther = 3 };
enum : unsigned { kHrReadByte = 0, kHrReadHalf, kHrReadWord, kHrWriteByte, kHrWriteHalf, kHrWriteWord };

unsigned region_of(uint32_t a) {
    if (a > 0xBFFFFFFFu) return kRegionOther;
    if ((a & 0x1F800000u) == 0) return kRegionRam;
    uint32_t phys = a & 0x1FFFFFFFu;
    if (phys >= 0x1F800000u && phys <= 0x1F8003FFu) return kRegionScratch;
    if (phys >= 0x1F801000u && phys <= 0x1F803FFFu) return kRegionIo;
    return kRegionOther;
}

// `io` is the standard reader's entry for I/O addresses, which the device registers polled by
// generated code reach without the reader's region decode.
template <typename T, typename Fn>
uint32_t span_load(Fn callback, Fn standard, Fn io, uint32_t a, unsigned width_index, unsigned hr_index) {
    const unsigned region = region_of(a);
    if (callback == standard) {
        if (region == kRegionIo) {  // never a direct RAM load
            ++g_psx_direct_memory_stats[PSX_DMS_BUS_LOADS + region];
            return io(a);
        }
        if (const uint8_t* p = psx_native_direct_ram(a, sizeof(T))) {
            T v;
            std::memcpy(&v, p, sizeof(T));  // the host is little-endian like the guest
            ++g_psx_direct_memory_stats[PSX_DMS_DIRECT_LOADS];
            ++g_psx_memory_width_stats[1][kRegionRam][width_index];
            return v;
        }
    }
    ++g_psx_direct_memory_stats[PSX_DMS_BUS_LOADS + region];
    if (callback != standard) ++psx_hr_bus_callbacks[hr_index];
    return callback(a);
}

template <typename Fn>
inline void count_store(Fn callback, Fn standard, uint32_t a, unsigned hr_index) {
    ++g_psx_direct_memory_stats[PSX_DMS_STORES + region_of(a)];
    if (callback != standard) ++psx_hr_bus_callbacks[hr_index];
}

}  // namespace

extern "C" {

void psx_cpu_charge(uint32_t n) { psx_cpu_charge_inline(n); }

void psx_cpu_charge_slow(uint32_t n) {
    if (g_psx_gcs_recip_q16 != kPsxCycleScaleOne) {
        uint64_t scaled = uint64_t(n) * g_psx_gcs_recip_q16 + g_psx_gcs_frac;
        g_psx_gcs_frac = uint32_t(scaled & 0xFFFFu);
        n = uint32_t(scaled >> 16);
        if (n == 0) return;  // the fraction carries into the next block
    }
    psx_advance_cycles(n);
}

void psx_cyc_batch_flush(void) { psx_cycles_flush_batch(); }

int psx_cyc_bb_defer_end(void) {
    if (g_psx_cyc_bb_defer > 0) --g_psx_cyc_bb_defer;
    if (g_psx_cyc_bb_defer == 0) psx_cyc_batch_flush();
    return g_psx_cyc_bb_defer;
}

uint32_t psx_native_span_word(CPUState* ctx, uint32_t a) {
    return span_load<uint32_t>(ctx->read_word, &psx_read_word, &psx_read_io_word, a, 2, kHrReadWord);
}
uint32_t psx_native_span_half(CPUState* ctx, uint32_t a) {
    return span_load<uint16_t>(ctx->read_half, &psx_read_half, &psx_read_io_half, a, 1, kHrReadHalf);
}
uint32_t psx_native_span_byte(CPUState* ctx, uint32_t a) {
    return span_load<uint8_t>(ctx->read_byte, &psx_read_byte, &psx_read_io_byte, a, 0, kHrReadByte);
}

void psx_native_store_word(CPUState* ctx, uint32_t a, uint32_t v) {
    count_store(ctx->write_word, &psx_write_word, a, kHrWriteWord);
    ctx->write_word(a, v);
}
void psx_native_store_half(CPUState* ctx, uint32_t a, uint32_t v) {
    count_store(ctx->write_half, &psx_write_half, a, kHrWriteHalf);
    ctx->write_half(a, uint16_t(v));
}
void psx_native_store_byte(CPUState* ctx, uint32_t a, uint32_t v) {
    count_store(ctx->write_byte, &psx_write_byte, a, kHrWriteByte);
    ctx->write_byte(a, uint8_t(v));
}

}  // extern "C"
