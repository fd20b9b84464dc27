// gpu_internal.h — the GPU command processor's state, shared by its own modules (registers and GP1,
// GP0 intake, GP0 execution, display, VBlank) and read by the GPU's tests and diagnostics. Nothing
// outside runtime/gpu writes it. Emulation thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/gpu/gpu.h"

inline constexpr int kVramWidth = 1024;
inline constexpr int kVramHeight = 512;
inline constexpr uint32_t kNoSourceAddress = 0xFFFFFFFF;

enum Gp0State : int32_t {
    kGp0Idle = 0,
    kGp0Collecting = 1,
    kGp0VramWrite = 2,
    kGp0PolylineFlat = 3,
    kGp0PolylineShaded = 4,
};

// One CPU-to-VRAM upload as the guest set it up (the first 128 of a run are kept).
struct GpuUploadRecord {
    uint16_t x, y, w, h;
    uint32_t fw[4];
    uint32_t words;
    uint32_t func;
    uint32_t sp, ra, s1, s2, a0, a1;
    uint32_t frame;
    uint32_t stk[10];
};

// One VRAM-to-CPU read as the guest set it up, with what GPUREAD delivered of it.
struct GpuReadRecord {
    uint16_t x, y, w, h;
    uint32_t func;
    uint32_t sp, s1;
    uint32_t fw[4];
    uint32_t reads;
    uint32_t frame;
};

// Bit 1 of GpuState::texture_disable.
inline constexpr int32_t kGpuTextureDisableAllowed = 2;

struct GpuState {
    // Drawing environment.
    int32_t texpage_x, texpage_y, semi_transparency, texpage_colors;
    // texture_disable: bit 0 is GP0 E1h's texture-disable bit (GPUSTAT bit 15), taken only while
    // bit 1, the permission GP1 09h gives, is set; both travel in the one snapshot word.
    int32_t dither_enabled, draw_to_display, texture_disable;
    int32_t texture_window_value;
    int32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
    int32_t draw_offset_x, draw_offset_y;
    int32_t set_mask_bit, check_mask_bit;

    // Display control.
    int32_t display_disabled, dma_direction;
    int32_t display_area_x, display_area_y;
    int32_t h_display_x1, h_display_x2, v_display_y1, v_display_y2;
    int32_t hres1, hres2, vres, video_mode, display_depth, vertical_interlace, reverse_flag;
    int32_t interlace_field, lcf, irq1_flag;
    uint32_t gpuread_latch, gpuread_data_last;
    int32_t gpustat_poll_count;
    int32_t s_power_on_video_mode;

    // GP0 intake.
    int32_t gp0_state;
    uint32_t gp0_cmd_buf[16];
    int32_t gp0_words_collected, gp0_words_needed;
    uint32_t gp0_next_source_addr, gp0_cmd_source_addr;
    uint16_t polyline_color, polyline_prev_c;
    int32_t polyline_prev_x, polyline_prev_y, polyline_semi_trans, polyline_has_prev;
    uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
    int32_t vram_write_remaining;
    int32_t vram_read_active;
    uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;

    // 24-bit display tracking.
    int32_t s_d24_streaming;
    uint8_t s_d24_rows[512];
    int32_t s_d24_prev_disp_h, s_d24_present_skip, s_d24_present_hold, s_d24_upload_x1;
};

// Counters and histories that live for the whole process (no reset clears them).
struct GpuCounters {
    uint64_t gp0_write_count, gp0_draw_count;
    uint64_t gp0_nop_count, gp0_fill_count, gp0_copy_count, gp0_env_count;
    uint32_t gp0_opcode_count[256];
    GpuUploadRecord a0_history[128];
    int32_t a0_history_count, a0_capture_slot;
    GpuReadRecord c0_history_fwd[256];
    uint64_t c0_history_count_fwd;
    int32_t c0_capture_slot_fwd;
    uint64_t pollhack_fires;
    // Per-frame drawing-offset y statistics (E5h), rolled over at VBlank.
    int32_t doff_cnt_this, doff_min_this, doff_max_this;
    int32_t doff_cnt_last, doff_min_last, doff_max_last;
};

// Per-frame split-screen trace, rolled over at VBlank.
struct GpuSplitTrace {
    uint8_t left_drawn, right_drawn;
    uint16_t disp_w, disp_h;
};
struct GpuSplitState {
    GpuSplitTrace this_frame, last_frame;
    uint16_t seen_w, seen_h;
    uint8_t left_age, right_age;  // 255 = not seen since the last reset
};

extern GpuState g_gpu;
extern GpuCounters g_gpu_counters;
extern GpuSplitState g_gpu_split;
extern uint16_t vram[kVramWidth * kVramHeight];

// The texture-disable bit (bit 11) of a texture-page word, from GP0 E1h or a textured polygon:
// GPUSTAT bit 15 follows it while GP1 09h allows it, and stays clear otherwise.
inline void gpu_take_texture_disable(uint32_t texpage) {
    GpuState& g = g_gpu;
    const int32_t allowed = g.texture_disable & kGpuTextureDisableAllowed;
    g.texture_disable = allowed | (allowed ? int32_t((texpage >> 11) & 1) : 0);
}

// 15-bit VRAM colour of a 24-bit command colour (bit 15 clear).
inline uint16_t gpu_color15(uint32_t rgb24) {
    return uint16_t(((rgb24 >> 3) & 0x1F) | (((rgb24 >> 11) & 0x1F) << 5) | (((rgb24 >> 19) & 0x1F) << 10));
}

inline int32_t gpu_sign_extend11(uint32_t v) { return int32_t(v << 21) >> 21; }

// FNV-1a-64 from the basis the GPU's state hash, the capture signature and the widescreen tag
// hashes share (not the usual 0xCBF29CE484222325).
inline constexpr uint64_t kGpuHashBasis = 0x14650FB0739D0383ull;
inline constexpr uint64_t kGpuHashPrime = 0x100000001B3ull;
inline uint64_t gpu_fnv1a64(const uint8_t* bytes, size_t n, uint64_t h = kGpuHashBasis) {
    for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * kGpuHashPrime;
    return h;
}
// Content hash of a command's first `words` words (low byte first), the word count mixed in last.
inline uint64_t gpu_packet_hash(const uint32_t* cmd, int words) {
    uint64_t h = kGpuHashBasis;
    for (int i = 0; i < words; ++i)
        for (int b = 0; b < 4; ++b) h = (h ^ ((cmd[i] >> (8 * b)) & 0xFF)) * kGpuHashPrime;
    return (h ^ uint64_t(uint8_t(words))) * kGpuHashPrime;
}

extern "C" {

// Intake and execution, between the GPU's own modules.
void gp0_execute_command(void);
void gp0_dispatch_command(uint32_t byte);
void gp0_commit_cpu_to_vram(void);
void gp0_setup_cpu_to_vram(void);
void gp0_setup_vram_to_cpu(void);
int gp0_command_word_count(uint32_t byte);
// A vertex word of the current command: x bits 0-10, y bits 16-26, each signed 11-bit.
void parse_vertex(uint32_t word, int32_t* x, int32_t* y);

// Primitive executors (polygons 0x20-0x3F, lines 0x40-0x5F, rectangles 0x60-0x7F).
void gp0_exec_polygon(uint32_t byte);
void gp0_exec_mono_quad(void);
void gp0_exec_textured_quad(void);
void gp0_exec_line(uint32_t byte);
void gp0_exec_rect(uint32_t byte);
void gp0_exec_textured_rect(void);

// Native-wide presentation, as the executors ask it: x is one of the (at most 4) framebuffer
// origins the guest displayed; the drawing area is presented wide (a local-viewport draw target,
// the display viewport, or a framebuffer origin as its left edge).
bool gpu_framebuffer_origin(int32_t x);
bool gpu_area_presented_wide(void);
// The same test with the split viewport's shared origin, for widening that reaches VRAM, so that
// both netplay peers draw it alike whichever half each presents.
bool gpu_area_drawn_wide(void);
// Native-wide mode with the picture not presented at 4:3.
bool gpu_native_wide_presented(void);
// The split-screen game-state test: no state word configured, or the word at its address is one of
// the configured values (a negative count never matches).
bool gpu_local_viewport_state_matches(void);

// Preparation shared by the executors. Indices are positions in gp0_cmd_buf; xs and ys the final
// coordinates the triangle is drawn with (after the offset and any widescreen transform).
void prepare_precise_triangle(int i0, int i1, int i2, const int32_t xs[3], const int32_t ys[3]);
void prepare_texture_triangle(int i0, int i1, int i2);
void setup_textured_draw(uint32_t colour24, int semi, int raw);

// Perspective-texturing counters: attempts, armed, no_correction, no_source, no_depth.
extern uint64_t s_texcorr[5];
extern int32_t s_texture_correction_enabled;
extern int32_t s_native_wide_projection_correction;
extern uint64_t s_native_wide_projection_vertices;

// Capture of shaded quadrilaterals (after the offset), armed by the diagnostics.
struct GpuShadedQuadRecord {
    int32_t x[4], y[4];
    uint32_t colour[4];
};
extern int32_t sq_cap_armed, sq_cap_count;
extern GpuShadedQuadRecord sq_cap_buf[32];

}  // extern "C"
