// memory_io.cpp — I/O register dispatch and memory control. See memory_io.h.
//
// Each width has its own decode table because the console's devices answer differently per width
// (the SPU is a halfword device, the CD-ROM a byte device, the GPU a word device). Narrow accesses to
// word registers use lanes: shift s = 16 * bit 1 (halfword) or 8 * (address & 3) (byte); the lane
// mask is 0xFFFF or 0xFF shifted by s; a lane merge is (w & ~mask) | (value << s).
#include "runtime/core/memory_io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/bios_stop.h"
#include "runtime/core/guest_tty.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_arenas.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/debug/debug_server.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/spu.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render_pass.h"
#include "runtime/native/bios_registry.h"

namespace {

// PSX_TRACE_POST=1: every byte the guest writes to the POST port 0x1F802041 (the BIOS's boot
// progress codes) becomes a "vessik: POST <n>" line on standard error.
void post_code(uint8_t value) {
    static const bool on = [] {
        const char* v = std::getenv("PSX_TRACE_POST");
        return v && *v == '1';
    }();
    if (on) std::fprintf(stderr, "vessik: POST %u\n", unsigned(value));
}

PsxImaskTraceEntry imask_trace[PSX_IMASK_TRACE_SIZE];
int imask_trace_idx = 0;
int imask_trace_count = 0;
uint32_t imask_bit7_set_count = 0;
uint32_t imask_bit7_clear_count = 0;

constexpr uint32_t kIrqBits = 0x7FF;
constexpr uint32_t kGpuData = 0x1F801810, kGpuStat = 0x1F801814;

inline bool in(uint32_t p, uint32_t lo, uint32_t hi) { return p >= lo && p <= hi; }
inline uint32_t half_shift(uint32_t p) { return (p & 2) ? 16 : 0; }
inline uint32_t byte_shift(uint32_t p) { return 8 * (p & 3); }
inline uint32_t merge(uint32_t w, uint32_t lane_value, uint32_t lane_mask) { return (w & ~lane_mask) | lane_value; }
inline uint32_t& mem_ctrl_word(uint32_t p) { return mem_ctrl[((p - 0x1F801000) >> 2) & 15]; }
inline uint32_t cdrom_port(uint32_t p) { return 0x1F801800 | (p & 3); }

// Clears the device horizon cache once an access is done, unless it was a status read that changes
// no device's next-event distance (see read_keeps_horizon).
struct HorizonTouch {
    bool keeps;
    ~HorizonTouch() {
        if (!keeps) psx_devices_horizon_touch();
    }
};

// Reads that change no device's state or next event: I_MASK; I_STAT and the SIO status while SIO
// has nothing due; GPU status (word reads) unless the poll hack may raise a VBlank; a counter's count
// and target (its mode read clears bits); the DMA channel registers and DPCR.
[[gnu::always_inline]] inline bool read_keeps_horizon(uint32_t p, int width) {
    if (p == kGpuStat) return width == 4 && gpu_status_read_keeps_horizon() != 0;
    if (p < 0x1F801044 || p > 0x1F80112F) return false;
    if (p >= 0x1F801100) return width != 1 && (p & 7) == 0;  // offsets 0 and 8 of a counter
    if (p >= 0x1F801080) return p <= 0x1F8010F3;
    if (p >= 0x1F801074) return p <= 0x1F801077;
    const bool sio_status = p >= 0x1F801070 || p <= 0x1F801047;  // I_STAT or the SIO status
    return sio_status && sio_status_read_keeps_horizon() != 0;
}

// Steps every access takes before its decode; false when a render pass refuses the load. `lag`
// gets the cycles the devices stand behind the clock for a status read (0 when they caught up).
[[gnu::always_inline]] inline bool begin_load(uint32_t p, int width, bool status_read, uint32_t* lag) {
    *lag = 0;
    if (g_psx_render_pass_active && !render_pass_mmio_read_allowed(p, width)) return false;
    if (status_read) *lag = psx_devices_mmio_sync_status_read();
    else psx_devices_mmio_sync();
    ++g_mmio_access_count;
    g_shadow_mmio_hits += uint64_t(int64_t(g_shadow_mmio_watch));
    return true;
}

void begin_store(uint32_t p, uint32_t value, uint32_t width) {
    psx_devices_mmio_sync();
    ++g_mmio_access_count;
    g_shadow_mmio_hits += uint64_t(int64_t(g_shadow_mmio_watch));
    debug_server_trace_mmio_write(p, value, width);
}

// I_STAT is polled with SIO's interrupt raised first, so a pending controller IRQ is visible.
uint32_t read_i_stat() {
    if (!g_psx_render_pass_active) sio_tick(0);
    return i_stat;
}

uint32_t open_bus_read() {
    ++g_io_openbus_reads;
    return 0;
}

void i_stat_acknowledge(uint32_t lane_value, uint32_t lane_mask) {
    const bool vblank_was_set = i_stat & 1;
    i_stat &= ~(~lane_value & lane_mask & kIrqBits);
    if (vblank_was_set && !(i_stat & 1)) ++g_vblank_ack_count;
    psx_irq_refresh_cause_ip2();
}

void i_mask_write(uint32_t lane_value, uint32_t lane_mask, uint8_t width_bits) {
    const uint32_t old = i_mask;
    const uint32_t now = ((old & ~lane_mask) | (lane_value & lane_mask)) & kIrqBits;
    const bool set7 = (now & 0x80) && !(old & 0x80);
    const bool cleared7 = !(now & 0x80) && (old & 0x80);
    imask_trace[imask_trace_idx] = PsxImaskTraceEntry{old,   now,  g_debug_current_func_addr, g_debug_last_store_pc,
                                                      width_bits, set7, cleared7, uint8_t(psx_get_in_exception() ? 1 : 0)};
    imask_bit7_set_count += set7;
    imask_bit7_clear_count += cleared7;
    ++imask_trace_count;
    imask_trace_idx = (imask_trace_idx + 1) % int(PSX_IMASK_TRACE_SIZE);
    i_mask = now;
    sio_card_handoff_on_imask(old, now);
    psx_irq_refresh_cause_ip2();
}

// The guest address the next GP0 word came from. One BIOS routine (SCPH-1001, at 0x80050B1C) sends
// packets word by word through the port; its packets are keyed by where they lie in memory.
uint32_t gp0_source() {
    const CPUState* cpu = debug_server_cpu();
    if (!cpu || g_debug_last_store_pc != 0x80050B1C || psx_bios_image.crc32 != 0x37157331) return kGpuData;
    uint32_t ram_w, rom_w;
    std::memcpy(&ram_w, memory_get_ram_ptr() + 0x50B1C, 4);
    std::memcpy(&rom_w, memory_get_bios_ptr() + 0x38B1C, 4);
    if (ram_w != rom_w) return kGpuData;
    return psx_gpu_packet_key((cpu->gpr[4] - 4) & 0x1FFFFFFC);
}

}  // namespace

extern "C" {

uint32_t mem_ctrl[16] = {};
uint32_t ram_size_reg = 0;
uint64_t g_mmio_access_count = 0;
uint64_t g_shadow_mmio_hits = 0;
int32_t g_shadow_mmio_watch = 0;
uint64_t g_mmio_pure_read_count = 0;
uint64_t g_io_openbus_reads = 0;
uint64_t g_io_openbus_writes = 0;
uint64_t g_vblank_ack_count = 0;

void memory_io_reset(void) {
    std::memset(mem_ctrl, 0, sizeof mem_ctrl);
    ram_size_reg = 0;
    i_stat = 0;
    i_mask = 0;
}

// ---- loads ----------------------------------------------------------------------------------------

uint32_t psx_io_read_word(uint32_t p) {
    const HorizonTouch touch{read_keeps_horizon(p, 4)};
    uint32_t lag;
    if (!begin_load(p, 4, touch.keeps, &lag)) return 0;
    uint32_t v;
    if (p == kGpuStat) { v = gpu_read_gpustat_ahead(lag); ++g_mmio_pure_read_count; }  // the usual poll first
    else if (in(p, 0x1F801000, 0x1F80103C)) v = mem_ctrl_word(p);
    else if (in(p, 0x1F801040, 0x1F80105F)) v = sio_read(p);
    else if (p == 0x1F801060) v = ram_size_reg;
    else if (p == 0x1F801070) { v = read_i_stat(); ++g_mmio_pure_read_count; }
    else if (p == 0x1F801074) { v = i_mask; ++g_mmio_pure_read_count; }
    else if (in(p, 0x1F801080, 0x1F8010FF)) v = dma_read(p);
    else if (in(p, 0x1F801100, 0x1F80112F)) { v = timers_read_ahead(p, lag); g_mmio_pure_read_count += (p & 7) == 0; }
    else if (in(p, 0x1F801800, 0x1F80180F)) v = cdrom_read(cdrom_port(p));
    else if (p == kGpuData) v = gpu_read_gpuread();
    else if (p == 0x1F801820 || p == 0x1F801824) v = mdec_read(p);
    else if (in(p, 0x1F801C00, 0x1F801FFF)) v = uint32_t(spu_read(p)) | (uint32_t(spu_read(p + 2)) << 16);
    else if (in(p, 0x1F802000, 0x1F802FFF)) v = 0;  // expansion 2: not counted
    else v = open_bus_read();
    debug_server_trace_mmio_read(p, v, 4);
    return v;
}

uint16_t psx_io_read_half(uint32_t p) {
    const HorizonTouch touch{read_keeps_horizon(p, 2)};
    uint32_t lag;
    if (!begin_load(p, 2, touch.keeps, &lag)) return 0;
    const uint32_t s = half_shift(p);
    uint32_t v;
    if (p == 0x1F801070) { v = read_i_stat(); ++g_mmio_pure_read_count; }
    else if (p == 0x1F801074) { v = i_mask; ++g_mmio_pure_read_count; }
    else if (in(p, 0x1F801100, 0x1F80112F)) { v = timers_read_ahead(p, lag); g_mmio_pure_read_count += (p & 7) == 0; }
    else if (in(p, 0x1F801000, 0x1F80103F)) v = mem_ctrl_word(p) >> s;
    else if (in(p, 0x1F801060, 0x1F801063)) v = ram_size_reg >> s;
    else if (in(p, 0x1F801040, 0x1F80105F)) v = sio_read(p);
    else if (p == 0x1F801072) v = read_i_stat() >> 16;
    else if (p == 0x1F801076) v = i_mask >> 16;
    else if (in(p, 0x1F801080, 0x1F8010FF)) v = dma_read(p & ~3u) >> s;
    else if (in(p, 0x1F801820, 0x1F801827)) v = mdec_read(p & ~3u) >> s;
    else if (in(p, 0x1F801C00, 0x1F801FFF)) v = spu_read(p);
    else {
        // The GPU is a word device; its status is still a polling read.
        if (p == kGpuStat) ++g_mmio_pure_read_count;
        v = open_bus_read();
    }
    const uint16_t r = uint16_t(v);
    debug_server_trace_mmio_read(p, r, 2);
    return r;
}

uint8_t psx_io_read_byte(uint32_t p) {
    const HorizonTouch touch{read_keeps_horizon(p, 1)};
    uint32_t lag;
    if (!begin_load(p, 1, touch.keeps, &lag)) return 0;
    const uint32_t s = byte_shift(p);
    uint32_t v;
    if (in(p, 0x1F801000, 0x1F80103F)) v = mem_ctrl_word(p) >> s;
    else if (in(p, 0x1F801060, 0x1F801063)) v = ram_size_reg >> s;
    else if (in(p, 0x1F801070, 0x1F801073)) v = read_i_stat() >> s;
    else if (in(p, 0x1F801074, 0x1F801077)) v = i_mask >> s;
    else if (in(p, 0x1F801040, 0x1F80104F)) v = sio_read(p & ~3u);
    else if (in(p, 0x1F801080, 0x1F8010FF)) v = dma_read(p & ~3u) >> s;
    else if (in(p, 0x1F801820, 0x1F801827)) v = mdec_read(p & ~3u) >> s;
    else if (in(p, 0x1F801800, 0x1F80180F)) v = cdrom_read(cdrom_port(p));
    else if (in(p, 0x1F802000, 0x1F802FFF)) v = 0;
    else v = open_bus_read();
    const uint8_t r = uint8_t(v);
    debug_server_trace_mmio_read(p, r, 1);
    return r;
}

// ---- stores ---------------------------------------------------------------------------------------

void psx_io_write_word(uint32_t p, uint32_t v) {
    const HorizonTouch touch{false};
    begin_store(p, v, 4);
    if (in(p, 0x1F801000, 0x1F80103C)) mem_ctrl_word(p) = v;
    else if (in(p, 0x1F801040, 0x1F80105F)) sio_write(p, v);
    else if (p == 0x1F801060) ram_size_reg = v;
    else if (p == 0x1F801070) i_stat_acknowledge(v, 0xFFFFFFFF);
    else if (p == 0x1F801074) i_mask_write(v, 0xFFFFFFFF, 32);
    else if (in(p, 0x1F801080, 0x1F8010FF)) dma_write(p, v);
    else if (in(p, 0x1F801100, 0x1F80112F)) timers_write(p, v);
    else if (in(p, 0x1F801800, 0x1F80180F)) cdrom_write(cdrom_port(p), uint8_t(v));
    else if (p == kGpuData) {
        gpu_set_gp0_source(gp0_source());
        gpu_write_gp0(v);
    } else if (p == kGpuStat) gpu_write_gp1(v);
    else if (p == 0x1F801820 || p == 0x1F801824) mdec_write(p, v);
    else if (in(p, 0x1F801C00, 0x1F801FFF)) {
        spu_write(p, uint16_t(v));
        spu_write(p + 2, uint16_t(v >> 16));
    } else if (in(p, 0x1F802000, 0x1F802FFF)) {
        // expansion 2: ignored, not counted
    } else ++g_io_openbus_writes;
}

void psx_io_write_half(uint32_t p, uint16_t value) {
    const HorizonTouch touch{false};
    begin_store(p, value, 2);
    const uint32_t s = half_shift(p);
    const uint32_t m = 0xFFFFu << s, v = uint32_t(value) << s;
    if (in(p, 0x1F801000, 0x1F80103F)) mem_ctrl_word(p) = merge(mem_ctrl_word(p), v, m);
    else if (in(p, 0x1F801060, 0x1F801063)) ram_size_reg = merge(ram_size_reg, v, m);
    else if (in(p, 0x1F801040, 0x1F80105F)) sio_write(p, value);
    else if (in(p, 0x1F801070, 0x1F801072)) i_stat_acknowledge(v, m);
    else if (in(p, 0x1F801074, 0x1F801076)) i_mask_write(v, m, 16);
    else if (in(p, 0x1F801100, 0x1F80112F)) timers_write(p, value);
    else if (in(p, 0x1F801080, 0x1F8010FF)) dma_write_masked(p & ~3u, v, m);
    else if (in(p, 0x1F801820, 0x1F801827)) {
        const uint32_t a = p & ~3u, old = mdec_read(a);
        mdec_write(a, (p & 2) ? (uint32_t(value) << 16) | (old & 0xFFFF) : (old & 0xFFFF0000) | value);
    } else if (in(p, 0x1F801C00, 0x1F801FFF)) spu_write(p, value);
    else ++g_io_openbus_writes;
}

void psx_io_write_byte(uint32_t p, uint8_t value) {
    const HorizonTouch touch{false};
    begin_store(p, value, 1);
    const uint32_t s = byte_shift(p);
    const uint32_t m = 0xFFu << s, v = uint32_t(value) << s;
    const uint32_t a = p & ~3u;
    if (in(p, 0x1F801000, 0x1F80103F)) mem_ctrl_word(p) = merge(mem_ctrl_word(p), v, m);
    else if (in(p, 0x1F801060, 0x1F801063)) ram_size_reg = merge(ram_size_reg, v, m);
    else if (in(p, 0x1F801070, 0x1F801073)) i_stat_acknowledge(v, m);
    else if (in(p, 0x1F801074, 0x1F801077)) i_mask_write(v, m, 8);
    else if (in(p, 0x1F801040, 0x1F80105F)) sio_write(a, value);
    else if (in(p, 0x1F801080, 0x1F8010FF)) dma_write_masked(a, v, m);
    else if (in(p, 0x1F801100, 0x1F80112F)) timers_write(a, v | (timers_read(a) & ~m));
    else if (in(p, 0x1F801820, 0x1F801827)) mdec_write(a, v | (mdec_read(a) & ~m));
    else if (in(p, 0x1F801800, 0x1F80180F)) cdrom_write(cdrom_port(p), value);
    else if (p == 0x1F802080) psx_guest_tty_putchar(value);  // the BIOS's debug text port
    else if (p == 0x1F802041) post_code(value);
    else if (p == 0x1F802081) psx_bios_stop_port_write(value);  // the built-in BIOS's stop
    else if (in(p, 0x1F802000, 0x1F802FFF)) {
        // the rest of expansion 2: ignored, not counted
    } else ++g_io_openbus_writes;
}

void psx_io_write_for_width(uint32_t p, uint32_t value, int width) {
    if (width == 4) psx_io_write_word(p, value);
    else if (width == 2) psx_io_write_half(p, uint16_t(value));
    else psx_io_write_byte(p, uint8_t(value));
}

// ---- memory control, trace --------------------------------------------------------------------------

const PsxImaskTraceEntry* memory_get_imask_trace(int* index, int* count) {
    if (index) *index = imask_trace_idx;
    if (count) *count = imask_trace_count;
    return imask_trace;
}
uint32_t memory_get_imask_bit7_set_count(void) { return imask_bit7_set_count; }
uint32_t memory_get_imask_bit7_clear_count(void) { return imask_bit7_clear_count; }

void memory_control_get(PsxMemoryControl* out) {
    if (!out) return;
    std::memcpy(out->mem_ctrl, mem_ctrl, sizeof mem_ctrl);
    out->ram_size = ram_size_reg;
    out->cache_ctrl = cache_ctrl;
}

void memory_control_set(const PsxMemoryControl* in) {
    if (!in) return;
    std::memcpy(mem_ctrl, in->mem_ctrl, sizeof mem_ctrl);
    ram_size_reg = in->ram_size;
    cache_ctrl = in->cache_ctrl;
}

}  // extern "C"
