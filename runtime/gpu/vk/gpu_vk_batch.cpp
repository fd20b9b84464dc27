// gpu_vk_batch.cpp — the Vulkan renderer's two vertex batches: untextured ("geometry") and textured
// triangles collected straight into the mapped vertex buffers, each batch under one key (blend mode
// and mask flags; for textured batches also filtering and the texture window), and recorded by a
// flush into the one-shot work command buffer as draws into the VRAM image and, when a native-wide
// surface is current, a second time into that surface.
//
// The mask bit lives twice: in the VRAM image's alpha and in stencil bit 0. Every colour-writing
// draw keeps the two in step through the pipeline's stencil mode and reference (stencil_for). What a
// geometry flush drew widens the pack rectangle (so read-backs and textured drawing see it);
// textured triangles widen it when they are appended.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/gpu/vk/gpu_vk_internal.h"
#include "runtime/gpu/vk/gpu_vk_mask_cells.h"

namespace gpu_vk {

namespace {

// Orders a pass after the previous one's attachment writes, so that later drawing blends and tests
// against what earlier drawing left.
void attachment_barriers(VkCommandBuffer cb, VkImage depth_stencil, VkImage colour) {
    VkImageMemoryBarrier b[2] = {vk_struct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER),
                                 vk_struct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER)};
    b[0].srcAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b[0].dstAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b[0].oldLayout = b[0].newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    b[0].image = depth_stencil;
    b[0].subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
    b[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    b[1].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    b[1].oldLayout = b[1].newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    b[1].image = colour;
    b[1].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    for (VkImageMemoryBarrier& x : b) x.srcQueueFamilyIndex = x.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
                           VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT, 0, 0,
                           nullptr, 0, nullptr, 1, &b[0]);
    p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                           VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0, nullptr, 0, nullptr, 1, &b[1]);
}

// The drawing area's rows, clipped to VRAM, at the internal scale.
struct Rows {
    int first, count;
};
Rows area_rows() {
    const int y0 = std::max(g_vk.da_y1, 0), y1 = std::min(g_vk.da_y2, kVramH - 1);
    return {y0 * g_vk.scale, std::max(y1 - y0 + 1, 0) * g_vk.scale};
}

float wide_x_shift() { return float(view_shift + s_wide_offset - s_wide_cur_base); }

// A batch whose drawing cannot be recorded: its vertices are consumed. Said once per run.
void note_lost_batch() {
    if (s_lost_batches++ == 0) vk_msg("no work command buffer: drawing lost");
}

// Takes the work command buffer for the open batch {*base, *count} and closes it: its vertices
// are consumed whatever happens. The buffer comes first, because a synchronisation on the way moves
// the batch to the start of its buffer. `cb` is null when the drawing was lost (and counted).
struct Closed {
    VkCommandBuffer cb;
    uint32_t first, count;
};
Closed close_batch(uint32_t* base, uint32_t* count) {
    const VkCommandBuffer cb = batch_work_cb();
    const Closed c{cb, *base, *count};
    *count = 0;
    *base = c.first + c.count;
    if (!cb) note_lost_batch();
    return c;
}

void grow_box(VkRect* box, float x, float y) {
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y)), x1 = int(std::ceil(x)), y1 = int(std::ceil(y));
    if (!box->valid) {
        *box = VkRect{1, x0, y0, x1, y1};
        return;
    }
    box->x0 = std::min(box->x0, x0);
    box->y0 = std::min(box->y0, y0);
    box->x1 = std::max(box->x1, x1);
    box->y1 = std::max(box->y1, y1);
}

// The pick of drawing that writes mask bit 0 without the test, when no pixel of its box (one pixel
// wider, at either side) can hold the bit: the stencil there is 0 already, and a pipeline without
// the stencil test draws the same pixels faster. Only for the VRAM image; the wide surface keeps a
// stencil of its own.
StencilPick keep_clear_stencil(StencilPick pick, const VkRect& box) {
    if (pick.mode != 0 || pick.reference != 0 || !box.valid) return pick;
    if (mask_cells_any(s_mask_cells, box.x0 - 1, box.x1 - box.x0 + 3, box.y0 - 1, box.y1 + 1)) return pick;
    return {kStencilUntouched, 0};
}

// `build`: 0, or kGeoRecordsBuild for a batch with records (they map VRAM pixels; the shader takes
// a wide surface's shift out).
void draw_geo(VkCommandBuffer cb, int blend, StencilPick pick, const GeoPush& push, uint32_t first, uint32_t count,
              int build = 0) {
    VkPipeline pipe = get_pipeline(0, blend, pick.mode, 0, build);
    if (!pipe) return;
    p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
    p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, pick.reference);
    p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_geo, 0, 1, &s_ds_setup, 0, nullptr);
    p_vkCmdPushConstants(cb, s_pl_geo, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof push,
                         &push);
    const VkDeviceSize offset = 0;
    p_vkCmdBindVertexBuffers(cb, 0, 1, &s_vbuf, &offset);
    p_vkCmdDraw(cb, count, 1, first, 0);
}

// The two draws of a textured batch. Opaque: every texel with colour, then a stencil-only pass that
// gives the mask bit to the pixels whose last texel had bit 15 (the colour draw leaves that in the
// depth: later triangles of the batch may cover earlier ones). Semi-transparent (one triangle):
// texels without bit 15 opaque, then those with it blended (and marked). `build` is the fragment
// shader build (tex_build). The second draw only touches pixels of bit-15 texels, so it is left out
// when no texel the batch reads can have the bit; and an opaque batch with set-mask on has marked
// every pixel already. `own` is the first draw's pick.
void draw_tex(VkCommandBuffer cb, int blend, int build, TexPush push, uint32_t first, uint32_t count, StencilPick own) {
    const StencilPick marked = stencil_for(1, s_tb_check);
    struct Draw {
        int blend, variant, pass_select;
        StencilPick pick;
    };
    const int n = s_tb_bit15 && (blend || !s_tb_mask) ? 2 : 1;
    const Draw draws[2] = {{0, blend || n == 1 ? 0 : kVariantMaskDepth, blend ? 1 : 0, own},
                           blend ? Draw{blend, 0, 2, marked} : Draw{0, kVariantMaskDepthStencil, 2, marked}};
    const VkDeviceSize offset = 0;
    const VkDescriptorSet sets[2] = {s_ds_tex, s_ds_setup};
    p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_tex, 0, 2, sets, 0, nullptr);
    p_vkCmdBindVertexBuffers(cb, 0, 1, &s_tbuf, &offset);
    s_tex_bit15_draws += uint32_t(n - 1);
    for (int i = 0; i < n; ++i) {
        const Draw& d = draws[i];
        VkPipeline pipe = get_pipeline(1, d.blend, d.pick.mode, d.variant, build);
        if (!pipe) continue;
        push.pass_select = d.pass_select;
        p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
        p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, d.pick.reference);
        p_vkCmdPushConstants(cb, s_pl_tex, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof push,
                             &push);
        p_vkCmdDraw(cb, count, 1, first, 0);
    }
}

}  // namespace

// --- Passes --------------------------------------------------------------------------------------

void begin_geo_pass(VkCommandBuffer cb) {
    attachment_barriers(cb, s_ds_img, s_vram_img);
    const uint32_t s = uint32_t(g_vk.scale);
    VkRenderPassBeginInfo rp = vk_struct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    rp.renderPass = s_rpass;
    rp.framebuffer = s_fbo;
    rp.renderArea = {{0, 0}, {kVramW * s, kVramH * s}};
    p_vkCmdBeginRenderPass(cb, &rp, VK_SUBPASS_CONTENTS_INLINE);
}

void set_vp_scissor(VkCommandBuffer cb) {
    const int s = g_vk.scale;
    const VkViewport vp{0.0f, 0.0f, float(kVramW * s), float(kVramH * s), 0.0f, 1.0f};
    p_vkCmdSetViewport(cb, 0, 1, &vp);
    const int x0 = std::max(g_vk.da_x1, 0), x1 = std::min(g_vk.da_x2, kVramW - 1);
    const Rows rows = area_rows();
    const VkRect2D sc{{x0 * s, rows.first}, {uint32_t(std::max(x1 - x0 + 1, 0) * s), uint32_t(rows.count)}};
    p_vkCmdSetScissor(cb, 0, 1, &sc);
}

void wide_pass_begin(VkCommandBuffer cb) {
    const int c = s_wide_cur, s = g_vk.scale;
    ++s_perf_cur.wide;
    img_to(cb, s_wide_img[c], &s_wide_layout[c], VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    attachment_barriers(cb, s_wide_ds_img[c], s_wide_img[c]);
    VkRenderPassBeginInfo rp = vk_struct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    rp.renderPass = s_rpass;
    rp.framebuffer = s_wide_fb[c];
    rp.renderArea = {{0, 0}, {uint32_t(s_wide_w * s), uint32_t(kVramH * s)}};
    p_vkCmdBeginRenderPass(cb, &rp, VK_SUBPASS_CONTENTS_INLINE);
    const VkViewport vp{0.0f, 0.0f, float(s_wide_w * s), float(kVramH * s), 0.0f, 1.0f};
    p_vkCmdSetViewport(cb, 0, 1, &vp);
    // The drawing area's columns do not limit the wide surface; the view's pads do.
    const Rows rows = area_rows();
    const int width = std::max(s_wide_w - view_pad_left - view_pad_right, 0);
    const VkRect2D sc{{view_pad_left * s, rows.first}, {uint32_t(width * s), uint32_t(rows.count)}};
    p_vkCmdSetScissor(cb, 0, 1, &sc);
}

VkCommandBuffer batch_work_cb() {
    if (VkCommandBuffer cb = work_cb()) return cb;
    vk_gpu_sync_internal();
    return work_cb();
}

// --- Geometry batch ------------------------------------------------------------------------------

void geo_admit() {
    // Everything issued before this primitive is recorded first.
    flush_cpu_upload();
    flush_tex_batch();
    const int blend = g_vk.semi_en ? g_vk.semi_mode : -1;
    if (s_vcount > 0 && (blend != s_geo_semi || g_vk.mask_set != s_geo_mask || g_vk.mask_check != s_geo_check))
        flush_geometry();
    if (s_vcount == 0) {
        s_geo_semi = blend;
        s_geo_mask = g_vk.mask_set;
        s_geo_check = g_vk.mask_check;
    }
}

void geo_room(uint32_t n) {
    if (s_vbase + s_vcount + n <= kGeoVertices) return;
    flush_geometry();
    if (s_vbase + n > kGeoVertices) vk_gpu_sync_internal();
}

void geo_triangle(const VkGeoVertex v[3], const gpu_sw::TriRecord* rec) {
    if (!s_ready) return;
    geo_room(3);
    gpu_sw::TriRecord& r = setup_records()[(s_vbase + s_vcount) / 3];
    if (rec) {
        r = *rec;
        s_geo_records = 1;
    } else {
        r.w[0] = 0;  // kind 0: the vertices' colours
    }
    VkGeoVertex* dst = static_cast<VkGeoVertex*>(s_vmap) + s_vbase + s_vcount;
    for (int i = 0; i < 3; ++i) {
        VkGeoVertex p = v[i];
        p.a = s_geo_mask ? 1.0f : 0.0f;
        std::memcpy(dst + i, &p, sizeof p);
        grow_box(&s_geo_bbox, p.x, p.y);
    }
    s_vcount += 3;
    // A read-back from now on must record this batch first, or it would miss it.
    s_gpu_dirty = 1;
}

void flush_geometry() {
    if (s_vcount == 0 || !s_ready) return;
    const auto [cb, first, count] = close_batch(&s_vbase, &s_vcount);
    VkRect box = s_geo_bbox;
    s_geo_bbox.valid = 0;
    const bool mirror = !s_geo_mirror_suppress;
    s_geo_mirror_suppress = 0;
    const int build = s_geo_records ? kGeoRecordsBuild : 0;
    s_geo_records = 0;
    if (!cb) return;
    ++s_perf_cur.geo;
    if (box.valid) {
        box.x0 = std::max(box.x0, g_vk.da_x1);
        box.y0 = std::max(box.y0, g_vk.da_y1);
        box.x1 = std::min(box.x1, g_vk.da_x2);
        box.y1 = std::min(box.y1, g_vk.da_y2);
        box.valid = box.x0 <= box.x1 && box.y0 <= box.y1;
    }
    const int blend = s_geo_semi < 0 ? 0 : s_geo_semi + 1;
    const StencilPick pick = stencil_for(s_geo_mask, s_geo_check);
    vram_to_color_attachment(cb);
    begin_geo_pass(cb);
    set_vp_scissor(cb);
    GeoPush push{pixel_offset(), 0.0f, 512.0f, g_vk.scale};
    draw_geo(cb, blend, s_wide_cur >= 0 ? pick : keep_clear_stencil(pick, box), push, first, count, build);
    p_vkCmdEndRenderPass(cb);
    if (s_wide_cur >= 0 && mirror) {
        wide_pass_begin(cb);
        push.x_shift = wide_x_shift();
        push.x_divisor = float(s_wide_w) * 0.5f;
        draw_geo(cb, blend, pick, push, first, count, build);
        p_vkCmdEndRenderPass(cb);
    }
    vram_to_transfer_src(cb);
    s_work_pending = 1;
    if (box.valid) {
        pack_merge(box.x0, box.y0, box.x1, box.y1);
        if (s_geo_mask) mask_cells_mark(&s_mask_cells, box.x0, box.y0, box.x1, box.y1);
    }
    s_gpu_dirty = 1;
}

void wide_full_fill(float y0, float y1, float r, float g, float b) {
    if (s_wide_cur < 0 || !s_ready) return;
    geo_room(6);
    // The buffer first: a synchronisation on the way rewinds the vertex buffer, and vertices written
    // before it would be overwritten by the next batch while this draw still reads them.
    VkCommandBuffer cb = batch_work_cb();
    if (!cb) {
        note_lost_batch();
        return;
    }
    const uint32_t base = s_vbase + s_vcount;
    const float w = float(s_wide_w), a = s_geo_mask ? 1.0f : 0.0f;
    const VkGeoVertex fill[6] = {{0, y0, r, g, b, a}, {w, y0, r, g, b, a}, {w, y1, r, g, b, a},
                                 {0, y0, r, g, b, a}, {w, y1, r, g, b, a}, {0, y1, r, g, b, a}};
    std::memcpy(static_cast<VkGeoVertex*>(s_vmap) + base, fill, sizeof fill);
    for (const VkGeoVertex& v : fill) grow_box(&s_geo_bbox, v.x, v.y);
    s_vbase = base + 6;
    s_vcount = 0;
    wide_pass_begin(cb);
    const GeoPush push{pixel_offset(), 0.0f, w * 0.5f, g_vk.scale};
    draw_geo(cb, g_vk.semi_en ? g_vk.semi_mode + 1 : 0, stencil_for(g_vk.mask_set, g_vk.mask_check), push, base, 6);
    p_vkCmdEndRenderPass(cb);
    s_work_pending = 1;
}

// --- Textured batch ------------------------------------------------------------------------------

void tex_admit(int semi) {
    const int window[4] = {g_vk.tw_mask_x, g_vk.tw_mask_y, g_vk.tw_off_x, g_vk.tw_off_y};
    const bool joins = s_tcount > 0 && semi < 0 && s_tb_semi < 0 && g_vk.mask_set == s_tb_mask &&
                       g_vk.mask_check == s_tb_check && g_vk.texfilter == s_tb_filter &&
                       std::equal(window, window + 4, s_tb_twin) && s_tbase + s_tcount + 3 <= kTexVertices;
    if (joins) return;
    flush_tex_batch();
    if (s_tbase + 3 > kTexVertices) vk_gpu_sync_internal();
    s_tb_semi = semi;
    s_tb_mask = g_vk.mask_set;
    s_tb_check = g_vk.mask_check;
    s_tb_filter = g_vk.texfilter;
    std::copy(window, window + 4, s_tb_twin);
    s_tb_depths = 0;
    s_tb_perspective = 0;
    s_tb_bit15 = 0;
    s_tb_rows_kind = 0;
    s_tb_row_base = s_rows_n;
}

void flush_tex_batch() {
    if (s_tcount == 0 || !s_ready) return;
    const auto [cb, first, count] = close_batch(&s_tbase, &s_tcount);
    const VkRect box = s_tb_box;
    s_tb_box.valid = 0;
    if (!cb) return;
    ++s_perf_cur.tex;
    const int blend = s_tb_semi < 0 ? 0 : s_tb_semi + 1;
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    vram_to_color_attachment(cb);
    begin_geo_pass(cb);
    set_vp_scissor(cb);
    TexPush push{pixel_offset(), 0.0f, 512.0f, 0, s_tb_mask, s_tb_filter, g_vk.scale, 0, {}};
    std::copy(s_tb_twin, s_tb_twin + 4, push.window);
    // A batch of one colour depth draws with the build for it; mixed ones decode per vertex. Only
    // batches with perspective weights pay for the perspective-correct coordinates.
    const int depth = s_tb_depths == 1 ? 0 : s_tb_depths == 2 ? 1 : s_tb_depths == 4 ? 2 : 3;
    const bool window = s_tb_twin[0] != 0 || s_tb_twin[1] != 0;
    // Rows map VRAM pixels, which the wide surface shifts: it is drawn without them.
    const int build = tex_build(depth, s_tb_filter, window, s_tb_perspective);
    const int rows_build = build + tex_build(0, 0, 0, 0, s_tb_rows_kind);
    s_tb_rows_kind = 0;
    const StencilPick own = stencil_for(s_tb_mask, s_tb_check);
    draw_tex(cb, blend, rows_build, push, first, count, s_wide_cur >= 0 ? own : keep_clear_stencil(own, box));
    p_vkCmdEndRenderPass(cb);
    if (s_wide_cur >= 0) {
        wide_pass_begin(cb);
        push.x_shift = wide_x_shift();
        push.x_divisor = float(s_wide_w) * 0.5f;
        draw_tex(cb, blend, build, push, first, count, own);
        p_vkCmdEndRenderPass(cb);
    }
    vram_to_transfer_src(cb);
    s_work_pending = 1;
    s_gpu_dirty = 1;
}

}  // namespace gpu_vk
