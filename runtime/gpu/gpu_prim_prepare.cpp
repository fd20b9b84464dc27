// gpu_prim_prepare.cpp — what every primitive executor shares: vertex decoding (with the wide
// packets whose x has 16 bits), colour modulation of textured draws, and the precise positions,
// depths and perspective weights handed to the drawing front for the next triangle.
#include <algorithm>
#include <cmath>

#include "runtime/core/frame_count.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_arenas.h"
#include "runtime/devices/gte_precision.h"
#include "runtime/devices/pgxp_gpu.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"

namespace {

bool wide_packet() {
    // A node of the host background arena carries x in 16 bits, and so does a packet the game
    // declared world geometry while the picture is drawn native-wide (it reaches into the margins).
    if (ws_bg2d_host_packet() != 0) return true;
    const uint32_t source = g_gpu.gp0_cmd_source_addr;
    return gpu_native_wide_presented() && source != kNoSourceAddress && ws_role_is_world_packet(psx_gpu_packet_key(source - 4));
}

uint32_t word_address(int index) {
    const uint32_t source = g_gpu.gp0_cmd_source_addr;
    return source == kNoSourceAddress ? kNoSourceAddress : source + 4 * uint32_t(index);
}

// The depth of a precision record as a float; a clamped one is replaced by the unclamped depth.
float record_depth(uint32_t address, uint32_t word, uint16_t z) {
    if (z == 0xFFFF) {
        const float unclamped = pgxp_get_unclamped_depth(address, word);
        if (unclamped > 0.0f) return unclamped;
    }
    return float(z);
}

// A vertex decoded as -1024 or 1023 may be the clamped projection of a point beyond the 11-bit
// range; its precision record then gives the real x.
bool recover_wide_x(uint32_t address, uint32_t word, int32_t vx, int32_t vy, int32_t* px) {
    if (!s_native_wide_projection_correction || (vx != -1024 && vx != 1023) || address == kNoSourceAddress)
        return false;
    if (!gpu_native_wide_presented() || ws_nw_configured_offset() <= 0) return false;
    int32_t x = 0;
    uint16_t depth = 0;
    if (!gte_precision_load_word(address, word, &x, nullptr, &depth) || !depth) return false;
    if (int16_t(word >> 16) != vy || x < -0x0FFFFFFF || x > 0x0FFFFFFE) return false;
    const int32_t whole = x >> 16;
    if (!((vx == -1024 && whole < -1024) || (vx == 1023 && whole > 1023))) return false;
    *px = x;
    ++s_native_wide_projection_vertices;
    return true;
}

}  // namespace

extern "C" {

void parse_vertex(uint32_t word, int32_t* x, int32_t* y) {
    *x = wide_packet() ? int32_t(int16_t(word & 0xFFFF)) : gpu_sign_extend11(word);
    *y = gpu_sign_extend11(word >> 16);
}

void setup_textured_draw(uint32_t colour24, int semi, int raw) {
    gr_set_color_modulation(int(colour24 & 0xFF), int((colour24 >> 8) & 0xFF), int((colour24 >> 16) & 0xFF), raw);
    gr_set_semi_transparency(semi, g_gpu.semi_transparency);
}

void prepare_precise_triangle(int i0, int i1, int i2, const int32_t xs[3], const int32_t ys[3]) {
    const GpuState& g = g_gpu;
    const int idx[3] = {i0, i1, i2};
    int32_t vx[3], vy[3];
    auto decode = [&] {
        for (int k = 0; k < 3; ++k) parse_vertex(g.gp0_cmd_buf[idx[k]], &vx[k], &vy[k]);
    };
    // A triangle wider than VRAM that the native-wide view recovers; the renderer counts them.
    bool recovered = false;
    if (s_native_wide_projection_correction && gpu_native_wide_presented()) {
        decode();
        const int32_t lx = std::min({vx[0], vx[1], vx[2]}), hx = std::max({vx[0], vx[1], vx[2]});
        const int32_t ly = std::min({vy[0], vy[1], vy[2]}), hy = std::max({vy[0], vy[1], vy[2]});
        recovered = hx - lx > 1023 || hy - ly > 511;
    }
    gr_note_wide_triangle_recovery(recovered ? 1 : 0);
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    const bool depth_wanted = gr_option(GPU_OPTION_PGXP_RENDER_WANTED, 0) != 0;
    if (depth_wanted) gr_set_depth_triangle(0, 0.0f, 0.0f, 0.0f);
    const bool geometry = gte_geometry_correction_enabled() != 0;
    if (!geometry && !s_native_wide_projection_correction) {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        return;
    }
    decode();
    PgxpTriangleDetail detail{};
    detail.frame = uint32_t(s_frame_count);
    detail.source = g.gp0_cmd_source_addr;
    detail.command = uint8_t(g.gp0_cmd_buf[0] >> 24);
    int32_t px[3], py[3];
    float depth[3];
    bool any_precise = false;
    int found = 0;
    for (int k = 0; k < 3; ++k) {
        const uint32_t word = g.gp0_cmd_buf[idx[k]], address = word_address(idx[k]);
        int32_t x = vx[k] * 65536, y = vy[k] * 65536;
        uint16_t z = 0;
        depth[k] = 0.0f;
        if (geometry) {
            const int r = pgxp_get_precise_vertex(address, word, vx[k], vy[k], &x, &y, &z);
            if (r) {
                ++found;
                any_precise = true;
            }
            depth[k] = record_depth(address, word, z);
            detail.precise[k] = uint8_t(r != 0);
        }
        if (recover_wide_x(address, word, vx[k], vy[k], &x)) any_precise = true;
        px[k] = int32_t(uint32_t(x) + uint32_t(xs[k] - vx[k]) * 65536u);
        py[k] = int32_t(uint32_t(y) + uint32_t(ys[k] - vy[k]) * 65536u);
        detail.word_index[k] = uint8_t(idx[k]);
        detail.x[k] = int16_t(vx[k]);
        detail.y[k] = int16_t(vy[k]);
        detail.word[k] = word;
        detail.precise_x[k] = px[k];
        detail.precise_y[k] = py[k];
        detail.depth[k] = z;
    }
    if (geometry) {
        pgxp_note_triangle(found);
        pgxp_note_triangle_detail(&detail);
    }
    if (depth_wanted && depth[0] != 0.0f && depth[1] != 0.0f && depth[2] != 0.0f) {
        gr_set_precise_triangle(1, px[0], py[0], px[1], py[1], px[2], py[2]);
        gr_set_depth_triangle(1, depth[0], depth[1], depth[2]);
    } else if (any_precise) {
        gr_set_precise_triangle(1, px[0], py[0], px[1], py[1], px[2], py[2]);
    } else {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    }
}

void prepare_texture_triangle(int i0, int i1, int i2) {
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    ++s_texcorr[0];
    if (!s_texture_correction_enabled) {
        ++s_texcorr[2];
        return;
    }
    if (g_gpu.gp0_cmd_source_addr == kNoSourceAddress) {
        ++s_texcorr[3];
        return;
    }
    const int idx[3] = {i0, i1, i2};
    float inv[3];
    for (int k = 0; k < 3; ++k) {
        const uint32_t word = g_gpu.gp0_cmd_buf[idx[k]];
        const uint32_t key = psx_gpu_packet_key(word_address(idx[k]));
        uint16_t z = 0;
        if (!gte_precision_load_word(key, word, nullptr, nullptr, &z) || z == 0) {
            ++s_texcorr[4];
            return;
        }
        inv[k] = 1.0f / record_depth(key, word, z);
    }
    const float m = std::max({inv[0], inv[1], inv[2]});
    if (!(m > 0.0f)) {
        ++s_texcorr[4];
        return;
    }
    ++s_texcorr[1];
    gr_set_perspective_triangle(1, inv[0] / m, inv[1] / m, inv[2] / m);
}

}  // extern "C"
