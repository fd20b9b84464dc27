// gpu_vk_wide.cpp — the native-wide surfaces: up to four colour and depth-stencil images of
// s_wide_w VRAM pixels by 512 (at the internal scale), one per display base, made when a base is
// first targeted or cleared; the wide slots of the backend table (configure, view, target, clears
// and the wide readout). The batches draw their second pass into the current surface
// (gpu_vk_batch.cpp). Wide surfaces are GPU images only: they never reach the CPU VRAM.
#include <algorithm>

#include "runtime/gpu/gpu_wide_rules.h"
#include "runtime/gpu/vk/gpu_vk_internal.h"

namespace gpu_vk {

namespace {

void flush_batches() {
    flush_tex_batch();
    flush_geometry();
}

// A new surface's first content: colour transparent black, depth 0 and every mask bit clear.
void clear_new_surface(VkCommandBuffer cb, int slot) {
    s_wide_layout[slot] = VK_IMAGE_LAYOUT_UNDEFINED;
    img_to(cb, s_wide_img[slot], &s_wide_layout[slot], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkClearColorValue zero{};
    const VkImageSubresourceRange colour{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdClearColorImage(cb, s_wide_img[slot], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &colour);
    img_to(cb, s_wide_img[slot], &s_wide_layout[slot], VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);

    clear_depth_stencil(cb, s_wide_ds_img[slot], VK_IMAGE_LAYOUT_UNDEFINED, 0.0f);
    s_work_pending = 1;
}

using gpu_wide::Rows;

// Clears rectangles of the slot's surface to the colour's 5-bit channels, with alpha and stencil
// from its mask bit, by attachment clears inside the wide render pass.
void clear_rects(int slot, const VkClearRect* rects, uint32_t n, uint16_t c) {
    VkCommandBuffer cb = work_cb();
    if (!cb) return;
    const int s = g_vk.scale;
    img_to(cb, s_wide_img[slot], &s_wide_layout[slot], VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    // Ordered after earlier drawing into the surface, as a batch's pass is.
    VkMemoryBarrier mb = vk_struct<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
    mb.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    mb.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                       VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    const VkPipelineStageFlags stages = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                                        VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                                        VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
    p_vkCmdPipelineBarrier(cb, stages, stages, 0, 1, &mb, 0, nullptr, 0, nullptr);
    VkRenderPassBeginInfo rp = vk_struct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    rp.renderPass = s_rpass;
    rp.framebuffer = s_wide_fb[slot];
    rp.renderArea = {{0, 0}, {uint32_t(s_wide_w * s), uint32_t(kVramH * s)}};
    p_vkCmdBeginRenderPass(cb, &rp, VK_SUBPASS_CONTENTS_INLINE);
    if (n) {
        VkClearAttachment att[2] = {};
        att[0].aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
        att[0].colorAttachment = 0;
        // Each 5-bit channel as a drawn colour stores it (c << 3), so a cleared row and a rectangle
        // of the same colour come out alike.
        const auto unorm5 = [](int v) { return float(v & 31) * 8.0f / 255.0f; };
        att[0].clearValue.color = {{unorm5(c), unorm5(c >> 5), unorm5(c >> 10), (c & 0x8000) ? 1.0f : 0.0f}};
        att[1].aspectMask = VK_IMAGE_ASPECT_STENCIL_BIT;
        att[1].clearValue.depthStencil = {0.0f, (c & 0x8000) ? 1u : 0u};
        p_vkCmdClearAttachments(cb, 2, att, n, rects);
    }
    p_vkCmdEndRenderPass(cb);
    s_work_pending = 1;
}

// What a clear of lines y .. y + h - 1 of base's surface starts with: the batches drawn, the
// surface (made when needed), the count, and the rows; -1 when there is nothing to clear.
int clear_target(int base, int y, int h, Rows* rows) {
    flush_batches();
    const int slot = wide_surf_for(base);
    if (slot < 0) return -1;
    ++s_perf_cur.wclr;
    *rows = gpu_wide::clear_rows(y, h, g_vk.scale);
    return rows->r0 < rows->r1 ? slot : -1;
}

int found_slot(int base) {
    for (int i = 0; i < kWideSlots; ++i)
        if (s_wide_img[i] && s_wide_base[i] == base) return i;
    return -1;
}

}  // namespace

int wide_surf_for(int base) {
    if (s_wide_w <= 0 || !s_ready) return -1;
    if (const int found = found_slot(base); found >= 0) return found;
    int slot = -1;
    for (int i = 0; i < kWideSlots && slot < 0; ++i)
        if (!s_wide_img[i]) slot = i;
    if (slot < 0) return -1;
    const uint32_t s = uint32_t(g_vk.scale), w = uint32_t(s_wide_w) * s, h = uint32_t(kVramH) * s;
    if (!make_image(VK_FORMAT_R8G8B8A8_UNORM, w, h,
                    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT, &s_wide_img[slot], &s_wide_mem[slot], &s_wide_view[slot]) ||
        !make_image(s_ds_format, w, h, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, &s_wide_ds_img[slot],
                    &s_wide_ds_mem[slot], &s_wide_ds_view[slot]))
        return -1;
    const VkImageView views[2] = {s_wide_view[slot], s_wide_ds_view[slot]};
    VkFramebufferCreateInfo fi = vk_struct<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    fi.renderPass = s_rpass;
    fi.attachmentCount = 2;
    fi.pAttachments = views;
    fi.width = w;
    fi.height = h;
    fi.layers = 1;
    if (p_vkCreateFramebuffer(s_dev, &fi, nullptr, &s_wide_fb[slot]) != VK_SUCCESS) {
        s_wide_fb[slot] = VK_NULL_HANDLE;
        return -1;
    }
    VkCommandBuffer cb = work_cb();
    if (!cb) return -1;
    clear_new_surface(cb, slot);
    s_wide_base[slot] = base;
    return slot;
}

void wide_free_all() {
    bool any = false;
    for (int i = 0; i < kWideSlots; ++i) any = any || s_wide_img[i] || s_wide_ds_img[i] || s_wide_fb[i];
    if (any && s_queue && p_vkQueueWaitIdle) p_vkQueueWaitIdle(s_queue);
    for (int i = 0; i < kWideSlots; ++i) {
        destroy_object(p_vkDestroyFramebuffer, s_wide_fb[i]);
        destroy_object(p_vkDestroyImageView, s_wide_view[i]);
        destroy_object(p_vkDestroyImage, s_wide_img[i]);
        destroy_object(p_vkFreeMemory, s_wide_mem[i]);
        destroy_object(p_vkDestroyImageView, s_wide_ds_view[i]);
        destroy_object(p_vkDestroyImage, s_wide_ds_img[i]);
        destroy_object(p_vkFreeMemory, s_wide_ds_mem[i]);
        s_wide_layout[i] = VK_IMAGE_LAYOUT_UNDEFINED;
        s_wide_base[i] = -1;
    }
    s_wide_cur = -1;
}

}  // namespace gpu_vk

using namespace gpu_vk;

namespace {

// Rows r0 .. r0 + n - 1 of the slot's surface, each W = s * s_wide_w pixels, handed to `take` as
// the stored R8G8B8A8 bytes once the GPU has finished with the surface. 0 when no staging memory or
// command buffer could be had.
template <typename Take>
int read_surface_rows(int slot, int r0, int n, Take take) {
    const int W = g_vk.scale * s_wide_w;
    VkBuffer buf = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    void* map = nullptr;
    if (!make_staging(uint64_t(n) * uint64_t(W) * 4, &buf, &mem, &map)) return 0;
    VkCommandBuffer cb = work_cb();
    if (!cb) {
        staging_release(buf, mem);
        return 0;
    }
    img_to(cb, s_wide_img[slot], &s_wide_layout[slot], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    const VkBufferImageCopy region{0, 0, 0, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, r0, 0},
                                   {uint32_t(W), uint32_t(n), 1}};
    p_vkCmdCopyImageToBuffer(cb, s_wide_img[slot], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buf, 1, &region);
    VkMemoryBarrier host = vk_struct<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
    host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &host, 0, nullptr, 0,
                           nullptr);
    img_to(cb, s_wide_img[slot], &s_wide_layout[slot], VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    s_work_pending = 1;
    vk_gpu_sync_internal();
    take(static_cast<const uint8_t*>(map), W);
    staging_release(buf, mem);
    return n * W;
}

}  // namespace

extern "C" {

void vkb_wide_configure(int width, int margin) {
    if (!s_ready || (width == s_wide_w && margin == s_wide_offset)) return;
    flush_batches();
    if (width <= 0) {
        vk_gpu_sync_internal();
        wide_free_all();
        s_wide_w = 0;
        s_wide_offset = 0;
        return;
    }
    if (width != s_wide_w) {
        vk_gpu_sync_internal();
        wide_free_all();
    }
    s_wide_w = width;
    s_wide_offset = margin;
}

void vkb_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    gpu_wide::update_view(enabled, shift, pad_left, pad_right, &view_enabled, &view_shift, &view_pad_left,
                          &view_pad_right, [] { flush_batches(); });
}

uintptr_t vkb_wide_set_target(int base) {
    if (!s_ready) {
        s_wide_cur = -1;
        return 0;
    }
    if (s_wide_cur < 0 || s_wide_base[s_wide_cur] != base) {
        flush_batches();
        s_wide_cur = wide_surf_for(base);
    }
    s_wide_cur_base = base;
    return 0;
}

void vkb_wide_disable_target(void) {
    if (s_wide_cur < 0) return;
    flush_batches();
    s_wide_cur = -1;
}

void vkb_wide_clear(int base, int y, int h, uint16_t colour) {
    if (!s_ready || s_wide_w <= 0) return;
    Rows rows{};
    const int slot = clear_target(base, y, h, &rows);
    if (slot < 0) return;
    const VkClearRect rect{{{0, rows.r0}, {uint32_t(s_wide_w * g_vk.scale), uint32_t(rows.r1 - rows.r0)}}, 0, 1};
    clear_rects(slot, &rect, 1, colour);
}

void vkb_wide_clear_margins(int base, int y, int h, uint16_t colour, int flags) {
    if (!s_ready || s_wide_w <= 0 || s_wide_offset <= 0) return;
    Rows rows{};
    const int slot = clear_target(base, y, h, &rows);
    if (slot < 0) return;
    if (!gpu_wide::margins_fit(s_wide_offset, s_wide_w, g_vk.scale)) return;
    const int M = g_vk.scale * s_wide_offset, W = g_vk.scale * s_wide_w;
    const uint32_t rh = uint32_t(rows.r1 - rows.r0);
    VkClearRect rects[2];
    uint32_t n = 0;
    if (flags & 1) rects[n++] = {{{0, rows.r0}, {uint32_t(M), rh}}, 0, 1};
    if (flags & 2) rects[n++] = {{{W - M, rows.r0}, {uint32_t(M), rh}}, 0, 1};
    clear_rects(slot, rects, n, colour);
}

int vkb_render_wide_display(uint32_t* out, int pitch, int base, int y, int h) {
    if (!s_ready || s_wide_w <= 0 || !out) return 0;
    const int slot = found_slot(base);  // a readout never makes a surface
    if (slot < 0) return 0;
    flush_cpu_upload();
    flush_batches();
    const Rows rows = gpu_wide::read_rows(y, h, g_vk.scale);
    const int n = rows.r1 - rows.r0;
    if (n <= 0) return 0;
    // The stored 8-bit channels as they are (R8G8B8A8 in memory), alpha forced opaque.
    return read_surface_rows(slot, rows.r0, n, [&](const uint8_t* src, int W) {
        for (int k = 0; k < n; ++k) {
            uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + size_t(k) * size_t(pitch));
            const uint8_t* p = src + size_t(k) * size_t(W) * 4;
            for (int x = 0; x < W; ++x, p += 4) row[x] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    });
}

int vkb_wide_dump_full(uint32_t* out, int capacity, int* width, int* height, int base) {
    if (!s_ready || s_wide_w <= 0 || !out || capacity <= 0) return 0;
    const int slot = found_slot(base);
    if (slot < 0) return 0;
    flush_cpu_upload();
    flush_batches();
    const int W = g_vk.scale * s_wide_w, H = kVramH * g_vk.scale;
    // A buffer short of the whole surface takes as many whole rows from the top as fit.
    const int n = std::min(H, capacity / W);
    if (n <= 0) return 0;
    const int got = read_surface_rows(slot, 0, n, [&](const uint8_t* src, int) {
        // Alpha kept: it carries each pixel's mask bit.
        const uint8_t* p = src;
        for (size_t i = 0; i < size_t(n) * size_t(W); ++i, p += 4)
            out[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    });
    if (got > 0) {
        if (width) *width = W;
        if (height) *height = n;
    }
    return got;
}

}  // extern "C"
