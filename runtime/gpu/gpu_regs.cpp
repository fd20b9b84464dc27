// gpu_regs.cpp — the GPU state, its reset, GP1 display control, GPUSTAT and GPUREAD (see gpu.h).
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/core/debug_services.h"
#include "runtime/core/device_slots.h"
#include "runtime/core/event_ring.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_video_timing.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_timeline.h"
#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "runtime/gpu/widescreen/ws_backdrop.h"

GpuState g_gpu{};
GpuCounters g_gpu_counters{};
GpuSplitState g_gpu_split{{}, {}, 0, 0, 255, 255};  // no split seen before the first reset
alignas(64) uint16_t vram[kVramWidth * kVramHeight];

namespace {

// PSX_POLLHACK_VBLANK, read at the first poll that could fire it.
int s_pollhack = -1;

bool pollhack_enabled() {
    if (s_pollhack < 0) s_pollhack = vessik_env_record().gpu.pollhack_vblank.on;
    return s_pollhack == 1;
}

void clear_d24_rows() { std::memset(g_gpu.s_d24_rows, 0, sizeof g_gpu.s_d24_rows); }

// A newly displayed framebuffer x joins the widescreen engine's recent bases (oldest dropped at four).
void note_framebuffer_base(int32_t x) {
    for (int i = 0; i < ws_fb_n; ++i)
        if (ws_fb_base[i] == x) return;
    if (ws_fb_n == 4) {
        std::memmove(ws_fb_base, ws_fb_base + 1, 3 * sizeof ws_fb_base[0]);
        ws_fb_n = 3;
    }
    ws_fb_base[ws_fb_n++] = x;
}

void gp1_display_enable(uint32_t word) {
    const int32_t off = int32_t(word & 1);
    if (ws_clear_reveal_enabled() && off && !g_gpu.display_disabled && ws_mode == 2 && ws_fb_n > 0)
        for (int i = 0; i < ws_fb_n; ++i) gr_wide_clear_margins(ws_fb_base[i], 0, 512, 0, 3);
    g_gpu.display_disabled = off;
}

void gp1_vertical_range(uint32_t word) {
    const int32_t y1 = int32_t(word & 0x3FF), y2 = int32_t((word >> 10) & 0x3FF);
    GpuState& g = g_gpu;
    if (y1 < y2) {
        const int32_t h = y2 - y1;
        if (g.display_depth && g.s_d24_prev_disp_h && h != g.s_d24_prev_disp_h) {
            g.s_d24_upload_x1 = 0;
            g.s_d24_present_hold = 3;
        }
        g.s_d24_prev_disp_h = h;
    } else if (g.display_depth && g.s_d24_prev_disp_h) {
        g.s_d24_upload_x1 = 0;
        g.s_d24_present_hold = 3;
    }
    g.v_display_y1 = y1;
    g.v_display_y2 = y2;
}

void gp1_display_mode(uint32_t word) {
    GpuState& g = g_gpu;
    g.hres1 = int32_t(word & 3);
    g.vres = int32_t((word >> 2) & 1);
    g.video_mode = int32_t((word >> 3) & 1);
    psx_video_timing_set_pal(g.video_mode);
    const int32_t depth = int32_t((word >> 4) & 1);
    if (depth != g.display_depth) {
        g.s_d24_upload_x1 = 0;
        clear_d24_rows();
        g.s_d24_streaming = 0;
    }
    g.display_depth = depth;
    g.vertical_interlace = int32_t((word >> 5) & 1);
    if (!g.vertical_interlace) g.interlace_field = 0;
    g.hres2 = int32_t((word >> 6) & 1);
    g.reverse_flag = int32_t((word >> 7) & 1);
    gr_display_mode_changed();
}

// GP1 10h: the answer goes to GPUREAD's latch; "kept" bits come from the last word GPUREAD gave.
void gp1_get_info(uint32_t sub) {
    GpuState& g = g_gpu;
    const uint32_t last = g.gpuread_data_last;
    uint32_t v;
    switch (sub) {
    case 2: v = (last & 0xFFF00000u) | (uint32_t(g.texture_window_value) & 0xFFFFF); break;
    case 3: v = (last & 0xFFF00000u) | (uint32_t(g.draw_area_top) << 10) | uint32_t(g.draw_area_left); break;
    case 4: v = (last & 0xFFF00000u) | (uint32_t(g.draw_area_bottom) << 10) | uint32_t(g.draw_area_right); break;
    case 5:
        v = (last & 0xFFC00000u) | (uint32_t(g.draw_offset_x) & 0x7FF) | ((uint32_t(g.draw_offset_y) << 11) & 0x3FF800);
        break;
    case 7: v = 2; break;
    case 8: v = 0; break;
    default: return;
    }
    g.gpuread_latch = g.gpuread_data_last = v;
}

// GPUSTAT without its line bit, and what the line bit needs: everything but the beam position.
struct StatusParts {
    uint32_t bits;
    bool blanking_reads_0;  // 480-line interlaced mode
    uint64_t lines, blank;  // a frame's lines and the blanking lines among them
};

StatusParts build_status(const GpuState& g) {
    StatusParts p{};
    uint32_t s = uint32_t(g.texpage_x & 0xF);
    s |= uint32_t(g.texpage_y & 1) << 4;
    s |= uint32_t(g.semi_transparency & 3) << 5;
    s |= uint32_t(g.texpage_colors & 3) << 7;
    s |= uint32_t(g.dither_enabled & 1) << 9;
    s |= uint32_t(g.draw_to_display & 1) << 10;
    s |= uint32_t(g.set_mask_bit & 1) << 11;
    s |= uint32_t(g.check_mask_bit & 1) << 12;
    s |= uint32_t(g.interlace_field & 1) << 13;
    s |= uint32_t(g.reverse_flag & 1) << 14;
    s |= uint32_t(g.texture_disable & 1) << 15;
    s |= uint32_t(g.hres2 & 1) << 16;
    s |= uint32_t(g.hres1 & 3) << 17;
    s |= uint32_t(g.vres & 1) << 19;
    s |= uint32_t(g.video_mode & 1) << 20;
    s |= uint32_t(g.display_depth & 1) << 21;
    s |= uint32_t(g.vertical_interlace & 1) << 22;
    s |= uint32_t(g.display_disabled & 1) << 23;
    s |= uint32_t(g.irq1_flag & 1) << 24;
    s |= uint32_t(g.dma_direction != 0) << 25 | 1u << 26;
    s |= uint32_t(g.vram_read_active & 1) << 27 | 1u << 28;
    s |= uint32_t(g.dma_direction & 3) << 29;
    p.bits = s | uint32_t(g.lcf & 1) << 31;
    p.blanking_reads_0 = g.vres && g.vertical_interlace;
    if (p.blanking_reads_0) {
        const int64_t lines = g.video_mode ? 314 : 263;
        const int64_t y1 = g.v_display_y1 < lines ? g.v_display_y1 : lines;
        const int64_t y2 = g.v_display_y2 < lines ? g.v_display_y2 : lines;
        p.lines = uint64_t(lines);
        p.blank = uint64_t(y1 < y2 ? lines - (y2 - y1) : lines);
    }
    return p;
}

// The fields the status word is built from lie in two runs of the state and the read cursor. A
// read that finds them as the last build saw them takes its parts again: comparing the runs costs
// less than building from 22 fields, and no writer has to announce a change.
constexpr size_t kDrawRunAt = offsetof(GpuState, texpage_x);
constexpr size_t kDrawRunBytes = offsetof(GpuState, check_mask_bit) + sizeof(int32_t) - kDrawRunAt;
constexpr size_t kDisplayRunAt = offsetof(GpuState, display_disabled);
constexpr size_t kDisplayRunBytes = offsetof(GpuState, irq1_flag) + sizeof(int32_t) - kDisplayRunAt;
static_assert(kDrawRunBytes == 16 * sizeof(int32_t) && kDisplayRunBytes == 18 * sizeof(int32_t),
              "the status word's fields moved: the runs must cover them all");
struct StatusMemo {
    uint8_t draw[kDrawRunBytes], display[kDisplayRunBytes];
    int32_t vram_read_active;
    StatusParts parts;
    bool valid, on = true;
};
StatusMemo s_status_memo;

// A read that finds the fields changed builds the parts anew, out of line: the reads that find
// them as they were (nearly all) then save no registers for it.
[[gnu::noinline, gnu::cold]] const StatusParts& rebuild_status_parts() {
    StatusMemo& m = s_status_memo;
    const GpuState& g = g_gpu;
    const auto* raw = reinterpret_cast<const uint8_t*>(&g);
    m.parts = build_status(g);
    std::memcpy(m.draw, raw + kDrawRunAt, kDrawRunBytes);
    std::memcpy(m.display, raw + kDisplayRunAt, kDisplayRunBytes);
    m.vram_read_active = g.vram_read_active;
    m.valid = m.on;
    return m.parts;
}

[[gnu::always_inline]] inline const StatusParts& status_parts() {
    const StatusMemo& m = s_status_memo;
    const GpuState& g = g_gpu;
    const auto* raw = reinterpret_cast<const uint8_t*>(&g);
    // Compares of at most 64 bytes are made in place.
    if (m.valid && m.vram_read_active == g.vram_read_active &&
        std::memcmp(m.display, raw + kDisplayRunAt, 64) == 0 &&
        std::memcmp(m.display + 64, raw + kDisplayRunAt + 64, kDisplayRunBytes - 64) == 0 &&
        std::memcmp(m.draw, raw + kDrawRunAt, kDrawRunBytes) == 0) [[likely]]
        return m.parts;
    return rebuild_status_parts();
}

// GPUSTAT bit 31 in 480-line interlaced mode reads 0 while the beam is in vertical blanking.
// The word `ahead` cycles after the interrupt controller's VBlank count (no VBlank between).
uint32_t status_word(const StatusParts& p, uint32_t ahead) {
    if (!p.blanking_reads_0) return p.bits;
    const uint64_t c = uint64_t(interrupts_get_cycles_since_vblank()) + ahead;
    return c * p.lines >= uint64_t(g_psx_vblank_cycles) * p.blank ? p.bits : p.bits & 0x7FFFFFFFu;
}

uint16_t next_read_pixel() {
    GpuState& g = g_gpu;
    const uint16_t px = gr_vram_read((g.vram_read_x + g.vram_read_col) & 0x3FF, (g.vram_read_y + g.vram_read_row) & 0x1FF);
    if (++g.vram_read_col >= g.vram_read_w) {
        if (g.vram_read_row + 1 >= g.vram_read_h) {
            g.vram_read_active = 0;  // cursor stays: a second pixel comes from just right of the rectangle
        } else {
            ++g.vram_read_row;
            g.vram_read_col = 0;
        }
    }
    return px;
}

}  // namespace

extern "C" {

void gpu_init(void) {
    ws_set_shutter_q16(0x10000);
    ws_set_fixed_frame(0);
    ws_forget_wide_present();
    gpu_reset_state(1);
    g_gpu.video_mode = g_gpu.s_power_on_video_mode;
    psx_video_timing_set_pal(g_gpu.video_mode);
}

void gpu_set_power_on_video_mode(int pal) {
    g_gpu.s_power_on_video_mode = pal ? 1 : 0;
    g_gpu.video_mode = g_gpu.s_power_on_video_mode;
    psx_video_timing_set_pal(g_gpu.video_mode);
}

void gpu_reset_state(int clear_vram) {
    GpuState& g = g_gpu;
    ws_attach_gpu();
    ws_gpu_reset_scene_tracking(uint32_t(s_frame_count - 1000));
    ws_backdrop_reset();
    if (clear_vram) {
        std::memset(vram, 0, sizeof vram);
        gpu_vram_dirty_mark_all();
    }
    gr_init(vram);

    g.gp0_state = kGp0Idle;
    g.gp0_words_collected = g.gp0_words_needed = 0;
    g.gp0_next_source_addr = g.gp0_cmd_source_addr = kNoSourceAddress;
    std::memset(g.gp0_cmd_buf, 0, sizeof g.gp0_cmd_buf);
    ws_gpu_invalidate_tags();

    g.polyline_color = g.polyline_prev_c = 0;
    g.polyline_prev_x = g.polyline_prev_y = g.polyline_semi_trans = g.polyline_has_prev = 0;
    g.vram_write_x = g.vram_write_y = g.vram_write_w = g.vram_write_h = g.vram_write_col = g.vram_write_row = 0;
    g.vram_write_remaining = 0;
    g.vram_read_active = 0;
    g.vram_read_x = g.vram_read_y = g.vram_read_w = g.vram_read_h = g.vram_read_col = g.vram_read_row = 0;
    g.texpage_x = g.texpage_y = g.semi_transparency = g.texpage_colors = 0;
    g.dither_enabled = 0;
    gr_set_dither(0);

    g_gpu_split = GpuSplitState{};
    g_gpu_split.left_age = g_gpu_split.right_age = 255;
    g.draw_to_display = g.set_mask_bit = g.check_mask_bit = 0;
    g.interlace_field = g.reverse_flag = g.texture_disable = 0;
    g.draw_area_left = g.draw_area_top = g.draw_area_right = g.draw_area_bottom = 0;
    g.draw_offset_x = g.draw_offset_y = 0;
    g.texture_window_value = 0;
    g.hres1 = g.hres2 = g.vres = g.video_mode = 0;
    psx_video_timing_set_pal(0);

    ws_gpu_reset_scene_hold();
    g.display_depth = g.vertical_interlace = 0;
    g.display_disabled = 1;
    g.irq1_flag = 0;
    g.dma_direction = 0;
    g.lcf = 0;
    g.display_area_x = g.display_area_y = 0;
    g.h_display_x1 = 0x200;
    g.h_display_x2 = 0xC00;
    g.v_display_y1 = 0x10;
    g.v_display_y2 = 0x100;
    g.gpuread_latch = g.gpuread_data_last = 0;
    g.gpustat_poll_count = 0;

    g.s_d24_upload_x1 = g.s_d24_present_hold = g.s_d24_present_skip = g.s_d24_prev_disp_h = 0;
    clear_d24_rows();
    g.s_d24_streaming = 0;
    gr_display_mode_changed();
}

void gpu_write_gp1(uint32_t word) {
    const uint32_t cmd = (word >> 24) & 0x3F;
    GpuState& g = g_gpu;
    switch (cmd) {
    case 0x00: gpu_reset_state(0); break;
    case 0x01:
        if (g.gp0_state == kGp0VramWrite) gr_vram_upload_set_open(0);
        g.gp0_state = kGp0Idle;
        g.gp0_words_collected = g.gp0_words_needed = 0;
        g.vram_write_remaining = 0;
        break;
    case 0x02: g.irq1_flag = 0; break;
    case 0x03: gp1_display_enable(word); break;
    case 0x04: g.dma_direction = int32_t(word & 3); break;
    case 0x05:
        g.display_area_x = int32_t(word & 0x3FF);
        g.display_area_y = int32_t((word >> 10) & 0x1FF);
        note_framebuffer_base(g.display_area_x);
        gpu_timeline_note(2, uint32_t(g.display_area_x), uint32_t(g.display_area_y));
        break;
    case 0x06:
        g.h_display_x1 = int32_t(word & 0xFFF);
        g.h_display_x2 = int32_t((word >> 12) & 0xFFF);
        break;
    case 0x07: gp1_vertical_range(word); break;
    case 0x08: gp1_display_mode(word); break;
    case 0x09:  // texture disable allowed (bit 0): GP0 E1h's bit 11 is taken from now on
        g.texture_disable = (g.texture_disable & 1) | ((word & 1) ? kGpuTextureDisableAllowed : 0);
        break;
    default:
        if (cmd >= 0x10 && cmd <= 0x1F) gp1_get_info(word & 0xF);
        break;  // 0Ah-0Fh and 20h-3Fh: the console's GPU ignores them
    }
}

uint32_t gpu_read_gpustat(void) { return gpu_read_gpustat_ahead(0); }

int gpu_status_read_keeps_horizon(void) {
    g_psx_gpu_status_keeps_horizon = pollhack_enabled() ? 0 : 1;
    return g_psx_gpu_status_keeps_horizon;
}

}  // extern "C"

namespace {

// Every 1000th poll: the VBlank stand-in when its switch is on. Out of line, as the rebuild.
[[gnu::noinline, gnu::cold]] void thousandth_poll() {
    GpuState& g = g_gpu;
    g.gpustat_poll_count = 0;
    if (pollhack_enabled()) {
        ++g_gpu_counters.pollhack_fires;
        g.lcf ^= 1;
        psx_irq_raise(0, 0);
        event_ring_record_aux(10, 16, 0xFFFFFFFFu);
    }
}

}  // namespace

extern "C" {

uint32_t gpu_read_gpustat_ahead(uint32_t cycles) {
    if (++g_gpu.gpustat_poll_count > 999) [[unlikely]]
        thousandth_poll();
    return status_word(status_parts(), cycles);
}

void gpu_status_memo_set(int on) {
    s_status_memo.on = on != 0;
    s_status_memo.valid = false;
}

uint32_t gpu_read_gpuread(void) {
    GpuState& g = g_gpu;
    if (!g.vram_read_active) return g.gpuread_latch;
    const uint32_t lo = next_read_pixel();
    const uint32_t hi = next_read_pixel();
    const uint32_t word = lo | hi << 16;
    GpuCounters& c = g_gpu_counters;
    if (c.c0_capture_slot_fwd >= 0) {
        GpuReadRecord& r = c.c0_history_fwd[c.c0_capture_slot_fwd & 0xFF];
        if (r.reads < 4) r.fw[r.reads] = word;
        ++r.reads;
    }
    g.gpuread_data_last = word;
    return word;
}

void gpu_set_gp0_source(uint32_t address) { g_gpu.gp0_next_source_addr = address; }

uint16_t* gpu_get_vram(void) { return vram; }
uint16_t* gpu_get_vram_ptr(void) { return vram; }
uint32_t gpu_get_vram_bytes(void) { return 0x100000; }

}  // extern "C"
