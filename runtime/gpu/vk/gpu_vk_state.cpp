// gpu_vk_state.cpp — the Vulkan renderer's drawing state: the setters of the backend table (each
// also feeds the software rasteriser, the exact CPU copy), and the synchronisation routine that
// submits recorded work, waits for it and recycles vertex space, staging buffers and blit
// descriptor sets.
#include <SDL.h>

#include <cstring>

#include "runtime/gpu/sw/gpu_sw_renderer.h"
#include "runtime/gpu/vk/gpu_vk_internal.h"

namespace gpu_vk {

namespace {

// The records and heads of the open batches to the start of their parts (with their vertices), the
// textured batch's rows to the start of theirs; every other row is free again.
void rewind_setup() {
    if (!s_setup_map) return;
    auto* base = static_cast<uint8_t*>(s_setup_map);
    if (s_vcount > 0 && s_vbase > 0)
        std::memmove(base, base + size_t(s_vbase / 3) * kRecordBytes, size_t(s_vcount / 3) * kRecordBytes);
    auto* heads = reinterpret_cast<int32_t(*)[4]>(base + kSetupHeads);
    if (s_tcount == 0) {
        s_rows_n = s_tb_row_base = 0;
        return;
    }
    if (s_tbase > 0) std::memmove(heads, heads + s_tbase / 3, size_t(s_tcount / 3) * kHeadBytes);
    if (s_tb_row_base > 0) {
        std::memmove(base + kSetupRows, base + kSetupRows + size_t(s_tb_row_base) * kRowBytes,
                     size_t(s_rows_n - s_tb_row_base) * kRowBytes);
        for (uint32_t t = 0; t < s_tcount / 3; ++t)
            if (heads[t][2] > 0) heads[t][0] -= int32_t(s_tb_row_base);
    }
    s_rows_n -= s_tb_row_base;
    s_tb_row_base = 0;
}

}  // namespace

void vk_gpu_sync_internal() {
    ++s_perf_cur.sync;
    submit_work(VK_NULL_HANDLE);
    if (s_work_pending) {
        const uint64_t t0 = SDL_GetPerformanceCounter();
        p_vkQueueWaitIdle(s_queue);
        s_perf_cur.wait_us += ticks_to_us(SDL_GetPerformanceCounter() - t0);
        release_work_buffers();
        s_work_pending = 0;
    }
    for (int i = 0; i < s_pending_n; ++i) staging_release(s_pending_buf[i], s_pending_mem[i]);
    s_pending_n = 0;
    s_ds_blit_idx = 0;
    // Unflushed vertices stay in their batch; the batch moves to the start of its buffer, with its
    // set-up.
    rewind_setup();
    if (s_vmap && s_vcount > 0 && s_vbase > 0) {
        auto* base = static_cast<uint8_t*>(s_vmap);
        std::memmove(base, base + size_t(s_vbase) * kGeoStride, size_t(s_vcount) * kGeoStride);
    }
    if (s_vmap) s_vbase = 0;
    if (s_tmap && s_tcount > 0 && s_tbase > 0) {
        auto* base = static_cast<uint8_t*>(s_tmap);
        std::memmove(base, base + size_t(s_tbase) * kTexStride, size_t(s_tcount) * kTexStride);
    }
    if (s_tmap) s_tbase = 0;
}

void defer_staging_release(VkBuffer buffer, VkDeviceMemory memory) {
    if (s_pending_n == kPendingMax) vk_gpu_sync_internal();
    s_pending_buf[s_pending_n] = buffer;
    s_pending_mem[s_pending_n] = memory;
    ++s_pending_n;
}

VkDescriptorSet take_blit_set() {
    if (s_ds_blit_idx > kBlitSets - 1) vk_gpu_sync_internal();
    return s_ds_blit_ring[s_ds_blit_idx++];
}

void reset_drawing_state() {
    s_vbase = s_vcount = s_tbase = s_tcount = 0;
    s_pending_n = 0;
    s_ds_blit_idx = 0;
    s_gpu_dirty = 0;
    s_geo_semi = s_tb_semi = -2;
    s_tb_depths = 0;
    s_tb_perspective = 0;
    s_tb_bit15 = 0;
    s_geo_records = s_tb_rows_kind = 0;
    s_tb_row_base = s_rows_n = 0;
    s_tb_box = VkRect{};
    s_tex_bit15_draws = 0;
    s_geo_mirror_suppress = 0;
    s_geo_bbox = VkRect{};
    s_lost_batches = 0;
    s_present_submit_failures = 0;
    for (VkStagingEntry& e : s_staging_cache) e = VkStagingEntry{};
    for (VkPipeline& p : s_pipe_cache) p = VK_NULL_HANDLE;
}

// --- State slots, on a record (the backend table's entries and the vkb_* calls) -------------------

int init(VkRenderer& r, uint16_t* vram) {
    r.vram = vram;
    return sw_renderer_init(vram);
}

void set_scale(VkRenderer& r, int scale) {
    if (scale >= 1 && scale <= 4) r.scale = scale;
}

void set_texture_filter(VkRenderer& r, int on) { r.texfilter = on != 0; }

void set_semi_transparency(VkRenderer& r, int enabled, int mode) {
    r.semi_en = enabled != 0;
    r.semi_mode = mode & 3;
    sw_set_semi_transparency(enabled, mode);
}

void set_mask_bits(VkRenderer& r, int set, int check) {
    r.mask_set = set != 0;
    r.mask_check = check != 0;
    sw_set_mask_bits(set, check);
}

void set_texture_window(VkRenderer& r, uint32_t word) {
    sw_set_texture_window(word);
    r.tw_mask_x = int(word & 0x1F);
    r.tw_mask_y = int((word >> 5) & 0x1F);
    r.tw_off_x = int((word >> 10) & 0x1F);
    r.tw_off_y = int((word >> 15) & 0x1F);
}

void set_color_modulation(VkRenderer& r, int red, int green, int blue, int raw) {
    sw_set_color_modulation(red, green, blue, raw);
    r.mod_r = red;
    r.mod_g = green;
    r.mod_b = blue;
    r.mod_raw = raw != 0;
}

void set_precise_triangle(VkRenderer& r, int enable, int x0, int y0, int x1, int y1, int x2, int y2) {
    r.pc_valid = enable != 0;
    if (!r.pc_valid) return;
    const float k = 1.0f / 65536.0f;
    r.pc_x[0] = float(x0) * k;
    r.pc_y[0] = float(y0) * k;
    r.pc_x[1] = float(x1) * k;
    r.pc_y[1] = float(y1) * k;
    r.pc_x[2] = float(x2) * k;
    r.pc_y[2] = float(y2) * k;
}

void set_perspective_triangle(VkRenderer& r, int enable, float q0, float q1, float q2) {
    r.pq_valid = enable && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f;
    r.pq[0] = q0;
    r.pq[1] = q1;
    r.pq[2] = q2;
    sw_set_perspective_triangle(enable, q0, q1, q2);
}

void set_draw_area(VkRenderer& r, int x1, int y1, int x2, int y2) {
    if (x1 != r.da_x1 || y1 != r.da_y1 || x2 != r.da_x2 || y2 != r.da_y2) {
        // Pending batches were drawn with the old area (the pack rectangle is clipped to it).
        flush_tex_batch();
        flush_geometry();
    }
    r.da_x1 = x1;
    r.da_y1 = y1;
    r.da_x2 = x2;
    r.da_y2 = y2;
    sw_set_draw_area(x1, y1, x2, y2);
}

void get_draw_area(const VkRenderer& r, uint32_t* x1, uint32_t* y1, uint32_t* x2, uint32_t* y2) {
    if (x1) *x1 = uint32_t(r.da_x1);
    if (y1) *y1 = uint32_t(r.da_y1);
    if (x2) *x2 = uint32_t(r.da_x2);
    if (y2) *y2 = uint32_t(r.da_y2);
}

}  // namespace gpu_vk

using namespace gpu_vk;

extern "C" {

// --- State slots, direct on the one record --------------------------------------------------------

int vkb_init(uint16_t* vram) { return init(g_vk, vram); }
void vkb_set_scale(int scale) { set_scale(g_vk, scale); }
int vkb_scale(void) { return g_vk.scale; }
void vkb_set_texture_filter(int on) { set_texture_filter(g_vk, on); }
int vkb_texture_filter(void) { return g_vk.texfilter; }
void vkb_set_semi_transparency(int enabled, int mode) { set_semi_transparency(g_vk, enabled, mode); }
void vkb_set_mask_bits(int set, int check) { set_mask_bits(g_vk, set, check); }
void vkb_set_texture_window(uint32_t word) { set_texture_window(g_vk, word); }
void vkb_set_color_modulation(int r, int g, int b, int raw) { set_color_modulation(g_vk, r, g, b, raw); }
void vkb_set_precise_triangle(int enable, int x0, int y0, int x1, int y1, int x2, int y2) {
    set_precise_triangle(g_vk, enable, x0, y0, x1, y1, x2, y2);
}
void vkb_set_perspective_triangle(int enable, float q0, float q1, float q2) {
    set_perspective_triangle(g_vk, enable, q0, q1, q2);
}
void vkb_set_draw_area(int x1, int y1, int x2, int y2) { set_draw_area(g_vk, x1, y1, x2, y2); }
void vkb_get_draw_area(uint32_t* x1, uint32_t* y1, uint32_t* x2, uint32_t* y2) { get_draw_area(g_vk, x1, y1, x2, y2); }
void vkb_set_draw_offset(int x, int y) { sw_set_draw_offset(x, y); }

}  // extern "C"
