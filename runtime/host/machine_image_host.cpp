// machine_image_host.cpp — the real machine behind the machine-state image (see
// machine_image_host.h). Each provider is the owning module's own section function where it has one;
// the plain memories and small words are copied here. The save-state and rewind calls go to the
// execution core, netplay, the mod runtime, the CD-ROM drive, the GPU's display, the memory cards,
// texture replacement and the front end.
#include "runtime/host/machine_image_host.h"

#include <SDL.h>

#include <cstring>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/memory.h"
#include "runtime/core/memory_io.h"
#include "runtime/core/mod_arenas.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/core/psx_ram_geometry.h"
#include "runtime/core/scheduler.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/gte.h"
#include "runtime/devices/gte_precision.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/spu.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/gpu_snapshot.h"
#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/gpu/textures/hd_textures.h"
#include "runtime/host/frame_present.h"
#include "runtime/host/local_mouse.h"
#include "runtime/host/mod_pad_sources.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_hooks.h"
#include "runtime/mods/mod_snapshot.h"
#include "runtime/netplay/netplay_barrier.h"
#include "runtime/netplay/netplay_digest.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/netplay/netplay_session.h"
#include "runtime/state/machine_image.h"
#include "runtime/state/section_cursor.h"
#include "runtime/ui/osd.h"
#include "runtime/ui/savestate_menu_image.h"
#include "runtime/ui/savestate_notices.h"
#include "runtime/host/replay_host.h"
#include "runtime/host/resolution.h"

namespace {

constexpr uint32_t kScratchpadBytes = 1024;

// ---- Memories -----------------------------------------------------------------------------------
// A memory copied as it is: fails without the memory or with another size.
template <uint8_t* (*Ptr)(), uint32_t (*Bytes)()> struct Memory {
    static uint32_t write(uint8_t* out, uint32_t capacity) {
        const uint8_t* m = Ptr();
        const uint32_t n = Bytes();
        if (!m || !out || n == 0 || capacity < n) return 0;
        std::memcpy(out, m, n);
        return n;
    }
    static int validate(const uint8_t* data, uint32_t size) { return data && size == Bytes() && Ptr() ? 1 : 0; }
    static int read(const uint8_t* data, uint32_t size) {
        uint8_t* m = Ptr();
        if (!m || !data || size != Bytes()) return 0;
        std::memcpy(m, data, size);
        return 1;
    }
};

uint32_t scratchpad_bytes() { return kScratchpadBytes; }
using Ram = Memory<memory_get_ram_ptr, memory_get_ram_bytes>;
using Scratchpad = Memory<memory_get_scratchpad_ptr, scratchpad_bytes>;
using SpuRam = Memory<spu_get_ram_ptr, spu_get_ram_bytes>;

// Host writes over the guarded kernel area drop the kernel-block approvals, and over code the
// interpreter's copies of it.
int ram_read(const uint8_t* data, uint32_t size) {
    if (!Ram::read(data, size)) return 0;
    psx_kernel_bless_note_range(0, size);
    dirty_ram_exec_pages_changed(0, size);
    return 1;
}

// ---- Small words --------------------------------------------------------------------------------
uint32_t cycles_bytes() { return 8; }
uint32_t cycles_write(uint8_t* out, uint32_t capacity) {
    SectionCursor c = SectionCursor::writer(out, capacity);
    c.put_u64(psx_cycle_count);
    return c.ok() ? 8 : 0;
}
int cycles_read(const uint8_t* data, uint32_t size) {
    if (!data || size != 8) return 0;
    psx_cycle_count = SectionCursor::reader(data, 8).get_u64();
    g_psx_gcs_frac = 0;
    return 1;
}

uint32_t bitmap_bytes() { return 4 * dirty_ram_get_bitmap_word_count(); }
uint32_t bitmap_write(uint8_t* out, uint32_t capacity) {
    const uint32_t n = dirty_ram_get_bitmap_word_count();
    SectionCursor c = SectionCursor::writer(out, capacity);
    for (uint32_t i = 0; i < n; ++i) c.put_u32(dirty_ram_get_bitmap_word(i));
    return c.ok() ? 4 * n : 0;
}
int bitmap_validate(const uint8_t* data, uint32_t size) {
    return data && size % 4 == 0 && size <= bitmap_bytes() ? 1 : 0;
}
int bitmap_read(const uint8_t* data, uint32_t size) {
    if (!bitmap_validate(data, size)) return 0;
    uint32_t words[64];
    const uint32_t n = size / 4;
    if (n > 64) return 0;
    SectionCursor c = SectionCursor::reader(data, size);
    for (uint32_t i = 0; i < n; ++i) words[i] = c.get_u32();
    dirty_ram_set_bitmap_words(words, n);
    return 1;
}

uint32_t game_started_bytes() { return 4; }
uint32_t game_started_write(uint8_t* out, uint32_t capacity) {
    SectionCursor c = SectionCursor::writer(out, capacity);
    c.put_u32(fntrace_is_game_started() ? 1 : 0);
    return c.ok() ? 4 : 0;
}
int game_started_read(const uint8_t* data, uint32_t size) {
    if (!data || size != 4) return 0;
    fntrace_restore_game_started(data[0]);
    return 1;
}

// Stored only while a scale other than 1 is configured.
uint32_t cycle_scale_bytes() { return psx_guest_cycle_scale_config() != 1 ? 12 : 0; }
uint32_t cycle_scale_write(uint8_t* out, uint32_t capacity) {
    PsxGuestCycleScaleSnapshot s{};
    psx_guest_cycle_scale_snapshot(&s);
    SectionCursor c = SectionCursor::writer(out, capacity);
    c.put_u32(s.frac);
    c.put_u32(s.mod_gate);
    c.put_u32(s.ram_gate);
    return c.ok() ? 12 : 0;
}
int cycle_scale_read(const uint8_t* data, uint32_t size) {
    if (!data || size != 12) return 0;
    SectionCursor c = SectionCursor::reader(data, size);
    PsxGuestCycleScaleSnapshot s{};
    s.frac = c.get_u32();
    s.mod_gate = c.get_u32();
    s.ram_gate = c.get_u32();
    psx_guest_cycle_scale_restore(&s);
    return 1;
}

const MachineImageSection kSections[] = {
    {2, memory_get_ram_bytes, Ram::write, Ram::validate, ram_read},
    {3, scratchpad_bytes, Scratchpad::write, Scratchpad::validate, Scratchpad::read},
    {6, cycles_bytes, cycles_write, nullptr, cycles_read},
    {7, gpu_snapshot_bytes, gpu_snapshot_write, gpu_snapshot_validate, gpu_snapshot_read},
    {9, spu_snapshot_bytes, spu_snapshot_write, spu_snapshot_validate, spu_snapshot_read},
    {10, spu_get_ram_bytes, SpuRam::write, SpuRam::validate, SpuRam::read},
    {11, cdrom_snapshot_bytes, cdrom_snapshot_write, cdrom_snapshot_validate, cdrom_snapshot_read},
    {12, dma_snapshot_bytes, dma_snapshot_write, dma_snapshot_validate, dma_snapshot_read},
    {13, sio_snapshot_bytes, sio_snapshot_write, sio_snapshot_validate, sio_snapshot_read},
    {14, bitmap_bytes, bitmap_write, bitmap_validate, bitmap_read},
    {15, mdec_snapshot_bytes, mdec_snapshot_write, mdec_snapshot_validate, mdec_snapshot_read},
    {16, psx_icache_snapshot_bytes, psx_icache_snapshot_write, nullptr, psx_icache_snapshot_read},
    {17, psx_mod_memory_snapshot_bytes, psx_mod_memory_snapshot_write, psx_mod_memory_snapshot_validate,
     psx_mod_memory_snapshot_read},
    {18, game_started_bytes, game_started_write, nullptr, game_started_read},
    {19, cycle_scale_bytes, cycle_scale_write, nullptr, cycle_scale_read},
    {21, spu_cd_snapshot_bytes, spu_cd_snapshot_write, spu_cd_snapshot_validate, spu_cd_snapshot_read},
};

// ---- Machine calls ------------------------------------------------------------------------------
void service_devices() {
    psx_devices_service_to_now();
    spu_catch_up();
}
uint64_t cycle_count() { return psx_cycle_count; }
void resync(CPUState* cpu) {
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    cdrom_accelerate_after_savestate();
}

void irq_get(MachineImageIrq* out) { *out = {i_stat, i_mask, interrupts_get_cycles_since_vblank()}; }
void irq_set(const MachineImageIrq* in) {
    i_stat = in->stat;
    i_mask = in->mask;
    interrupts_set_cycles_since_vblank(in->cycles_since_vblank);
}
void timers_get(MachineImageTimers* t) { timers_get_snapshot(t->counts, t->modes, t->targets, t->values, t->remainders); }
void timers_set(const MachineImageTimers* t) {
    timers_set_snapshot(t->counts, t->modes, t->targets, t->values, t->remainders);
}

void load_delay_get(MachineImageLoadDelay* out) {
    DirtyRamLdDelaySnapshot d{};
    dirty_ram_ld_delay_save(&d);
    *out = {d.rt, d.val, d.age, d.armed, d.old, d.next, d.seq};
}
void load_delay_set(const MachineImageLoadDelay* in) {
    const DirtyRamLdDelaySnapshot d{in->target, in->value, in->age, in->armed, in->old_value, in->next_pc, in->sequence};
    dirty_ram_ld_delay_restore_from_state(&d);
}
void cpu_timing_loaded() { g_boot_state_cpu_timing_restored = 1; }

void vram_read(uint16_t* pixels) { gr_vram_transfer_out(0, 0, 1024, 512, pixels); }
void vram_write(const uint16_t* pixels) { gr_vram_transfer_in(0, 0, 1024, 512, pixels); }
// The CPU VRAM, current: what a hardware renderer draws reaches it only through a read-back, and
// the capture copies its dirty rows straight from here.
const uint16_t* vram_direct() {
    gr_sync_cpu_vram();
    return gpu_get_vram();
}

void memory_control(const uint32_t words[18]) {
    PsxMemoryControl m{};
    std::memcpy(m.mem_ctrl, words, sizeof m.mem_ctrl);
    m.ram_size = words[16];
    m.cache_ctrl = words[17];
    memory_control_set(&m);
}
void irq_timing(const MachineImageIrqTiming* in) {
    PsxInterruptResumeTiming t{};
    t.cooldown_until = in->cooldown_until;
    t.last_sio_seq = in->last_sio_seq;
    t.last_sio_progress_cycle = in->last_sio_progress_cycle;
    t.deferred_switch_from = in->deferred_switch_from;
    t.deferred_switch_to = in->deferred_switch_to;
    t.deferred_switch_pending = in->deferred_switch_pending;
    interrupts_resume_timing_set(&t);
}

// ---- Save states and rewind -----------------------------------------------------------------------
int guest_time_frozen() { return g_psx_guest_time_frozen; }
[[noreturn]] void resume_at(uint32_t pc) { psx_scheduler_resume_at(pc); }

void load_trace_digests(CPUState* cpu, uint32_t out[11]) {
    NetplayCoreDigestParts p{};
    netplay_core_digest_parts(cpu, &p);
    const uint32_t d[11] = {p.core,
                            p.cpu,
                            p.clk,
                            p.tim,
                            p.ram,
                            p.dirty,
                            netplay_av_digest(),
                            netplay_cdrom_digest(),
                            netplay_spu_digest(),
                            netplay_mdec_digest(),
                            netplay_aux_digest()};
    std::memcpy(out, d, sizeof d);
}

// The front end's notices with the frame loop's part: a restore ends a replay recording (its frames
// would no longer follow from its start), the local mouse starts over
// and the next frame is presented; after a completed load the button that asked for it stays away
// from the game for 90 to 700 ms.
void frontend_loaded() {
    replay_host_note_state_restored();
    psx_local_mouse_reset();
    s_force_present_after_load = true;
    dynres_request_hold(2.0);  // the frames around a load say nothing about the load of a level
    psx_frontend_on_savestate_loaded();
    psx_netplay_on_state_loaded();
    debug_server_note_savestate_loaded();  // a debug input route waiting for a load starts
}
void frontend_notify(int kind, int slot, int ok) {
    if (kind == 1 && ok) {
        psx_local_mouse_reset();
        savestate_input_guard_arm();
    }
    psx_frontend_on_savestate_notify(kind, slot, ok);
}

// The picture the last display_info call described, for display_pixel.
GpuDisplayInfo s_display{};
void display_info(MachineImageDisplay* out) {
    gpu_get_display_info(&s_display);
    *out = {uint32_t(s_display.width > 0 ? s_display.width : 0), uint32_t(s_display.height > 0 ? s_display.height : 0),
            s_display.disabled};
}
uint32_t display_pixel(uint32_t x, uint32_t y) { return gpu_display_pixel_argb(&s_display, int(x), int(y)); }

constexpr MachineImageSaveStateCalls kSaveStateCalls = {
    nullptr,  // the host's monotonic clock
    psx_irq_resume_context_snapshot_site,
    psx_irq_resume_context_snapshot_pc,
    psx_irq_resume_context_snapshot_safe_at,
    psx_compiled_irq_resume_pc,
    psx_last_irq_check_pc,
    psx_netplay_rb_sticky_bb_pc,
    psx_is_dispatchable,
    psx_mod_function_entry_active,
    psx_snapshot_host_call_depth,
    func_override_active,
    guest_time_frozen,
    psx_hle_scheduler_enabled,
    resume_at,
    psx_netplay_active,
    psx_netplay_is_host,
    psx_mod_netplay_savestates_supported,
    psx_netplay_sim_tick,
    load_trace_digests,
    cdrom_disc_restore_begin,
    cdrom_disc_restore_end,
    display_info,
    display_pixel,
    gpu_display_is_depth24,
    mdec_recently_active,
    memcard_export_raw,
    memcard_replay_supported,
    gpu_hd_textures_residency_save,
    gpu_hd_textures_residency_load,
    psx_frontend_on_savestate_refused,
    frontend_notify,
    frontend_loaded,
    psx_savestate_menu_note_slots_changed,
    host_osd_push,
};

const MachineImageHost kHost = {
    kSections,
    sizeof kSections / sizeof kSections[0],
    psx_cycles_flush_batch,
    service_devices,
    cycle_count,
    resync,
    irq_get,
    irq_set,
    timers_get,
    timers_set,
    load_delay_get,
    load_delay_set,
    gte_canonicalize_cpu_state,
    cpu_timing_loaded,
    vram_read,
    vram_write,
    vram_direct,
    gpu_vram_dirty_tracking,
    gpu_vram_dirty_row_count,
    gpu_vram_dirty_mask,
    gpu_vram_dirty_clear,
    gpu_vram_dirty_verify_enabled,
    psx_ram_8mb_active,
    psx_mod_memory_layout_cookie,
    psx_mod_snapshot_ready,
    psx_mod_snapshot_layout_cookie,
    psx_mod_snapshot_layout_cookie_matches,
    psx_mod_snapshot_capture,
    psx_mod_snapshot_validate,
    psx_mod_snapshot_read,
    psx_mod_snapshot_notify_loaded,
    psx_scheduler_set_return_tcb,
    memory_control,
    irq_timing,
    overlay_watch_invalidate_after_ram_restore,
    kSaveStateCalls,
    gte_precision_checkpoint_begin,
    gte_precision_checkpoint_rollback,
};

}  // namespace

extern "C" void machine_image_host_install(void) { machine_image_set_host(&kHost); }
