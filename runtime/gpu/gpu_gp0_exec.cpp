// gpu_gp0_exec.cpp — GP0 execution: per-command statistics and widescreen steps, then the dispatch
// over the command byte (drawing environment, VRAM fill and copy, transfer set-ups, primitives).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/debug_services.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_arenas.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_timeline.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "runtime/gpu/widescreen/ws_backdrop.h"
#include "runtime/gpu/widescreen/ws_native43.h"

namespace {

// Runs one complete GP0 command held in g_gpu.gp0_cmd_buf. gp0_execute_command counts the opcode,
// sets the widescreen view for the packet, shows draw commands to the census, overhang and
// backdrop watchers, then passes the command byte to gp0_dispatch_command. Fills, copies and
// environment changes are carried out here; primitives and transfers go to their own executors.
// Environment commands store the value in g_gpu and hand it to the renderer in the same call, so
// the two stay in step for later draws. The helpers index the buffer directly, so every word of
// the command must be collected first.
[[noreturn]] void unimplemented_gp0(uint32_t byte, uint32_t word) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "GPU GP0 unimplemented command 0x%02X (word 0x%08X)", byte, word);
    psx_fatal_halt(msg);
}


// Margins of the wide target left of and right of a framebuffer are cleared once per frame (once per
// arena generation with a host background arena) for each drawing-area top row.
void widescreen_margin_clear(const WsView& view, bool wide) {
    const GpuState& g = g_gpu;
    const int32_t top = g.draw_area_top;
    // The drawing-area top is a 10-bit value and can exceed 511, so such rows are turned away
    // before top indexes the per-row records.
    if (top >= 512 || !(ws_view_enabled() || (g_bg2d_host_size && wide && ws_disp_w() <= 384))) return;
    // Stored as frame plus one, so a clear in frame 0 is recorded as 1 and a zero entry still
    // means never cleared.
    const uint32_t next = uint32_t(s_frame_count) + 1;
    const bool due = g_bg2d_host_size ? clear_frame[top] == 0 || clear_generation[top] != g_bg2d_host_generation
                                      : clear_frame[top] != next && (view.fill_left || view.fill_right);
    // Leaving here records nothing, so a later packet of the same frame can still do the clear
    // once the drawing area starts at a framebuffer origin.
    if (!due || !gpu_framebuffer_origin(g.draw_area_left)) return;
    clear_frame[top] = next;
    clear_generation[top] = g_bg2d_host_generation;
    // The bottom row is inclusive: an area from 0 to 239 gives 240 rows.
    gr_wide_clear_margins(g.draw_area_left, top, g.draw_area_bottom - top + 1, 0, 3);
}

// The view the widescreen engine wants for this packet, when a view source is configured.
void widescreen_view(uint32_t byte) {
    if (!ws_view_camera_addr && !ws_view_manual && !g_bg2d_host_size) return;
    const bool wide = ws_mode == 2 && !gpu_ws_present_native_43();
    WsView view;
    ws_view_current(&view);
    // Uses the view before ws_view_packet can adjust it for this single packet.
    if (byte >= 0x20 && byte <= 0x7F) widescreen_margin_clear(view, wide);
    ws_view_packet(&view);
    const uint32_t source = g_gpu.gp0_cmd_source_addr;
    const bool known = source != kNoSourceAddress;
    // Drops the segment bits, so 0x80012340 compares as 0x00012340 with the physical HUD range.
    const uint32_t phys = source & 0x1FFFFFFF;
    int32_t anchor = 0, extra = 0;
    // The order of the tests decides the result: the left HUD range always loses its view, a world
    // packet keeps it even when it would also have an explicit HUD anchor, and only then does an
    // anchored packet get the empty view.
    if (wide && known && phys >= ws_nw_left_hud_packet_lo && phys < ws_nw_left_hud_packet_hi) {
        view = WsView{};
    } else if (g_bg2d_host_size && known && ws_role_is_world_packet(psx_gpu_packet_key(source - 4))) {
        // a view packet keeps its view
    } else if (wide && ws_explicit_hud_anchor_ex(&anchor, &extra)) {
        (void)ws_nw_offset();
        view = WsView{};
    }
    gr_wide_set_view(ws_view_enabled(), view.shift, view.fill_left, view.fill_right);
}

// Vertex words of a polygon follow the colour word, each with its own colour (shaded) and UV
// (textured) word; gives the smallest and largest raw x.
void polygon_x_extent(uint32_t byte, int32_t* lo, int32_t* hi) {
    const int n = (byte & 0x08) ? 4 : 3;
    // Distance in words between two vertices. Command 0x3C (shaded, textured, four corners) has
    // stride 3, so its vertices are words 1, 4, 7 and 10; 0x24 has stride 2 and uses words 1, 3
    // and 5.
    const int stride = 1 + ((byte & 0x10) ? 1 : 0) + ((byte & 0x04) ? 1 : 0);
    for (int i = 0; i < n; ++i) {
        int32_t x, y;
        parse_vertex(g_gpu.gp0_cmd_buf[1 + i * stride], &x, &y);
        if (i == 0 || x < *lo) *lo = x;
        if (i == 0 || x > *hi) *hi = x;
    }
}

// Records one draw packet in a ring that is allocated on first use. If the allocation fails the
// census switches itself off, so it is not tried again for every packet.
void note_census(uint32_t byte, int32_t x, int32_t y) {
    if (!ws_census_on) return;
    if (!ws_census) {
        ws_census = static_cast<WsCensusRecord*>(std::calloc(kWsCensusRecords, sizeof(WsCensusRecord)));
        if (!ws_census) {
            ws_census_on = 0;
            return;
        }
    }
    // The sequence number keeps counting and the mask picks the slot, which overwrites the oldest
    // record. This needs kWsCensusRecords to be a power of two.
    WsCensusRecord& r = ws_census[ws_census_seq++ & (kWsCensusRecords - 1)];
    r.frame = uint32_t(s_frame_count);
    r.source = g_gpu.gp0_cmd_source_addr;
    r.scratch_176 = uint16_t(psx_read_half(0x1F800176));
    r.scratch_186 = uint16_t(psx_read_half(0x1F800186));
    r.x = int16_t(x);
    r.y = int16_t(y);
    int32_t lo = x, hi = x;
    // Lines and rectangles keep the first vertex as both extents; only polygons are measured
    // across all corners.
    if (byte <= 0x3F) polygon_x_extent(byte, &lo, &hi);
    r.min_x = int16_t(lo);
    r.max_x = int16_t(hi);
    r.draw_area_left = uint16_t(g_gpu.draw_area_left);
    r.command = uint8_t(byte);
    r.tagged = ws_mode != 0 && r.source != kNoSourceAddress && psx_ws_prim_is_tagged() ? 1 : 0;
}

// A polygon reaching well past the display's edges counts towards the frame's overhang.
void note_overhang(uint32_t byte) {
    if (ws_mode == 0 || byte > 0x3F || psx_ws_prim_is_tagged()) return;
    int32_t lo = 0, hi = 0;
    polygon_x_extent(byte, &lo, &hi);
    // With a 320-pixel display, a polygon whose raw x stays within -24 to 344 is not counted. The
    // drawing offset is not part of the comparison.
    if (lo >= -24 && hi <= ws_disp_w() + 24) return;
    ws_note_overhang(uint32_t(s_frame_count));
}

// C++ division truncates toward zero, so one is taken off when there is a remainder and the signs
// differ: -7 / 8 gives 0, floor_div gives -1. The divisor must not be zero.
int32_t floor_div(int32_t a, int32_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int32_t ceil_div(int32_t a, int32_t b) { return -floor_div(-a, b); }
// The upper limit itself is a possible result, because callers use it as the exclusive end of a
// range.
int32_t clamp_to(int32_t v, int32_t hi) { return v < 0 ? 0 : v > hi ? hi : v; }

// Starts the grid for a new frame. A frame number that went backwards discards the old detector; a
// watch left pending by an earlier frame, with no polygon or line to end it, is evaluated first,
// since the code below wipes its grid.
void backdrop_start(int32_t frame) {
    WsBackdropDetector& d = ws_bdx;
    if (frame < d.frame) {
        d = WsBackdropDetector{};
    } else if (d.pending && d.frame < frame) {
        ws_bdx_evaluate();
    }
    d.frame = frame;
    d.active = d.pending = 1;
    d.disp_w = ws_disp_w();
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    d.disp_h = info.height ? info.height : 240;
    d.offset = ws_nw_configured_offset();
    // Columns are 8 pixels wide and at most 1024, which covers 8192 pixels; a wider picture gets
    // the full grid centred on the display. Otherwise a 320-pixel display with an offset of 53
    // needs 426 pixels, so 54 columns starting at x = -53.
    if (d.disp_w + 2 * d.offset > 8192) {
        d.columns = 1024;
        d.origin_x = (d.disp_w - 8192) / 2;
    } else {
        d.columns = ceil_div(d.disp_w + 2 * d.offset, 8);
        d.origin_x = -d.offset;
    }
    // Rounded up so that there are never more than 32 bands, one for each bit of a column's word.
    // A height of 240 gives 30 bands of 8 rows; 480 gives 32 bands of 15.
    d.band_h = (d.disp_h + 31) / 32;
    d.bands = ceil_div(d.disp_h, d.band_h);
    d.min_x = d.max_x = d.rects = 0;
    std::memset(d.column_bands, 0, sizeof d.column_bands);
}

// A textured rectangle of the frame's opening: its cover marks columns x bands of the grid.
void backdrop_accumulate(uint32_t byte, int32_t x, int32_t y) {
    WsBackdropDetector& d = ws_bdx;
    int32_t w, h;
    // Bits 3 and 4 of the command byte choose the size. The variable size is read from word 3,
    // after the UV word, which is right only for textured rectangles; note_backdrop lets no others
    // through.
    switch ((byte >> 3) & 3) {
    case 0:
        w = int32_t(g_gpu.gp0_cmd_buf[3] & 0x3FF);
        h = int32_t((g_gpu.gp0_cmd_buf[3] >> 16) & 0x1FF);
        break;
    case 1: w = h = 1; break;
    case 2: w = h = 8; break;
    default: w = h = 16; break;
    }
    if (w <= 0 || h <= 0) return;
    // The first rectangle sets both extents, so rects may only be incremented after these two
    // lines.
    d.min_x = d.rects == 0 || x < d.min_x ? x : d.min_x;
    d.max_x = d.rects == 0 || x + w > d.max_x ? x + w : d.max_x;
    ++d.rects;
    const int32_t b = d.band_h, half = b / 2;
    // A band is marked when its middle row lies inside the rectangle. With bands of 8 rows, y = 5
    // and h = 8 cover rows 5 to 12, which gives band 1 (middle 12) and not band 0 (middle 4).
    const int32_t band0 = clamp_to(ceil_div(y - half, b), d.bands), band1 = clamp_to(ceil_div(y + h - half, b), d.bands);
    // The same middle rule for columns: the added 3 makes a start 4 pixels into a column still
    // count it, while 5 pixels in moves on to the next.
    const int32_t col0 = clamp_to(floor_div(x - d.origin_x + 3, 8), d.columns);
    const int32_t col1 = clamp_to(floor_div(x + w - d.origin_x + 3, 8), d.columns);
    if (band0 >= band1 || col0 >= col1) return;
    uint32_t bits = 0;
    for (int32_t band = band0; band < band1 && band < 32; ++band) bits |= 1u << band;
    for (int32_t col = col0; col < col1 && col < 1024; ++col) d.column_bands[col] |= int32_t(bits);
}

// In native-wide mode the frame's opening textured rectangles are watched for a backdrop; the first
// polygon or line ends the watch.
void note_backdrop(uint32_t byte, int32_t x, int32_t y) {
    if (ws_mode != 2 || ws_nw_configured_offset() <= 0) return;
    WsBackdropDetector& d = ws_bdx;
    const int32_t frame = int32_t(uint32_t(s_frame_count));
    // Runs before the polygon test too, so a frame that opens with a polygon still closes the
    // previous frame's watch.
    if (frame != d.frame || !d.active) backdrop_start(frame);
    if (byte <= 0x5F) {
        // Clearing pending makes the evaluation happen once; later rectangles of this frame are
        // then ignored until backdrop_start sets it again.
        if (d.pending) {
            ws_bdx_evaluate();
            d.pending = 0;
        }
        return;
    }
    if (!(byte & 0x04) || psx_ws_prim_is_tagged() || psx_ws_prim_in_backdrop() || ws_bg2d_host_packet()) return;
    if (d.active && d.pending) backdrop_accumulate(byte, x, y);
}

// A quadrilateral or rectangle of the split-screen interface that both players' views show.
bool shared_ui_element(uint32_t byte) {
    const bool quad = (byte >= 0x28 && byte <= 0x2F) || (byte >= 0x38 && byte <= 0x3F);
    if (!quad && !(byte >= 0x60 && byte <= 0x7F)) return false;
    if (!ws_local_viewport_cfg || ws_mode == 2) return false;
    // Both halves must have been seen recently. An age of 255, not seen since the last reset,
    // fails here as well.
    if (g_gpu_split.left_age > 8 || g_gpu_split.right_age > 8) return false;
    if (!gpu_local_viewport_state_matches()) return false;
    if (psx_ws_prim_is_tagged() || !ws_auto_ui_item()) return false;
    return ws_ui_prepass_shared(psx_gpu_packet_key(g_gpu.gp0_cmd_source_addr)) != 0;
}

void env_texpage(uint32_t w) {
    GpuState& g = g_gpu;
    // Page positions are kept in page units, not pixels: a word ending in 0x615 gives x = 5, y =
    // 1, with dithering and drawing to the display both on.
    g.texpage_x = int32_t(w & 0xF);
    g.texpage_y = int32_t((w >> 4) & 1);
    g.semi_transparency = int32_t((w >> 5) & 3);
    g.texpage_colors = int32_t((w >> 7) & 3);
    g.dither_enabled = int32_t((w >> 9) & 1);
    g.draw_to_display = int32_t((w >> 10) & 1);
    gpu_take_texture_disable(w);
    gr_set_dither(g.dither_enabled);
}

void env_draw_area(uint32_t w, bool top_left) {
    GpuState& g = g_gpu;
    (top_left ? g.draw_area_left : g.draw_area_right) = int32_t(w & 0x3FF);
    (top_left ? g.draw_area_top : g.draw_area_bottom) = int32_t((w >> 10) & 0x3FF);
    split_trace_note_draw_area();
    // E3h and E4h each change one corner, but all four edges are sent every time. Between the two
    // commands the renderer therefore holds the new corner together with the old opposite one.
    gr_set_draw_area(g.draw_area_left, g.draw_area_top, g.draw_area_right, g.draw_area_bottom);
    ws_nw_sync_target();
    if (top_left) gpu_timeline_note(3, uint32_t(g.draw_area_left), uint32_t(g.draw_area_top));
}

void env_draw_offset(uint32_t w) {
    GpuState& g = g_gpu;
    // Each offset is a signed 11-bit field, so 0x7F0 becomes -16; the shift inside the helper
    // discards the bits above the field.
    g.draw_offset_x = gpu_sign_extend11(w);
    g.draw_offset_y = gpu_sign_extend11(w >> 11);
    GpuCounters& c = g_gpu_counters;
    // The first offset of a frame seeds both minimum and maximum, so the counter must go up only
    // after both comparisons.
    if (c.doff_cnt_this == 0 || g.draw_offset_y < c.doff_min_this) c.doff_min_this = g.draw_offset_y;
    if (c.doff_cnt_this == 0 || g.draw_offset_y > c.doff_max_this) c.doff_max_this = g.draw_offset_y;
    ++c.doff_cnt_this;
    gr_set_draw_offset(g.draw_offset_x, g.draw_offset_y);
}

void environment(uint32_t byte, uint32_t w) {
    GpuState& g = g_gpu;
    switch (byte) {
    case 0xE1: env_texpage(w); break;
    case 0xE2:
        g.texture_window_value = int32_t(w & 0xFFFFF);
        gr_set_texture_window(uint32_t(g.texture_window_value));
        break;
    case 0xE3: env_draw_area(w, true); break;
    case 0xE4: env_draw_area(w, false); break;
    case 0xE5: env_draw_offset(w); break;
    case 0xE6:
        g.set_mask_bit = int32_t(w & 1);
        g.check_mask_bit = int32_t((w >> 1) & 1);
        gr_set_mask_bits(g.set_mask_bit, g.check_mask_bit);
        break;
    default: break;
    }
}

// Fills snap x down and the width up to 16 pixels and ignore the drawing area, offset and mask.
void fill() {
    const uint32_t* w = g_gpu.gp0_cmd_buf;
    const uint16_t colour = gpu_color15(w[0]);
    const int x = int(w[1] & 0x3F0), y = int((w[1] >> 16) & 0x1FF);
    // A width of 5 becomes 16, 0x3FF becomes 1024 and 0 stays 0, unlike in copy, where 0 means the
    // full size.
    const int width = int(((w[2] & 0x3FF) + 15) & ~15u), height = int((w[2] >> 16) & 0x1FF);
    gr_fill_rect(x, y, width, height, colour);
    gpu_timeline_note(9, w[1] & 0x01FF03F0, uint32_t(width) | (w[2] & 0x01FF0000));
    // The wide target is separate from VRAM, so it gets its own clear, but only when the fill
    // starts exactly at a framebuffer origin or at the local viewport's draw target.
    if (ws_mode == 2 && !gpu_ws_present_native_43()) {
        int32_t target = 0;
        if (gpu_framebuffer_origin(x) || (ws_local_viewport_draw_target(&target) && target == x))
            gr_wide_clear(x, y, height, colour);
    }
}

void copy() {
    const uint32_t* w = g_gpu.gp0_cmd_buf;
    const int sx = int(w[1] & 0x3FF), sy = int((w[1] >> 16) & 0x1FF);
    const int dx = int(w[2] & 0x3FF), dy = int((w[2] >> 16) & 0x1FF);
    // Subtracting one, masking and adding one turns a size of 0 into the maximum, 1024 by 512, and
    // leaves other sizes as they are.
    const int width = int(((w[3] & 0x3FF) - 1) & 0x3FF) + 1, height = int((((w[3] >> 16) & 0x1FF) - 1) & 0x1FF) + 1;
    gr_copy_rect(sx, sy, dx, dy, width, height);
}

}  // namespace

bool gpu_framebuffer_origin(int32_t x) {
    // The loop stops at 4 entries even if ws_fb_n is larger.
    for (int i = 0; i < ws_fb_n && i < 4; ++i)
        if (ws_fb_base[i] == x) return true;
    return false;
}

namespace {

// The callers differ only in which viewport test they pass in. The x that the tests write is not
// used; one success is enough.
bool area_wide(int (*viewport_target)(int32_t*)) {
    int32_t x = 0;
    return viewport_target(&x) || ws_display_viewport_draw_target(&x) || gpu_framebuffer_origin(g_gpu.draw_area_left);
}

}  // namespace

bool gpu_area_presented_wide(void) { return area_wide(ws_local_viewport_draw_target); }
bool gpu_area_drawn_wide(void) { return area_wide(ws_shared_viewport_draw_target); }

bool gpu_local_viewport_state_matches(void) { return ws_split_state_gate() != 0; }

bool gpu_native_wide_presented(void) { return ws_mode == 2 && !gpu_ws_present_native_43(); }

extern "C" {

void gp0_execute_command(void) {
    const uint32_t byte = g_gpu.gp0_cmd_buf[0] >> 24;
    GpuCounters& c = g_gpu_counters;
    ++c.gp0_opcode_count[byte];
    ws_bg_phase_note(byte);
    widescreen_view(byte);
    if (byte >= 0x20 && byte <= 0x7F) {
        int32_t x, y;
        parse_vertex(g_gpu.gp0_cmd_buf[1], &x, &y);
        note_census(byte, x, y);
        note_overhang(byte);
        note_backdrop(byte, x, y);
        ++c.gp0_draw_count;
        // A shared interface element is drawn twice, as copy 0 and copy 1, with ws_shared_ui_copy
        // telling the executors which. It must return to -1 afterwards, and the early return
        // prevents a third draw. The counters above see the packet once.
        if (shared_ui_element(byte)) {
            ws_shared_ui_copy = 0;
            gp0_dispatch_command(byte);
            ws_shared_ui_copy = 1;
            gp0_dispatch_command(byte);
            ws_shared_ui_copy = -1;
            return;
        }
    } else if (byte <= 0x01) {
        ++c.gp0_nop_count;
    } else if (byte == 0x02) {
        ++c.gp0_fill_count;
    } else if (byte >= 0x80 && byte <= 0xDF) {
        ++c.gp0_copy_count;
    } else if (byte >= 0xE1 && byte <= 0xE6) {
        ++c.gp0_env_count;
    }
    gp0_dispatch_command(byte);
}

// The halting group must be tested before the line range, which also contains 0x48-0x4F and
// 0x58-0x5F. Bytes that match no branch, such as 0x00, 0x01 and 0xE0, have no effect.
void gp0_dispatch_command(uint32_t byte) {
    const uint32_t word = g_gpu.gp0_cmd_buf[0];
    if (byte == 0x02) fill();
    else if (byte == 0x1F || (byte >= 0x48 && byte <= 0x4F) || (byte >= 0x58 && byte <= 0x5F) ||
             (byte >= 0xF0 && byte <= 0xFE))
        unimplemented_gp0(byte, word);
    else if (byte >= 0x20 && byte <= 0x3F) gp0_exec_polygon(byte);
    else if (byte >= 0x40 && byte <= 0x5F) gp0_exec_line(byte);
    else if (byte >= 0x60 && byte <= 0x7F) gp0_exec_rect(byte);
    else if (byte >= 0x80 && byte <= 0x9F) copy();
    else if (byte >= 0xA0 && byte <= 0xBF) gp0_setup_cpu_to_vram();
    else if (byte >= 0xC0 && byte <= 0xDF) gp0_setup_vram_to_cpu();
    else if (byte >= 0xE1 && byte <= 0xE6) environment(byte, word);
}

}  // extern "C"
