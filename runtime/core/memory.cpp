// memory.cpp — guest physical memory and the memory bus.
//
// Sections:
//   1. storage and bus state
//   2. region decode: raw loads
//   3. raw stores (store counting, cache isolation, RAM guards, region writes)
//   4. render-pass stores
//   5. entry points (statistics, rare modes) and host stores
//   6. side-effect-free reads, memory_init, direct memory view
//
// Every rare mode (render pass, lockstep, data shards, flush hook, watches) costs one test of a
// global word per access, and a store tests the entry point's four modes together; what is rare
// (the modes, the guards, other regions, unaligned splits) runs out of line so the RAM store stays
// short. The decode compares physical addresses only. The host is little-endian,
// so guest words are copied with memcpy.
#include "runtime/core/memory.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/core/bios_active.h"
#include "runtime/core/data_shards.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/load_timing.h"
#include "runtime/core/lockstep.h"
#include "runtime/core/memory_io.h"
#include "runtime/core/mod_arenas.h"
#include "runtime/core/mod_immediate.h"
#include "runtime/core/native_slots.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/core/psx_ram_geometry.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/devices/gte.h"
#include "runtime/devices/pgxp.h"
#include "runtime/core/pgxp_activity.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/render_pass.h"

static_assert(std::endian::native == std::endian::little, "guest memory is copied as host words");

// ---- 1. storage and bus state -------------------------------------------------------------------

namespace {

alignas(64) uint8_t ram[PSX_RAM_CAPACITY];
alignas(64) uint8_t scratchpad[PSX_SCRATCHPAD_SIZE];
alignas(64) uint8_t bios_rom[PSX_BIOS_ROM_SIZE];
uint32_t s_bios_checksum = 0;
int s_ls_op_active = 0;  // a lockstep-recorded access is in progress

constexpr uint32_t kScph1001Crc = 0x37157331;  // s_scph1001_crc: CRC-32 of the SCPH-1001 image
constexpr uint32_t kSrIsolateCache = 1u << 16;

enum AddrClass { kClassRam = 0, kClassScratch = 1, kClassIo = 2, kClassOther = 3 };
enum Op { kOpLoad = 1, kOpStore = 2 };

template <int W> struct Word;
template <> struct Word<1> { using T = uint8_t; static constexpr int kStat = 0; };
template <> struct Word<2> { using T = uint16_t; static constexpr int kStat = 1; };
template <> struct Word<4> { using T = uint32_t; static constexpr int kStat = 2; };

inline uint32_t phys(uint32_t a) { return a & 0x1FFFFFFF; }
inline bool is_kseg2(uint32_t a) { return a > 0xBFFFFFFF; }
inline bool in_io(uint32_t p) { return p >= PSX_IO_BASE && p <= PSX_IO_END; }
inline bool is_ram_phys(uint32_t p) { return p < 0x00800000; }
inline bool in_scratch(uint32_t p) { return p >= PSX_SCRATCHPAD_BASE && p < PSX_SCRATCHPAD_BASE + PSX_SCRATCHPAD_SIZE; }
inline bool in_rom(uint32_t p) { return p >= PSX_BIOS_ROM_BASE && p < PSX_BIOS_ROM_BASE + PSX_BIOS_ROM_SIZE; }
inline bool in_gpu_dma_window(uint32_t p) { return p >= PSX_MOD_GPU_DMA_BASE && p < 0x01000000; }
inline bool in_mod_window(uint32_t p) { return p >= PSX_MOD_MEMORY_BASE && p <= PSX_MOD_MEMORY_WINDOW_END; }

inline int addr_class(uint32_t a) {
    if (is_kseg2(a)) return kClassOther;
    if ((a & 0x1F800000) == 0) return kClassRam;
    const uint32_t p = phys(a);
    if (in_scratch(p)) return kClassScratch;
    if (in_io(p)) return kClassIo;
    return kClassOther;
}

template <int W> inline void count_access(int op, uint32_t a) {
    ++g_psx_memory_width_stats[op][addr_class(a)][Word<W>::kStat];
}

template <typename T> inline T load_le(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T> inline void store_le(uint8_t* p, T v) { std::memcpy(p, &v, sizeof v); }

inline uint32_t ram_word(uint32_t offset) { return load_le<uint32_t>(ram + (offset & ~3u)); }
inline uint32_t rom_word(uint32_t offset) { return load_le<uint32_t>(bios_rom + (offset & ~3u)); }

// Offset into an arena when all `width` bytes lie in its used part, else -1.
inline int64_t gpu_dma_inside(uint32_t p, uint32_t width) {
    const uint32_t off = p - PSX_MOD_GPU_DMA_BASE;
    if (mod_gpu_dma_memory_used > PSX_MOD_GPU_DMA_SIZE) return -1;
    if (uint64_t(off) + width > mod_gpu_dma_memory_used) return -1;
    return off;
}
inline int64_t mod_memory_inside(uint32_t p, uint32_t width) {
    const uint32_t off = p - PSX_MOD_MEMORY_BASE;
    if (uint64_t(off) + width > mod_memory_used || mod_memory_used > PSX_MOD_MEMORY_SIZE) return -1;
    return off;
}

inline bool is_dma_or_host_store() { return g_dma_exec_depth != 0 || g_host_store_depth != 0; }

// ---- 2. region decode: raw loads ----------------------------------------------------------------

template <int W> typename Word<W>::T io_read(uint32_t p) {
    if constexpr (W == 4) return psx_io_read_word(p);
    else if constexpr (W == 2) return psx_io_read_half(p);
    else return psx_io_read_byte(p);
}

// Aligned (or byte) load of a decoded, non-KSEG2 address.
template <int W> typename Word<W>::T region_load(uint32_t a) {
    using T = typename Word<W>::T;
    const uint32_t p = phys(a);
    if (is_ram_phys(p)) {
        const uint32_t off = p & g_psx_ram_mask;
        const T v = load_le<T>(ram + off);
        if constexpr (W == 4) {
            if (g_ram_read_watch_active) g_debug_services.trace_ram_read_watch(off, v);
        }
        return v;
    }
    if (in_gpu_dma_window(p)) {
        const int64_t off = gpu_dma_inside(p, W);
        return off < 0 ? T(0) : load_le<T>(mod_gpu_dma_memory + off);
    }
    if (p < PSX_MOD_MEMORY_BASE) return 0;
    if (in_mod_window(p)) {
        const int64_t off = mod_memory_inside(p, W);
        return off < 0 ? T(~T(0)) : load_le<T>(mod_memory + off);
    }
    if (in_scratch(p)) return load_le<T>(scratchpad + (p - PSX_SCRATCHPAD_BASE));
    if (in_io(p)) return io_read<W>(p);
    if (in_rom(p)) return load_le<T>(bios_rom + (p - PSX_BIOS_ROM_BASE));
    return 0;
}

uint8_t raw_load_byte(uint32_t a) {
    if (is_kseg2(a)) {
        ++g_kseg2_ignored_reads;
        return 0;
    }
    return region_load<1>(a);
}

template <int W> typename Word<W>::T raw_load(uint32_t a) {
    using T = typename Word<W>::T;
    if (is_kseg2(a)) {
        if (W == 4 && a == PSX_CACHE_CTRL_ADDR) return T(cache_ctrl);
        ++g_kseg2_ignored_reads;
        return 0;
    }
    if (W > 1 && (a & (W - 1)) != 0) {
        if (in_io(phys(a))) return io_read<W>(phys(a));
        T v = 0;
        for (int i = 0; i < W; ++i) v = T(v | (T(raw_load_byte(a + i)) << (8 * i)));
        if constexpr (W == 4) {
            if (g_ram_read_watch_active && (a & 0x1F800000) == 0)
                g_debug_services.trace_ram_read_watch(phys(a) & g_psx_ram_mask, v);
        }
        return v;
    }
    return region_load<W>(a);
}

// ---- 3. raw stores ------------------------------------------------------------------------------

uint32_t store_pc_for_trace() {
    return (g_dma_exec_depth != 0 && g_dma_initiator_pc != 0) ? g_dma_initiator_pc : g_debug_last_store_pc;
}

bool is_scph1001() { return psx_bios_image.crc32 == kScph1001Crc; }

// The BIOS shell code at `pc` (copied from ROM at pc - 0x18000) is still in place.
bool shell_code_intact(uint32_t pc) {
    const uint32_t off = phys(pc) & g_psx_ram_mask;
    return off >= 0x18000 && ram_word(off) == rom_word(off - 0x18000);
}

bool card_event_guard_enabled() {
    static const bool enabled = vessik_env_record().core.vorn_card_evcb_protect.on;
    return enabled;
}

// Physical-zero guard: known BIOS and game routines that clear word 0 once the game has started.
bool zero_store_dropped() {
    if (!fntrace_is_game_started()) return false;
    const uint32_t pc = g_debug_last_store_pc;
    switch (pc) {
    case 0x80012434: case 0x800125AC: case 0xBFC04E90: case 0xBFC04EF0: case 0xBFC05164: case 0xBFC0D634:
        return true;
    case 0x80056EB4: case 0x800585E4: case 0x80058788: case 0x80059C50:
        return is_scph1001() && shell_code_intact(pc);
    default: return false;
    }
}

// Memory-card event guard: the BIOS routine at 0x1CE4 would overwrite the status 0x4000 of an event
// control block of class 0xF0000011 with 0x2000.
bool card_event_store_dropped(uint32_t off, uint32_t v) {
    if (v != 0x2000 || g_debug_last_store_pc != 0x00001CE4 || !card_event_guard_enabled()) return false;
    if (off <= 3 || off + 8 > 0x7FFFFF || !fntrace_is_game_started()) return false;
    if (!is_scph1001() || ram_word(0x1CE4) != rom_word(0x117E4)) return false;
    const uint32_t spec = ram_word(off + 4);
    const bool spec_ok = spec == 4 || spec == 0x100 || spec == 0x200 || spec == 0x2000 || spec == 0x8000;
    return ram_word(off - 4) == 0xF0000011 && ram_word(off) == 0x4000 && ram_word(off + 8) == 0x2000 && spec_ok;
}

// Guards of aligned word stores into RAM, in order; true when the store is dropped. The watch ring
// sees only the stores the guards let through.
[[gnu::noinline]] bool ram_word_store_guarded(uint32_t off, uint32_t v) {
    if (off == 0 ? zero_store_dropped() : card_event_store_dropped(off, v)) return true;
    if (off == PSX_D44_WATCH_OFFSET) {
        PsxD44Entry& e = g_d44_ring[g_d44_seq & (PSX_D44_RING_SIZE - 1)];
        e = PsxD44Entry{g_d44_seq, v, ram_word(off), g_debug_last_store_pc, g_dma_exec_depth, g_dma_cur_ch,
                        g_dma_cur_madr, g_dma_cur_bcr, static_cast<uint32_t>(s_frame_count)};
        ++g_d44_seq;
    }
    return false;
}

// Stores outside RAM: the mod arenas, the scratchpad, I/O; ROM and unmapped space drop them.
template <int W> [[gnu::noinline]] void region_store_other(uint32_t p, typename Word<W>::T v) {
    using T = typename Word<W>::T;
    if (in_gpu_dma_window(p)) {
        const int64_t off = gpu_dma_inside(p, W);
        if (off < 0) return;
        if (is_dma_or_host_store()) g_psx_device_hooks.pgxp_invalidate_word(p);
        store_le<T>(mod_gpu_dma_memory + off, v);
        return;
    }
    if (p < PSX_MOD_MEMORY_BASE) return;
    if (in_mod_window(p)) {
        const int64_t off = mod_memory_inside(p, W);
        if (off < 0) return;
        if (is_dma_or_host_store()) g_psx_device_hooks.pgxp_invalidate_word(p);
        store_le<T>(mod_memory + off, v);
        return;
    }
    if (in_scratch(p)) {
        uint8_t* dst = scratchpad + (p - PSX_SCRATCHPAD_BASE);
        g_debug_services.trace_write_check(p, load_le<T>(dst), v, W);
        if (is_dma_or_host_store()) g_psx_device_hooks.pgxp_invalidate_word(p);
        store_le<T>(dst, v);
        return;
    }
    if (in_io(p)) {
        if constexpr (W == 4) psx_io_write_word(p, v);
        else if constexpr (W == 2) psx_io_write_half(p, v);
        else psx_io_write_byte(p, v);
    }
    // ROM and unmapped space: dropped.
}

template <int W> void region_store(uint32_t a, typename Word<W>::T v) {
    using T = typename Word<W>::T;
    const uint32_t p = phys(a);
    if (is_ram_phys(p)) {
        const uint32_t off = p & g_psx_ram_mask;
        if constexpr (W == 4) {
            // Only offset 0, the value 0x2000 and the watched word can meet a guard.
            const bool may_guard = off == 0 || v == 0x2000 || off == PSX_D44_WATCH_OFFSET;
            if (may_guard && ram_word_store_guarded(off, v)) [[unlikely]] return;
        }
        g_debug_services.trace_write_check(off, load_le<T>(ram + off), v, W);
        if ((g_parity_trace_armed | g_card_data_write_armed) != 0) [[unlikely]] {
            if (g_parity_trace_armed) parity_trace_note_write(off, W, store_pc_for_trace());
            if (g_card_data_write_armed) card_data_writes_check(off, v, W);
        }
        dirty_ram_note_store(off, W, v);
        if (is_dma_or_host_store()) g_psx_device_hooks.pgxp_invalidate_word(off);
        store_le<T>(ram + off, v);
        return;
    }
    region_store_other<W>(p, v);
}

// Isolated-cache side of a guest store: the instruction cache sees it, and with cache_ctrl bit 7
// set and bit 0 clear the bytes land in the scratchpad instead of memory.
template <int W> void isolated_store_side(uint32_t a, uint32_t v) {
    psx_icache_isc_store(cache_ctrl, a, v);
    if ((cache_ctrl & 0x81) != 0x80) return;
    uint32_t old = 0;
    for (int i = 0; i < W; ++i) old |= uint32_t(scratchpad[(a + i) & 0x3FF]) << (8 * i);
    g_debug_services.trace_write_check(PSX_SCRATCHPAD_BASE | (a & 0x3FF), old, v, W);  // the traces take physical addresses
    for (int i = 0; i < W; ++i) scratchpad[(a + i) & 0x3FF] = uint8_t(v >> (8 * i));
}

inline bool store_is_isolated() {
    return g_psx_memory_sr_ptr && (*g_psx_memory_sr_ptr & kSrIsolateCache) && !is_dma_or_host_store();
}

// An unaligned store outside I/O becomes byte stores.
template <int W> [[gnu::noinline]] void unaligned_store(uint32_t a, uint32_t v) {
    for (int i = 0; i < W; ++i) {
        const uint32_t ai = a + i;
        if (is_kseg2(ai)) ++g_kseg2_ignored_writes;
        else region_store<1>(ai, uint8_t(v >> (8 * i)));
    }
}

template <int W> void raw_store(uint32_t a, typename Word<W>::T v) {
    ++g_guest_store_count;
    if (g_psx_track_last_store) {
        if constexpr (W == 4) {
            g_guest_last_store_addr = a;
            g_guest_last_store_val = v;
        } else {
            g_guest_last_store_addr = 0xFFFFFFFF;
        }
    }
    if (store_is_isolated()) [[unlikely]] {
        if (g_ls_mode == 1) ls_shadow_record_unreplayable();
        isolated_store_side<W>(a, v);
        return;
    }
    if (is_kseg2(a)) [[unlikely]] {
        if (W == 4 && a == PSX_CACHE_CTRL_ADDR) cache_ctrl = v;
        else ++g_kseg2_ignored_writes;
        return;
    }
    if (W > 1 && (a & (W - 1)) != 0 && !in_io(phys(a))) [[unlikely]] {
        unaligned_store<W>(a, v);
        return;
    }
    region_store<W>(a, v);
}

// ---- 4. render-pass stores ------------------------------------------------------------------------

// Mod-arena stores are journaled and applied directly; everything else goes to the render pass's
// store routine, which applies what may change during a pass and names why it drops the rest.
template <int W> void render_pass_store(uint32_t a, uint32_t v) {
    if (!is_kseg2(a)) {
        const uint32_t p = phys(a);
        uint8_t* base = nullptr;
        uint32_t bit_base = 0;
        int64_t off = -1;
        if (in_gpu_dma_window(p)) {
            off = gpu_dma_inside(p, W);
            base = mod_gpu_dma_memory;
            bit_base = 256;
        } else if (in_mod_window(p)) {
            off = mod_memory_inside(p, W);
            base = mod_memory;
        }
        if (off >= 0) {
            if (!rp_mod_journal(base, bit_base, uint32_t(off), W)) return;
            for (int i = 0; i < W; ++i) base[off + i] = uint8_t(v >> (8 * i));
            return;
        }
        if (W > 1 && (a & (W - 1)) != 0 && !in_io(p)) {
            for (int i = 0; i < W; ++i) render_pass_store<1>(a + i, (v >> (8 * i)) & 0xFF);
            return;
        }
    }
    RenderPassStoreTarget ctx{ram, g_psx_ram_size, scratchpad, PSX_SCRATCHPAD_SIZE, 0, psx_io_write_for_width};
    if (store_is_isolated()) {
        isolated_store_side<W>(a, v);
        ctx.bypass = 1;
    }
    const int result = g_psx_gpu_hooks.render_pass_store_to(&ctx, a, v, W);
    if (result >= 0 && result <= 5) ++g_render_pass_dropped_writes[result];
}

// ---- 5. entry points ------------------------------------------------------------------------------

inline bool ls_active() { return g_ls_suppress_record == 0; }

template <int W> typename Word<W>::T bus_load(uint32_t a) {
    using T = typename Word<W>::T;
    count_access<W>(kOpLoad, a);
    if (g_ls_mode == 2 && ls_active()) return T(ls_read_hook(a, W, 0));
    if (g_ds_recording && g_dma_exec_depth == 0 && !psx_get_in_exception()) ds_note_read(a, W);
    if (g_ls_mode == 1 && ls_active() && g_dma_exec_depth == 0 && !s_ls_op_active) {
        s_ls_op_active = 1;
        T v = raw_load<W>(a);
        s_ls_op_active = 0;
        if (!psx_get_in_exception()) v = T(ls_read_hook(a, W, v));
        return v;
    }
    return raw_load<W>(a);
}

// bus_load of an I/O address: with lockstep and data-shard recording off, what it does comes down
// to the count and the device read (aligned or not, the region decode ends at the I/O ports).
template <int W> typename Word<W>::T bus_load_io(uint32_t a) {
    if ((g_ls_mode | g_ds_recording) != 0) return bus_load<W>(a);
    ++g_psx_memory_width_stats[kOpLoad][kClassIo][Word<W>::kStat];  // count_access of an I/O address
    return io_read<W>(phys(a));
}

// A store when any rare mode is on (overlay flush, render pass, lockstep, data-shard recording);
// each mode is tested again in its own order.
template <int W> [[gnu::noinline]] void bus_store_rare(uint32_t a, typename Word<W>::T v) {
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    if (g_psx_render_pass_active) {
        render_pass_store<W>(a, v);
        return;
    }
    if (g_ls_mode == 2 && ls_active()) {
        ls_write_hook(a, W, v);
        return;
    }
    if (g_ds_recording) {
        if (g_dma_exec_depth != 0) ds_note_dma_write(a, W);
        else if (!psx_get_in_exception()) ds_note_write(a, W);
    }
    if (g_ls_mode == 1 && ls_active() && g_dma_exec_depth == 0 && !s_ls_op_active) {
        if (!psx_get_in_exception()) ls_write_hook(a, W, v);
        s_ls_op_active = 1;
        raw_store<W>(a, v);
        s_ls_op_active = 0;
        return;
    }
    raw_store<W>(a, v);
}

// The flush hook, render pass, lockstep and data-shard recording are off in the common store: one
// test of all four, and the plain raw store.
template <int W> void bus_store(uint32_t a, typename Word<W>::T v) {
    count_access<W>(kOpStore, a);
    const bool rare = (g_overlay_flush_pending_cycles != nullptr) | (g_psx_render_pass_active != 0) |
                      (g_ls_mode != 0) | (g_ds_recording != 0);
    if (rare) [[unlikely]] bus_store_rare<W>(a, v);
    else raw_store<W>(a, v);
}

template <int W> void host_store(uint32_t a, typename Word<W>::T v) {
    ++g_host_store_depth;
    bus_store<W>(a, v);
    --g_host_store_depth;
}

}  // namespace

extern "C" {

uint32_t g_psx_ram_size = 0x200000;
uint32_t g_psx_ram_mask = 0x1FFFFF;
uint8_t* g_psx_ram = ram;
uint8_t* g_psx_scratchpad = scratchpad;
uint32_t cache_ctrl = 0;
uint32_t* g_psx_memory_sr_ptr = nullptr;
int32_t g_host_store_depth = 0;
int32_t memory_host_store_depth_save(void) { return g_host_store_depth; }
void memory_host_store_depth_restore(int32_t depth) { g_host_store_depth = depth; }

int g_psx_track_last_store = 0;
uint32_t g_guest_last_store_addr = 0xFFFFFFFF;
uint32_t g_guest_last_store_val = 0;
uint64_t g_guest_store_count = 0;

uint64_t g_kseg2_ignored_reads = 0;
uint64_t g_kseg2_ignored_writes = 0;
uint64_t g_psx_memory_width_stats[3][4][3] = {};

PsxD44Entry g_d44_ring[PSX_D44_RING_SIZE] = {};
uint64_t g_d44_seq = 0;
uint64_t g_render_pass_dropped_writes[6] = {};
uint64_t g_psx_direct_memory_stats[12] = {};

uint32_t psx_read_word(uint32_t address) { return bus_load<4>(address); }
uint16_t psx_read_half(uint32_t address) { return bus_load<2>(address); }
uint8_t psx_read_byte(uint32_t address) { return bus_load<1>(address); }
void psx_write_word(uint32_t address, uint32_t value) { bus_store<4>(address, value); }
void psx_write_half(uint32_t address, uint16_t value) { bus_store<2>(address, value); }
void psx_write_byte(uint32_t address, uint8_t value) { bus_store<1>(address, value); }

uint32_t psx_read_io_word(uint32_t address) { return bus_load_io<4>(address); }
uint16_t psx_read_io_half(uint32_t address) { return bus_load_io<2>(address); }
uint8_t psx_read_io_byte(uint32_t address) { return bus_load_io<1>(address); }

uint32_t psx_guest_read_word(uint32_t address) { return bus_load<4>(address); }
uint16_t psx_guest_read_half(uint32_t address) { return bus_load<2>(address); }
uint8_t psx_guest_read_byte(uint32_t address) { return bus_load<1>(address); }

void psx_host_write_word(uint32_t address, uint32_t value) { host_store<4>(address, value); }
void psx_host_write_half(uint32_t address, uint16_t value) { host_store<2>(address, value); }
void psx_host_write_byte(uint32_t address, uint8_t value) { host_store<1>(address, value); }

uint32_t psx_peek_word_untraced(uint32_t address) { return raw_load<4>(address); }

// ---- 6. side-effect-free reads, memory_init, direct memory view -----------------------------------

int psx_peek_word(uint32_t address, uint32_t* out) {
    if (is_kseg2(address) || (address & 3) != 0) return 0;
    const uint32_t p = phys(address);
    uint32_t v;
    if (is_ram_phys(p)) {
        const uint32_t off = p & g_psx_ram_mask;
        if (uint64_t(off) + 4 > g_psx_ram_size) return 0;
        v = load_le<uint32_t>(ram + off);
    } else if (p >= PSX_SCRATCHPAD_BASE && p <= PSX_SCRATCHPAD_BASE + PSX_SCRATCHPAD_SIZE - 4) {
        v = load_le<uint32_t>(scratchpad + (p - PSX_SCRATCHPAD_BASE));
    } else if (p >= PSX_BIOS_ROM_BASE && p <= PSX_BIOS_ROM_BASE + PSX_BIOS_ROM_SIZE - 4) {
        v = load_le<uint32_t>(bios_rom + (p - PSX_BIOS_ROM_BASE));
    } else {
        return 0;
    }
    if (out) *out = v;
    return 1;
}

void psx_memory_get_width_stats(uint64_t out[3][4][3]) {
    if (out) std::memcpy(out, g_psx_memory_width_stats, sizeof g_psx_memory_width_stats);
}

uint8_t* memory_get_ram_ptr(void) { return ram; }
uint8_t* memory_get_scratchpad_ptr(void) { return scratchpad; }
const uint8_t* memory_get_bios_ptr(void) { return bios_rom; }
uint32_t memory_get_bios_checksum(void) { return s_bios_checksum; }

void psx_cpu_attach_bus(CPUState* ctx) {
    ctx->read_word = psx_read_word;
    ctx->write_word = psx_write_word;
    ctx->read_half = psx_read_half;
    ctx->write_half = psx_write_half;
    ctx->read_byte = psx_read_byte;
    ctx->write_byte = psx_write_byte;
}

void memory_set_sr_ptr(void* sr) { g_psx_memory_sr_ptr = static_cast<uint32_t*>(sr); }
uint32_t memory_get_sr(void) { return g_psx_memory_sr_ptr ? *g_psx_memory_sr_ptr : 0; }

void memory_init(const char* bios_path) {
    psx_ram_apply_size_request();
    std::memset(ram, 0, sizeof ram);
    std::memset(scratchpad, 0, sizeof scratchpad);
    memory_io_reset();
    dirty_ram_reset_for_boot();
    psx_kernel_bless_reset_for_boot();

    std::FILE* f = std::fopen(bios_path, "rb");
    if (!f) {
        std::fprintf(stderr, "FATAL: cannot open BIOS file: %s\n", bios_path);
        std::exit(1);
    }
    const size_t got = std::fread(bios_rom, 1, sizeof bios_rom, f);
    std::fclose(f);
    if (got < sizeof bios_rom) {
        std::fprintf(stderr, "FATAL: BIOS file %s is %zu bytes (expected %d)\n", bios_path, got,
                     int(PSX_BIOS_ROM_SIZE));
        std::exit(1);
    }
    uint32_t sum = 0;
    for (uint32_t off = 0; off < PSX_BIOS_ROM_SIZE; off += 4) sum += rom_word(off);
    s_bios_checksum = sum;
}

const PsxDirectMemoryView* psx_direct_memory_host_view(void) {
    static const PsxDirectMemoryView view = {
        sizeof(PsxDirectMemoryView),
        1,
        0,
        &g_psx_ram,
        &g_psx_scratchpad,
        &g_psx_ram_mask,
        &g_psx_text_write_lo,
        &g_psx_text_write_hi,
        &g_psx_memory_sr_ptr,
        &g_parity_trace_armed,
        &g_card_data_write_armed,
        &g_host_store_depth,
        &g_dma_exec_depth,
        &g_psx_render_pass_active,
        &g_ls_mode,
        &g_ls_replay_active,
        &g_ds_recording,
        &g_ram_read_watch_active,
        &g_guest_store_count,
        &g_psx_track_last_store,
        &g_guest_last_store_addr,
        &g_guest_last_store_val,
        g_psx_direct_memory_stats,
        g_psx_overlay_watch_bitmap,
        g_dirty_ram_exec_page_bitmap,
        &g_overlay_flush_pending_cycles,
        &g_psx_memory_width_stats[0][0][0],
        // The debug library registered its hook before main; the view is made at the first ask.
        g_debug_services.trace_write_check,
        &g_psx_ram_size,
        &g_debug_write_watch_active,
        psx_read_word,
        psx_read_half,
        psx_read_byte,
        psx_write_word,
        psx_write_half,
        psx_write_byte,
        &psx_cycle_count,
        &psx_next_service_cycle,
        &psx_in_device_service,
        &g_psx_cyc_batch,
        &g_psx_cyc_batch_limit,
        &g_psx_cyc_local_acc,
        &g_psx_cyc_bb_defer,
        &g_psx_gcs_recip_q16,
        &g_event_step_conservative,
        psx_load_delay_enabled,
        &g_psx_icache_active,
        g_psx_icache_tv,
        &g_psx_icache_generation,
        &g_psx_guest_time_frozen,
        &g_psx_savestate_pending,
        &g_psx_netplay_session_active,
        &g_idle_skip_enabled,
        &i_stat,
        &i_mask,
        &g_psx_irq_quick.in_exception,
        &g_psx_irq_quick.deferred_pending,
        &g_psx_irq_quick.rfe_pending,
        &g_psx_irq_quick.fast_maintenance,
        &g_psx_irq_quick.last_check_pc,
        &g_psx_irq_quick.last_check_cycle,
        &g_psx_irq_quick.path_entries,
        &g_psx_irq_quick.fast_nothing,
        &g_pgxp_active,
        &g_gte_command_pc,
        &g_psx_mod_immediate_live,
        psx_load_access_cost,
        &psx_status_reads_deferred,
        psx_read_io_word,
        psx_read_io_half,
        &g_psx_gpu_hooks.psx_ws_backdrop_site_apply,
    };
    return &view;
}

void psx_direct_memory_get_stats(uint64_t out[12]) {
    if (out) std::memcpy(out, g_psx_direct_memory_stats, sizeof g_psx_direct_memory_stats);
}

}  // extern "C"
