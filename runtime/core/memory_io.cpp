// memory_io.cpp — I/O register dispatch and memory control. See memory_io.h.
//
// One map (`kIoMap`) names every I/O range once with a handler per access width, because the
// console's devices answer differently per width (the SPU is a halfword device, the CD-ROM a byte
// device, the GPU a word device). Narrow accesses to word registers use lanes: shift s = 16 * bit 1
// (halfword) or 8 * (address & 3) (byte); the lane mask is 0xFFFF or 0xFF shifted by s; a lane merge
// is (w & ~mask) | (value << s).
#include "runtime/core/memory_io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <utility>

#include "runtime/config/env/env_record.h"
#include "runtime/core/bios_active.h"
#include "runtime/core/bios_stop.h"
#include "runtime/core/debug_services.h"
#include "runtime/core/device_slots.h"
#include "runtime/core/guest_tty.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_arenas.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/debug/debug_server.h"

namespace {

// PSX_TRACE_POST=1: every byte the guest writes to the POST port 0x1F802041 (the BIOS's boot
// progress codes) becomes a "vessik: POST <n>" line on standard error.
void post_code(uint8_t value) {
    static const bool on = vessik_env_record().core.trace_post.on;
    if (on) std::fprintf(stderr, "vessik: POST %u\n", unsigned(value));
}

PsxImaskTraceEntry imask_trace[PSX_IMASK_TRACE_SIZE];
int imask_trace_idx = 0;
int imask_trace_count = 0;
uint32_t imask_bit7_set_count = 0;
uint32_t imask_bit7_clear_count = 0;

constexpr uint32_t kIrqBits = 0x7FF;
constexpr uint32_t kGpuData = 0x1F801810, kGpuStat = 0x1F801814;

inline uint32_t half_shift(uint32_t p) { return (p & 2) ? 16 : 0; }
inline uint32_t byte_shift(uint32_t p) { return 8 * (p & 3); }
inline uint32_t merge(uint32_t w, uint32_t lane_value, uint32_t lane_mask) { return (w & ~lane_mask) | lane_value; }
inline uint32_t& mem_ctrl_word(uint32_t p) { return mem_ctrl[((p - 0x1F801000) >> 2) & 15]; }
inline uint32_t cdrom_port(uint32_t p) { return 0x1F801800 | (p & 3); }

// Clears the device horizon cache once an access is done, unless it was a status read that changes
// no device's next-event distance (the map's `keeps_horizon`).
struct HorizonTouch {
    bool keeps;
    ~HorizonTouch() {
        if (!keeps) psx_devices_horizon_touch();
    }
};

// Steps every access takes before its decode; false when a render pass refuses the load. `lag`
// gets the cycles the devices stand behind the clock for a status read (0 when they caught up).
[[gnu::always_inline]] inline bool begin_load(uint32_t p, int width, bool status_read, uint32_t* lag) {
    *lag = 0;
    if (g_psx_render_pass_active && !g_psx_gpu_hooks.render_pass_mmio_read_allowed(p, width)) return false;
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
    g_debug_services.trace_mmio_write(p, value, width);
}

// I_STAT is polled with SIO's interrupt raised first, so a pending controller IRQ is visible.
uint32_t read_i_stat() {
    if (!g_psx_render_pass_active) g_psx_device_hooks.sio_tick(0);
    return i_stat;
}

uint32_t open_bus_read() {
    ++g_io_openbus_reads;
    return 0;
}

void open_bus_write() { ++g_io_openbus_writes; }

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
    g_psx_device_hooks.sio_card_handoff_on_imask(old, now);
    psx_irq_refresh_cause_ip2();
}

// The guest address the next GP0 word came from. One BIOS routine (SCPH-1001, at 0x80050B1C) sends
// packets word by word through the port; its packets are keyed by where they lie in memory.
uint32_t gp0_source() {
    // The store's PC first: every other GP0 store then makes no call for the CPU.
    if (g_debug_last_store_pc != 0x80050B1C || psx_bios_image.crc32 != 0x37157331) return kGpuData;
    const CPUState* cpu = g_debug_services.cpu();
    if (!cpu) return kGpuData;
    uint32_t ram_w, rom_w;
    std::memcpy(&ram_w, memory_get_ram_ptr() + 0x50B1C, 4);
    std::memcpy(&rom_w, memory_get_bios_ptr() + 0x38B1C, 4);
    if (ram_w != rom_w) return kGpuData;
    return psx_gpu_packet_key((cpu->gpr[4] - 4) & 0x1FFFFFFC);
}

// ---- Handlers, by range ------------------------------------------------------------------------
//
// A load handler gets the address and the status-read lag and returns the value in the access's
// lanes; a store handler gets the address and the stored byte, halfword or word. A register that
// is one word answers a word access only at its own address: the CPU never makes an unaligned
// one (it raises an address error first), and one that a direct caller makes is open bus there.

// Memory control: sixteen words.
uint32_t mem_ctrl_load_word(uint32_t p, uint32_t) { return p <= 0x1F80103C ? mem_ctrl_word(p) : open_bus_read(); }
uint32_t mem_ctrl_load_half(uint32_t p, uint32_t) { return mem_ctrl_word(p) >> half_shift(p); }
uint32_t mem_ctrl_load_byte(uint32_t p, uint32_t) { return mem_ctrl_word(p) >> byte_shift(p); }
void mem_ctrl_store_word(uint32_t p, uint32_t v) {
    if (p <= 0x1F80103C) mem_ctrl_word(p) = v;
    else open_bus_write();
}
void mem_ctrl_store_half(uint32_t p, uint32_t v) {
    mem_ctrl_word(p) = merge(mem_ctrl_word(p), v << half_shift(p), 0xFFFFu << half_shift(p));
}
void mem_ctrl_store_byte(uint32_t p, uint32_t v) {
    mem_ctrl_word(p) = merge(mem_ctrl_word(p), v << byte_shift(p), 0xFFu << byte_shift(p));
}

// SIO0 (controllers and cards) and SIO1: the port sees the address; a byte access sees its word.
uint32_t sio_load(uint32_t p, uint32_t) { return g_psx_device_hooks.sio_read(p); }
uint32_t sio_load_byte(uint32_t p, uint32_t) { return g_psx_device_hooks.sio_read(p & ~3u); }
void sio_store(uint32_t p, uint32_t v) { g_psx_device_hooks.sio_write(p, v); }
void sio_store_byte(uint32_t p, uint32_t v) { g_psx_device_hooks.sio_write(p & ~3u, v); }
// SIO0's status word, read while SIO has nothing due.
bool sio_keeps_horizon(uint32_t p, int) {
    return p >= 0x1F801044 && p <= 0x1F801047 && g_psx_device_hooks.sio_status_read_keeps_horizon() != 0;
}

// RAM size: one word.
uint32_t ram_size_load_word(uint32_t p, uint32_t) { return (p & 3) ? open_bus_read() : ram_size_reg; }
uint32_t ram_size_load_half(uint32_t p, uint32_t) { return ram_size_reg >> half_shift(p); }
uint32_t ram_size_load_byte(uint32_t p, uint32_t) { return ram_size_reg >> byte_shift(p); }
void ram_size_store_word(uint32_t p, uint32_t v) {
    if (p & 3) open_bus_write();
    else ram_size_reg = v;
}
void ram_size_store_half(uint32_t p, uint32_t v) {
    ram_size_reg = merge(ram_size_reg, v << half_shift(p), 0xFFFFu << half_shift(p));
}
void ram_size_store_byte(uint32_t p, uint32_t v) {
    ram_size_reg = merge(ram_size_reg, v << byte_shift(p), 0xFFu << byte_shift(p));
}

// I_STAT: one word; a word or a low halfword read is a poll. A store acknowledges the zero bits
// of its lanes.
uint32_t i_stat_load_word(uint32_t p, uint32_t) {
    if (p & 3) return open_bus_read();
    ++g_mmio_pure_read_count;
    ++g_mmio_irq_register_reads;
    return read_i_stat();
}
uint32_t i_stat_load_half(uint32_t p, uint32_t) {
    if (p & 1) return open_bus_read();
    if (p & 2) return read_i_stat() >> 16;
    const uint32_t v = read_i_stat();
    ++g_mmio_pure_read_count;
    ++g_mmio_irq_register_reads;
    return v;
}
uint32_t i_stat_load_byte(uint32_t p, uint32_t) { return read_i_stat() >> byte_shift(p); }
void i_stat_store_word(uint32_t p, uint32_t v) {
    if (p & 3) open_bus_write();
    else i_stat_acknowledge(v, 0xFFFFFFFF);
}
void i_stat_store_half(uint32_t p, uint32_t v) {
    if ((p & 3) == 3) open_bus_write();
    else i_stat_acknowledge(v << half_shift(p), 0xFFFFu << half_shift(p));
}
void i_stat_store_byte(uint32_t p, uint32_t v) { i_stat_acknowledge(v << byte_shift(p), 0xFFu << byte_shift(p)); }
bool i_stat_keeps_horizon(uint32_t, int) { return g_psx_device_hooks.sio_status_read_keeps_horizon() != 0; }

// I_MASK: one word, as I_STAT; every store is traced.
uint32_t i_mask_load_word(uint32_t p, uint32_t) {
    if (p & 3) return open_bus_read();
    ++g_mmio_pure_read_count;
    ++g_mmio_irq_register_reads;
    return i_mask;
}
uint32_t i_mask_load_half(uint32_t p, uint32_t) {
    if (p & 1) return open_bus_read();
    if (p & 2) return i_mask >> 16;
    ++g_mmio_pure_read_count;
    ++g_mmio_irq_register_reads;
    return i_mask;
}
uint32_t i_mask_load_byte(uint32_t p, uint32_t) { return i_mask >> byte_shift(p); }
void i_mask_store_word(uint32_t p, uint32_t v) {
    if (p & 3) open_bus_write();
    else i_mask_write(v, 0xFFFFFFFF, 32);
}
void i_mask_store_half(uint32_t p, uint32_t v) {
    if ((p & 3) == 3) open_bus_write();
    else i_mask_write(v << half_shift(p), 0xFFFFu << half_shift(p), 16);
}
void i_mask_store_byte(uint32_t p, uint32_t v) { i_mask_write(v << byte_shift(p), 0xFFu << byte_shift(p), 8); }
bool always_keeps_horizon(uint32_t, int) { return true; }

// DMA: word registers; narrow stores merge their lanes in the controller.
uint32_t dma_load_word(uint32_t p, uint32_t) { return g_psx_gpu_hooks.dma_read(p); }
uint32_t dma_load_half(uint32_t p, uint32_t) { return g_psx_gpu_hooks.dma_read(p & ~3u) >> half_shift(p); }
uint32_t dma_load_byte(uint32_t p, uint32_t) { return g_psx_gpu_hooks.dma_read(p & ~3u) >> byte_shift(p); }
void dma_store_word(uint32_t p, uint32_t v) { g_psx_gpu_hooks.dma_write(p, v); }
void dma_store_half(uint32_t p, uint32_t v) {
    g_psx_gpu_hooks.dma_write_masked(p & ~3u, v << half_shift(p), 0xFFFFu << half_shift(p));
}
void dma_store_byte(uint32_t p, uint32_t v) {
    g_psx_gpu_hooks.dma_write_masked(p & ~3u, v << byte_shift(p), 0xFFu << byte_shift(p));
}
// The channel registers and DPCR; DICR (0x1F8010F4) is not among them.
bool dma_keeps_horizon(uint32_t p, int) { return p <= 0x1F8010F3; }

// Root counters: a count or target read (offsets 0 and 8) is a poll, answered ahead by the lag.
uint32_t timers_load(uint32_t p, uint32_t lag) {
    const uint32_t v = g_psx_device_hooks.timers_read_ahead(p, lag);
    g_mmio_pure_read_count += (p & 7) == 0;
    return v;
}
void timers_store(uint32_t p, uint32_t v) { g_psx_device_hooks.timers_write(p, v); }
void timers_store_byte(uint32_t p, uint32_t v) {
    const uint32_t a = p & ~3u, m = 0xFFu << byte_shift(p);
    g_psx_device_hooks.timers_write(a, (v << byte_shift(p)) | (g_psx_device_hooks.timers_read(a) & ~m));
}
// A count or target (the mode read clears bits).
bool timers_keeps_horizon(uint32_t p, int width) { return width != 1 && (p & 7) == 0; }

// CD-ROM: four byte ports, mirrored.
uint32_t cdrom_load(uint32_t p, uint32_t) { return g_psx_device_hooks.cdrom_read(cdrom_port(p)); }
void cdrom_store(uint32_t p, uint32_t v) { g_psx_device_hooks.cdrom_write(cdrom_port(p), uint8_t(v)); }

// GPU: two word registers, GP0 and GPUREAD at 0x1F801810, GP1 and GPUSTAT at 0x1F801814. A halfword
// read of the status is still counted as a poll.
uint32_t gpu_load_word(uint32_t p, uint32_t lag) {
    if (p == kGpuStat) {
        const uint32_t v = g_psx_gpu_hooks.gpu_read_gpustat_ahead(lag);
        ++g_mmio_pure_read_count;
        return v;
    }
    return p == kGpuData ? g_psx_gpu_hooks.gpu_read_gpuread() : open_bus_read();
}
uint32_t gpu_load_half(uint32_t p, uint32_t) {
    if (p == kGpuStat) ++g_mmio_pure_read_count;
    return open_bus_read();
}
void gpu_store_word(uint32_t p, uint32_t v) {
    if (p == kGpuData) {
        g_psx_gpu_hooks.gpu_set_gp0_source(gp0_source());
        g_psx_gpu_hooks.gpu_write_gp0(v);
    } else if (p == kGpuStat) {
        g_psx_gpu_hooks.gpu_write_gp1(v);
    } else {
        open_bus_write();
    }
}
// The status, unless the poll hack may raise a VBlank.
bool gpu_keeps_horizon(uint32_t p, int width) {
    if (p != kGpuStat || width != 4) return false;
    const int keeps = g_psx_gpu_status_keeps_horizon;
    return (keeps >= 0 ? keeps : g_psx_gpu_hooks.gpu_status_read_keeps_horizon()) != 0;
}

// MDEC: two word registers; narrow stores merge their lanes into the register's current value.
uint32_t mdec_load_word(uint32_t p, uint32_t) { return (p & 3) ? open_bus_read() : g_psx_device_hooks.mdec_read(p); }
uint32_t mdec_load_half(uint32_t p, uint32_t) { return g_psx_device_hooks.mdec_read(p & ~3u) >> half_shift(p); }
uint32_t mdec_load_byte(uint32_t p, uint32_t) { return g_psx_device_hooks.mdec_read(p & ~3u) >> byte_shift(p); }
void mdec_store_word(uint32_t p, uint32_t v) {
    if (p & 3) open_bus_write();
    else g_psx_device_hooks.mdec_write(p, v);
}
void mdec_store_half(uint32_t p, uint32_t v) {
    const uint32_t a = p & ~3u, old = g_psx_device_hooks.mdec_read(a);
    g_psx_device_hooks.mdec_write(a, (p & 2) ? (v << 16) | (old & 0xFFFF) : (old & 0xFFFF0000) | v);
}
void mdec_store_byte(uint32_t p, uint32_t v) {
    const uint32_t a = p & ~3u, m = 0xFFu << byte_shift(p);
    g_psx_device_hooks.mdec_write(a, (v << byte_shift(p)) | (g_psx_device_hooks.mdec_read(a) & ~m));
}

// SPU: a halfword device; a word access is two halfword accesses, low first.
uint32_t spu_load_word(uint32_t p, uint32_t) {
    return uint32_t(g_psx_device_hooks.spu_read(p)) | (uint32_t(g_psx_device_hooks.spu_read(p + 2)) << 16);
}
uint32_t spu_load_half(uint32_t p, uint32_t) { return g_psx_device_hooks.spu_read(p); }
void spu_store_word(uint32_t p, uint32_t v) {
    g_psx_device_hooks.spu_write(p, uint16_t(v));
    g_psx_device_hooks.spu_write(p + 2, uint16_t(v >> 16));
}
void spu_store_half(uint32_t p, uint32_t v) { g_psx_device_hooks.spu_write(p, uint16_t(v)); }

// Expansion 2: reads as zero and ignores stores without counting them, but for the halfword
// accesses, which are open bus; three byte ports, the BIOS's debug text, its boot progress codes
// and the built-in BIOS's stop.
uint32_t expansion2_load(uint32_t, uint32_t) { return 0; }
void expansion2_store(uint32_t, uint32_t) {}
void expansion2_store_byte(uint32_t p, uint32_t v) {
    if (p == 0x1F802080) psx_guest_tty_putchar(uint8_t(v));
    else if (p == 0x1F802041) post_code(uint8_t(v));
    else if (p == 0x1F802081) psx_bios_stop_port_write(uint8_t(v));
}

// ---- The I/O map ---------------------------------------------------------------------------------
//
// Every range of the I/O window once: its first and last address, the status reads that keep the
// device horizon (reads that change no device's state or next event, see HorizonTouch), and what
// a load and a store of each width do there. A width without a handler is open bus there: a load
// reads 0, and loads and stores alike are counted. Ranges are whole words and do not overlap;
// an address in none of them is open bus.

using IoLoad = uint32_t (*)(uint32_t p, uint32_t lag);
using IoStore = void (*)(uint32_t p, uint32_t value);
using IoKeepsHorizon = bool (*)(uint32_t p, int width);
enum IoWidth { kByte, kHalf, kWord };

struct IoRange {
    const char* name;
    uint32_t first, last;
    IoKeepsHorizon keeps_horizon;
    IoLoad load[3];   // byte, halfword, word
    IoStore store[3];
    // The CPU fetches instructions here as a word load reads them: the DMA and SPU registers hold
    // the words written, and code placed there runs. A fetch from any other range is a bus error.
    bool fetchable = false;
};

constexpr IoRange kIoMap[] = {
    {"open bus", 0, 0, nullptr, {}, {}},
    {"memory control", 0x1F801000, 0x1F80103F, nullptr,
     {mem_ctrl_load_byte, mem_ctrl_load_half, mem_ctrl_load_word},
     {mem_ctrl_store_byte, mem_ctrl_store_half, mem_ctrl_store_word}},
    {"SIO0", 0x1F801040, 0x1F80104F, sio_keeps_horizon, {sio_load_byte, sio_load, sio_load},
     {sio_store_byte, sio_store, sio_store}},
    {"SIO1", 0x1F801050, 0x1F80105F, nullptr, {nullptr, sio_load, sio_load}, {sio_store_byte, sio_store, sio_store}},
    {"RAM size", 0x1F801060, 0x1F801063, nullptr,
     {ram_size_load_byte, ram_size_load_half, ram_size_load_word},
     {ram_size_store_byte, ram_size_store_half, ram_size_store_word}},
    {"I_STAT", 0x1F801070, 0x1F801073, i_stat_keeps_horizon,
     {i_stat_load_byte, i_stat_load_half, i_stat_load_word},
     {i_stat_store_byte, i_stat_store_half, i_stat_store_word}},
    {"I_MASK", 0x1F801074, 0x1F801077, always_keeps_horizon,
     {i_mask_load_byte, i_mask_load_half, i_mask_load_word},
     {i_mask_store_byte, i_mask_store_half, i_mask_store_word}},
    {"DMA", 0x1F801080, 0x1F8010FF, dma_keeps_horizon, {dma_load_byte, dma_load_half, dma_load_word},
     {dma_store_byte, dma_store_half, dma_store_word}, true},
    {"root counters", 0x1F801100, 0x1F80112F, timers_keeps_horizon, {nullptr, timers_load, timers_load},
     {timers_store_byte, timers_store, timers_store}},
    {"CD-ROM", 0x1F801800, 0x1F80180F, nullptr, {cdrom_load, nullptr, cdrom_load}, {cdrom_store, nullptr, cdrom_store}},
    {"GPU", 0x1F801810, 0x1F801817, gpu_keeps_horizon, {nullptr, gpu_load_half, gpu_load_word},
     {nullptr, nullptr, gpu_store_word}},
    {"MDEC", 0x1F801820, 0x1F801827, nullptr, {mdec_load_byte, mdec_load_half, mdec_load_word},
     {mdec_store_byte, mdec_store_half, mdec_store_word}},
    {"SPU", 0x1F801C00, 0x1F801FFF, nullptr, {nullptr, spu_load_half, spu_load_word},
     {nullptr, spu_store_half, spu_store_word}, true},
    {"expansion 2", 0x1F802000, 0x1F802FFF, nullptr, {expansion2_load, nullptr, expansion2_load},
     {expansion2_store_byte, nullptr, expansion2_store}},
};

// The map's entry of every word of the window 0x1F801000..0x1F802FFF (0, open bus, for a word in
// no range), worked out from the map when this file is compiled; the build stops on a range that
// is not whole words, lies outside the window or overlaps another.
constexpr uint32_t kIoWindowFirst = 0x1F801000, kIoWindowWords = 0x2000 / 4;
constexpr auto kIoEntryOfWord = [] {
    struct T { uint8_t v[kIoWindowWords]{}; } t;
    for (size_t k = 1; k < std::size(kIoMap); ++k) {
        const IoRange& r = kIoMap[k];
        if ((r.first & 3) != 0 || (r.last & 3) != 3 || r.first < kIoWindowFirst || r.last < r.first ||
            r.last - kIoWindowFirst >= 4 * kIoWindowWords)
            throw "an I/O range is not whole words inside the window";
        for (uint32_t a = r.first; a <= r.last; a += 4) {
            if (t.v[(a - kIoWindowFirst) >> 2] != 0) throw "two I/O ranges overlap";
            t.v[(a - kIoWindowFirst) >> 2] = static_cast<uint8_t>(k);
        }
    }
    return t;
}();
static_assert(std::size(kIoMap) < 256);

// The map's entry of a range by its name, for the accesses decoded ahead of the map (the build
// stops on a name the map does not hold).
constexpr size_t io_entry_named(std::string_view name) {
    for (size_t k = 1; k < std::size(kIoMap); ++k)
        if (name == kIoMap[k].name) return k;
    throw "no I/O range of that name";
}

// Whether `p` lies in the range of entry K.
template <size_t K> [[gnu::always_inline]] inline bool in_entry(uint32_t p) {
    return p - kIoMap[K].first <= kIoMap[K].last - kIoMap[K].first;
}

// The map's entry of an address.
[[gnu::always_inline]] inline uint32_t io_entry_of(uint32_t p) {
    const uint32_t word = (p - kIoWindowFirst) >> 2;
    return word < kIoWindowWords ? kIoEntryOfWord.v[word] : 0;
}

template <IoWidth W> using IoValue = std::conditional_t<W == kWord, uint32_t, std::conditional_t<W == kHalf, uint16_t, uint8_t>>;
constexpr int kWidthBytes[] = {1, 2, 4};

// One access through one entry. `r` is a constant at every call (see `io_dispatch`), so that its
// handlers are called directly and the small ones inlined.
template <IoWidth W> [[gnu::always_inline]] inline IoValue<W> io_load(const IoRange& r, uint32_t p) {
    const HorizonTouch touch{r.keeps_horizon && r.keeps_horizon(p, kWidthBytes[W])};
    uint32_t lag;
    if (!begin_load(p, kWidthBytes[W], touch.keeps, &lag)) return 0;
    return IoValue<W>(r.load[W] ? r.load[W](p, lag) : open_bus_read());
}

template <IoWidth W> [[gnu::always_inline]] inline void io_store(const IoRange& r, uint32_t p, IoValue<W> v) {
    const HorizonTouch touch{false};
    begin_store(p, v, kWidthBytes[W]);
    if (r.store[W]) r.store[W](p, v);
    else open_bus_write();
}

// Calls `access` with the map entry of `entry` as a constant: one case per entry, which the
// compiler turns into a jump table.
template <typename Access, size_t... K>
[[gnu::always_inline]] inline auto io_dispatch(uint32_t entry, Access access, std::index_sequence<K...>) {
    using Result = decltype(access(kIoMap[0]));
    if constexpr (std::is_void_v<Result>) {
        (void)((entry == K ? (access(kIoMap[K]), true) : false) || ...);
    } else {
        Result v{};
        (void)((entry == K ? (v = access(kIoMap[K]), true) : false) || ...);
        return v;
    }
}
template <typename Access> [[gnu::always_inline]] inline auto io_dispatch(uint32_t p, Access access) {
    const uint32_t entry = io_entry_of(p);
    if (entry >= std::size(kIoMap)) __builtin_unreachable();
    return io_dispatch(entry, access, std::make_index_sequence<std::size(kIoMap)>{});
}

// A read of `p` without the debug server's read hook. The polls games make in their busy loops are
// decoded ahead of the map: the GPU status for words, the root counters for halfwords.
template <IoWidth W> [[gnu::always_inline]] inline IoValue<W> io_read_unhooked(uint32_t p) {
    if constexpr (W == kWord) {
        constexpr size_t kGpu = io_entry_named("GPU");
        if (p == kGpuStat) return io_load<kWord>(kIoMap[kGpu], p);
    } else if constexpr (W == kHalf) {
        constexpr size_t kTimers = io_entry_named("root counters");
        if (in_entry<kTimers>(p)) return io_load<kHalf>(kIoMap[kTimers], p);
    }
    return io_dispatch(p, [p](const IoRange& r) __attribute__((always_inline)) { return io_load<W>(r, p); });
}

// The read followed by the debug server's read hook, taken while the hook has something to record
// when the read begins. Out of line, so that every other read carries one flag test of it.
template <IoWidth W> [[gnu::noinline, gnu::cold]] IoValue<W> io_read_hooked(uint32_t p) {
    const IoValue<W> v = io_read_unhooked<W>(p);
    g_debug_services.trace_mmio_read(p, v, kWidthBytes[W]);
    return v;
}

template <IoWidth W> [[gnu::always_inline]] inline IoValue<W> io_read(uint32_t p) {
    if (g_debug_mmio_read_hook_on) [[unlikely]] return io_read_hooked<W>(p);
    return io_read_unhooked<W>(p);
}

}  // namespace

extern "C" {

uint32_t mem_ctrl[16] = {};
uint32_t ram_size_reg = 0;
uint64_t g_mmio_access_count = 0;
uint64_t g_shadow_mmio_hits = 0;
int32_t g_shadow_mmio_watch = 0;
uint64_t g_mmio_pure_read_count = 0;
uint64_t g_mmio_irq_register_reads = 0;
uint64_t g_io_openbus_reads = 0;
uint64_t g_io_openbus_writes = 0;
uint64_t g_vblank_ack_count = 0;

void memory_io_reset(void) {
    std::memset(mem_ctrl, 0, sizeof mem_ctrl);
    ram_size_reg = 0;
    i_stat = 0;
    i_mask = 0;
}

// ---- loads and stores ------------------------------------------------------------------------------

int psx_io_fetchable(uint32_t p) { return kIoMap[io_entry_of(p)].fetchable ? 1 : 0; }
uint32_t psx_io_read_word(uint32_t p) { return io_read<kWord>(p); }
uint32_t psx_io_read_word_without_trace_hook(uint32_t p) { return io_read_unhooked<kWord>(p); }
uint16_t psx_io_read_half(uint32_t p) { return io_read<kHalf>(p); }
uint8_t psx_io_read_byte(uint32_t p) { return io_read<kByte>(p); }
void psx_io_write_word(uint32_t p, uint32_t v) {
    io_dispatch(p, [p, v](const IoRange& r) __attribute__((always_inline)) { io_store<kWord>(r, p, v); });
}
void psx_io_write_half(uint32_t p, uint16_t v) {
    io_dispatch(p, [p, v](const IoRange& r) __attribute__((always_inline)) { io_store<kHalf>(r, p, v); });
}
void psx_io_write_byte(uint32_t p, uint8_t v) {
    io_dispatch(p, [p, v](const IoRange& r) __attribute__((always_inline)) { io_store<kByte>(r, p, v); });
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
