// gpu_vk_transfer.cpp — keeping the three copies of VRAM coherent: CPU writes (pixels, fills,
// transfers) applied at once to the CPU VRAM by the software rasteriser and queued as merged
// rectangles; the upload flush that copies them into the raw image and, through the upload image
// and a blit with two stencil passes, into the VRAM image; the pack pass that turns GPU drawing into
// raw words; whole read-backs into the CPU VRAM; VRAM-to-VRAM copies; and the 24-bit policy, under
// which the CPU VRAM is authoritative.
//
// The CPU VRAM always holds what the software renderer would hold after the same calls: copies run
// through sw_copy_rect (wrapping at the VRAM edges, honouring the mask bits), and a read-back never
// overwrites CPU writes that have not reached the GPU yet.
#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/gpu/gpu_vram_pieces.h"
#include "runtime/gpu/sw/gpu_sw_renderer.h"
#include "runtime/gpu/vk/gpu_vk_internal.h"
#include "runtime/gpu/vk/gpu_vk_mask_cells.h"
#include "runtime/netplay/netplay_hooks.h"

namespace gpu_vk {

void merge_into(VkRect* r, int x0, int y0, int x1, int y1) {
    if (r->valid) {
        r->x0 = std::min(r->x0, x0);
        r->y0 = std::min(r->y0, y0);
        r->x1 = std::max(r->x1, x1);
        r->y1 = std::max(r->y1, y1);
    } else {
        *r = VkRect{1, x0, y0, x1, y1};
    }
}

namespace {

// The whole list and one more rectangle as one box, when the list can grow no further.
void collapse_list(int x0, int y0, int x1, int y1) {
    VkRect box{1, x0, y0, x1, y1};
    for (int i = 0; i < s_up_nrects; ++i)
        merge_into(&box, s_up_rects[i].x0, s_up_rects[i].y0, s_up_rects[i].x1, s_up_rects[i].y1);
    s_up_rects[0] = box;
    s_up_nrects = 1;
}

void policy_step() {
    if (s_ctx_ok) vkb_depth24_upload_policy();
}

struct Staging {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
};

// Both upload buffers, or neither. A first refusal may only mean that finished work still holds
// buffers on the deferred list: one synchronisation frees them, and the request is made again.
bool upload_staging(uint64_t words, Staging* a, Staging* b) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt) vk_gpu_sync_internal();
        if (!make_staging(words * 2, &a->buffer, &a->memory, &a->mapped)) continue;
        if (make_staging(words * 4, &b->buffer, &b->memory, &b->mapped)) return true;
        staging_release(a->buffer, a->memory);  // not recorded anywhere yet
    }
    return false;
}

struct BlitPush {
    float pixel_offset;
    int32_t pass_select, set_mask, scale;
    int32_t delta[2];
    int32_t pad[2];
    int32_t dst[4];
};
static_assert(sizeof(BlitPush) == 48 && offsetof(BlitPush, dst) == 32, "blit push block layout");

void blit_draw(VkCommandBuffer cb, BlitPush push, StencilPick pick, int pass_select) {
    VkPipeline pipe = get_pipeline(2, 0, pick.mode, 0);
    if (!pipe) return;
    push.pass_select = pass_select;
    p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
    p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, pick.reference);
    p_vkCmdPushConstants(cb, s_pl_blit, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof push, &push);
    p_vkCmdDraw(cb, 6, 1, 0, 0);
}

// Begins a blit pass into the VRAM image from `view` (bound through a set of the ring), or, with a
// null view, a pass that only clears.
VkCommandBuffer begin_blit_pass(VkImageView view, VkImage source, VkImageLayout* source_layout) {
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (view) {
        set = take_blit_set();
        VkDescriptorImageInfo ii{s_samp, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        VkWriteDescriptorSet w = vk_struct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        w.dstSet = set;
        w.descriptorCount = 1;
        w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        w.pImageInfo = &ii;
        p_vkUpdateDescriptorSets(s_dev, 1, &w, 0, nullptr);
    }
    VkCommandBuffer cb = work_cb();
    if (!cb) return VK_NULL_HANDLE;
    if (view) img_to(cb, source, source_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    vram_to_color_attachment(cb);
    begin_geo_pass(cb);
    const float s = float(g_vk.scale);
    const VkViewport vp{0.0f, 0.0f, kVramW * s, kVramH * s, 0.0f, 1.0f};
    p_vkCmdSetViewport(cb, 0, 1, &vp);
    if (set) p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_blit, 0, 1, &set, 0, nullptr);
    return cb;
}

void end_blit_pass(VkCommandBuffer cb) {
    p_vkCmdEndRenderPass(cb);
    vram_to_transfer_src(cb);
    s_work_pending = 1;
    s_gpu_dirty = 1;
}

// Inclusive VRAM rectangle (clipped to VRAM) as an internal-resolution scissor.
void set_scissor(VkCommandBuffer cb, int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, kVramW - 1);
    y1 = std::min(y1, kVramH - 1);
    const int s = g_vk.scale;
    const VkRect2D sc{{x0 * s, y0 * s}, {uint32_t(std::max(x1 - x0 + 1, 0) * s), uint32_t(std::max(y1 - y0 + 1, 0) * s)}};
    p_vkCmdSetScissor(cb, 0, 1, &sc);
}

// A transfer that carries the displayed 24-bit picture (it overlaps the displayed band and has a
// frame's size): the CPU VRAM shows it, the GPU need not have it while the policy lasts.
bool is_depth24_frame(int x, int y, int w, int h) {
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    const int dx = di.display_x & 0x3FF, dy = di.display_y & 0x1FF;
    const int band = std::max(8, (di.width * 3 + 1) >> 1);
    const int lines = std::max(1, int(di.height));
    const int tx = x & 0x3FF, ty = y & 0x1FF;
    const bool overlap = dx < tx + w && tx < dx + band && dy < ty + h && ty < dy + lines;
    const bool frame = (h >= lines - 8 && h <= lines + 16 && w >= (3 * band) >> 2) ||
                       int64_t{w} * h >= (int64_t{band} * lines) >> 1;
    return overlap && frame;
}

}  // namespace

// --- Upload list ---------------------------------------------------------------------------------

void up_add(int x0, int y0, int x1, int y1) {
    x1 = std::min(x1, kVramW - 1);
    y1 = std::min(y1, kVramH - 1);
    if (x0 > x1 || y0 > y1) return;
    for (int i = 0; i < s_up_nrects; ++i) {
        VkRect& e = s_up_rects[i];
        if (x0 >= e.x0 && x1 <= e.x1 && y0 >= e.y0 && y1 <= e.y1) return;
        if (x0 <= e.x0 && x1 >= e.x1 && y0 <= e.y0 && y1 >= e.y1) {
            e = VkRect{1, x0, y0, x1, y1};
            return;
        }
        if (e.y0 == y0 && e.y1 == y1 && x0 <= e.x1 + 1 && e.x0 - 1 <= x1) {
            e.x0 = std::min(e.x0, x0);
            e.x1 = std::max(e.x1, x1);
            return;
        }
        if (e.x0 == x0 && e.x1 == x1 && y0 <= e.y1 + 1 && e.y0 - 1 <= y1) {
            e.y0 = std::min(e.y0, y0);
            e.y1 = std::max(e.y1, y1);
            return;
        }
    }
    if (s_up_nrects == kUploadRects) {
        if (s_ready) flush_cpu_upload();
        // Before the targets exist, or when the flush could not run, nothing may be lost: one box.
        if (s_up_nrects == kUploadRects) {
            collapse_list(x0, y0, x1, y1);
            return;
        }
    }
    s_up_rects[s_up_nrects++] = VkRect{1, x0, y0, x1, y1};
}

void up_add_transfer(int x, int y, int w, int h) {
    gpu_vram_pieces(x, y, w, h, [](int x0, int y0, int x1, int y1) { up_add(x0, y0, x1, y1); });
}

void flush_cpu_upload() {
    if (s_up_nrects == 0 || !s_ready || !g_vk.vram) return;
    VkRect rects[kUploadRects];
    const int n = s_up_nrects;
    std::memcpy(rects, s_up_rects, sizeof(VkRect) * size_t(n));
    s_up_nrects = 0;
    // Drawing issued before the writes goes first.
    flush_tex_batch();
    flush_geometry();
    ++s_perf_cur.upload;

    // Even word counts keep every region 4-byte aligned in A and 8-byte aligned in B.
    uint64_t words = 0;
    for (int i = 0; i < n; ++i) {
        const uint64_t c = uint64_t(rects[i].x1 - rects[i].x0 + 1) * uint64_t(rects[i].y1 - rects[i].y0 + 1);
        words += c + (c & 1);
    }
    Staging a, b;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    if (upload_staging(words, &a, &b)) {
        cb = work_cb();
        if (!cb) {
            staging_release(a.buffer, a.memory);
            staging_release(b.buffer, b.memory);
        }
    }
    // Without a work buffer the writes stay queued (the CPU VRAM holds them); no read-back
    // overwrites them meanwhile.
    auto keep_queued = [&] {
        std::memcpy(s_up_rects, rects, sizeof(VkRect) * size_t(n));
        s_up_nrects = n;
    };
    if (!cb) {
        keep_queued();
        return;
    }

    VkBufferImageCopy raw_regions[kUploadRects] = {}, rgba_regions[kUploadRects] = {};
    // Per rectangle: whether any word has the mask bit, and whether any lacks it.
    uint16_t masked[kUploadRects] = {}, unmasked[kUploadRects] = {};
    // The cells where some uploaded word has the mask bit.
    VkMaskCells found{};
    auto* words16 = static_cast<uint16_t*>(a.mapped);
    auto* words32 = static_cast<uint32_t*>(b.mapped);
    uint64_t o = 0;
    for (int i = 0; i < n; ++i) {
        const VkRect& r = rects[i];
        const int w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
        uint16_t all_or = 0, all_and = 0xFFFF;
        for (int row = 0; row < h; ++row) {
            const uint16_t* src = g_vk.vram + size_t(r.y0 + row) * kVramW + r.x0;
            uint16_t* d16 = words16 + o + uint64_t(row) * uint64_t(w);
            uint32_t* d32 = words32 + o + uint64_t(row) * uint64_t(w);
            std::memcpy(d16, src, size_t(w) * 2);
            uint16_t row_or = 0;
            for (int k = 0; k < w; ++k) {
                const uint32_t v = src[k];
                row_or |= uint16_t(v);
                all_and &= uint16_t(v);
                // R, G, B bytes hold the 5-bit channels in their top bits; alpha the mask bit.
                d32[k] = ((v & 31u) << 3) | (((v >> 5) & 31u) << 11) | (((v >> 10) & 31u) << 19) |
                         ((v & 0x8000u) ? 0xFF000000u : 0u);
            }
            all_or |= row_or;
            if (row_or & 0x8000) {
                uint64_t cells = 0;
                for (int k = 0; k < w; ++k)
                    if (src[k] & 0x8000) cells |= uint64_t{1} << ((r.x0 + k) / kMaskCell);
                found.rows[(r.y0 + row) / kMaskCell] |= cells;
            }
        }
        masked[i] = all_or & 0x8000;
        unmasked[i] = ~all_and & 0x8000;
        const VkImageSubresourceLayers layers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        raw_regions[i] = {o * 2, 0, 0, layers, {r.x0, r.y0, 0}, {uint32_t(w), uint32_t(h), 1}};
        rgba_regions[i] = {o * 4, 0, 0, layers, {r.x0, r.y0, 0}, {uint32_t(w), uint32_t(h), 1}};
        const uint64_t c = uint64_t(w) * uint64_t(h);
        o += c + (c & 1);
    }
    // Marked at once, whatever happens to the rest of the upload.
    mask_cells_merge(&s_mask_cells, found);
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    p_vkCmdCopyBufferToImage(cb, a.buffer, s_raw_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(n), raw_regions);
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    img_to(cb, s_up_img, &s_up_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    p_vkCmdCopyBufferToImage(cb, b.buffer, s_up_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(n), rgba_regions);
    s_work_pending = 1;
    defer_staging_release(a.buffer, a.memory);
    defer_staging_release(b.buffer, b.memory);
    // A full deferred list synchronises, which submits the work buffer the copies went into: what
    // follows goes into the open one.
    cb = work_cb();
    if (!cb) {
        keep_queued();
        return;
    }

    // Each VRAM pixel gets its word over its s x s block, and its stencil the word's bit 15.
    // A rectangle without mask bits is copied (scaled by replication above scale 1) and its stencil
    // cleared to 0: the same pixels as the blit, without sampling each texel on the way, which CPU
    // devices do slowly. A rectangle with mask bits is blitted: pass 1 draws the words without the
    // mask bit with stencil reference 0 (left out when every word has it), pass 2 those with it
    // with reference 1. Rectangles may overlap; they all read the same CPU VRAM, so order is free.
    int blitted = 0, copied = 0;
    for (int i = 0; i < n; ++i) (masked[i] ? blitted : copied) += 1;
    if (copied) {
        img_to(cb, s_up_img, &s_up_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        const int s = g_vk.scale;
        const VkImageSubresourceLayers layers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        for (int i = 0; i < n; ++i) {
            if (masked[i]) continue;
            const VkRect& r = rects[i];
            const int w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
            if (s == 1) {
                const VkImageCopy region{layers, {r.x0, r.y0, 0}, layers, {r.x0, r.y0, 0}, {uint32_t(w), uint32_t(h), 1}};
                p_vkCmdCopyImage(cb, s_up_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, s_vram_img,
                                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
            } else {
                VkImageBlit region{};
                region.srcSubresource = region.dstSubresource = layers;
                region.srcOffsets[0] = {r.x0, r.y0, 0};
                region.srcOffsets[1] = {r.x1 + 1, r.y1 + 1, 1};
                region.dstOffsets[0] = {r.x0 * s, r.y0 * s, 0};
                region.dstOffsets[1] = {(r.x1 + 1) * s, (r.y1 + 1) * s, 1};
                p_vkCmdBlitImage(cb, s_up_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, s_vram_img,
                                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, VK_FILTER_NEAREST);
            }
        }
    }
    cb = begin_blit_pass(blitted ? s_up_view : VK_NULL_HANDLE, s_up_img, &s_up_layout);
    if (!cb) return;
    for (int i = 0; i < n; ++i) {
        const VkRect& r = rects[i];
        ++s_perf_cur.blit;
        if (!masked[i]) {
            const int s = g_vk.scale;
            VkClearAttachment clear{VK_IMAGE_ASPECT_STENCIL_BIT, 0, {}};
            clear.clearValue.depthStencil = {0.0f, 0};
            const VkClearRect rect{
                {{r.x0 * s, r.y0 * s}, {uint32_t((r.x1 - r.x0 + 1) * s), uint32_t((r.y1 - r.y0 + 1) * s)}}, 0, 1};
            p_vkCmdClearAttachments(cb, 1, &clear, 1, &rect);
            continue;
        }
        set_scissor(cb, r.x0, r.y0, r.x1, r.y1);
        BlitPush push{pixel_offset(), 0, 0, g_vk.scale, {0, 0}, {0, 0}, {r.x0, r.y0, r.x1 + 1, r.y1 + 1}};
        if (unmasked[i]) blit_draw(cb, push, StencilPick{0, 0}, 1);
        blit_draw(cb, push, StencilPick{0, 1}, 2);
    }
    end_blit_pass(cb);
    // The uploaded words now stand in every pixel of the rectangles: a cell one of them covers
    // whole holds the bit exactly when an uploaded word of it has it.
    for (int i = 0; i < n; ++i)
        mask_cells_clear_covered(&s_mask_cells, rects[i].x0, rects[i].y0, rects[i].x1, rects[i].y1);
    mask_cells_merge(&s_mask_cells, found);
}

// --- Pack and read-back --------------------------------------------------------------------------

void pack_merge(int x0, int y0, int x1, int y1) { merge_into(&s_pack_dirty, x0, y0, x1, y1); }
void withheld_merge(int x0, int y0, int x1, int y1) { merge_into(&s_depth24_withheld, x0, y0, x1, y1); }

void pack_flush() {
    if (!s_ready || !s_pack_dirty.valid) return;
    // Without a work buffer the rectangle stays for the next pack.
    VkCommandBuffer cb = work_cb();
    if (!cb) return;
    const VkRect r = s_pack_dirty;
    s_pack_dirty.valid = 0;
    merge_into(&s_packed_unread, r.x0, r.y0, r.x1, r.y1);
    ++s_perf_cur.pack;
    vram_to_shader_read(cb);
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_GENERAL);
    p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, s_pipe_pack);
    p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, s_pl_pack, 0, 1, &s_ds_pack, 0, nullptr);
    const int32_t push[3] = {g_vk.scale, r.x0, r.y0};
    p_vkCmdPushConstants(cb, s_pl_pack, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof push, push);
    p_vkCmdDispatch(cb, uint32_t((r.x1 - r.x0 + 8) / 8), uint32_t((r.y1 - r.y0 + 8) / 8), 1);
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    vram_to_transfer_src(cb);
    s_work_pending = 1;
}

namespace {

// The VRAM word offsets of the pixels that an open CPU-to-VRAM transfer has written: they stand in
// the CPU VRAM only until the transfer's last pixel comes and the renderer receives the rectangle.
template <class Fn>
void for_each_arrived_pixel(Fn&& fn) {
    int x = 0, y = 0, w = 0, h = 0;
    uint32_t arrived = 0;
    if (!gpu_vram_write_in_progress(&x, &y, &w, &h, &arrived) || w <= 0) return;
    for (uint32_t i = 0; i < arrived; ++i)
        fn(size_t((y + int(i / uint32_t(w))) & (kVramH - 1)) * kVramW + size_t((x + int(i % uint32_t(w))) & (kVramW - 1)));
}

}  // namespace

int read_gpu_vram(uint16_t* dst) {
    if (!s_ready || !dst) return 0;
    flush_cpu_upload();
    flush_tex_batch();
    flush_geometry();
    // CPU writes still queued are newer than the GPU image: it is not current.
    if (s_up_nrects > 0) return 0;
    // Only what the GPU drew since the last pack needs packing: every other raw word came in with
    // the same upload as its VRAM image pixels, and packing those gives the same word back. (A
    // whole-VRAM pack costs a CPU device several milliseconds per read-back.)
    pack_flush();
    if (s_pack_dirty.valid) return 0;  // not packed: the raw image misses what was drawn
    Staging st;
    if (!make_staging(kVramBytes, &st.buffer, &st.memory, &st.mapped)) return 0;
    VkCommandBuffer cb = work_cb();
    if (!cb) {
        staging_release(st.buffer, st.memory);
        return 0;
    }
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    const VkBufferImageCopy region{0, 0, 0, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, 0, 0}, {kVramW, kVramH, 1}};
    p_vkCmdCopyImageToBuffer(cb, s_raw_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, st.buffer, 1, &region);
    VkBufferMemoryBarrier host = vk_struct<VkBufferMemoryBarrier>(VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER);
    host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    host.srcQueueFamilyIndex = host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    host.buffer = st.buffer;
    host.size = VK_WHOLE_SIZE;
    p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &host, 0,
                           nullptr);
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    s_work_pending = 1;
    vk_gpu_sync_internal();
    // A transfer still open (a display mode switch, a capture or a mask test between its words
    // reads back) keeps what it wrote; the GPU's words there are older.
    std::vector<uint16_t> kept;
    if (dst == gpu_get_vram()) for_each_arrived_pixel([&](size_t at) { kept.push_back(dst[at]); });
    std::memcpy(dst, st.mapped, kVramBytes);
    if (!kept.empty()) {
        size_t k = 0;
        for_each_arrived_pixel([&](size_t at) { dst[at] = kept[k++]; });
    }
    staging_release(st.buffer, st.memory);
    return 1;
}

void ensure_cpu() {
    if (!s_ready || !s_gpu_dirty || !g_vk.vram) return;
    // The CPU VRAM is authoritative under the 24-bit policy and during netplay.
    if (s_depth24_skip_up || psx_netplay_active()) {
        s_gpu_dirty = 0;
        return;
    }
    if (!read_gpu_vram(g_vk.vram)) return;
    s_gpu_dirty = 0;
    // Only the packed rows can differ from what the CPU VRAM held; captures that copy dirty rows
    // must see them.
    const VkRect& u = s_packed_unread;
    if (u.valid) gpu_vram_dirty_mark_rows(u.y0, u.y1 - u.y0 + 1);
    s_packed_unread = VkRect{};
}

void reset_transfer_state() {
    s_up_nrects = 0;
    s_pack_dirty = VkRect{};
    s_packed_unread = VkRect{};
    s_depth24_skip_up = 0;
    s_depth24_withheld = VkRect{};
    // Until the first upload says otherwise, any word may have the mask bit.
    mask_cells_mark_all(&s_mask_cells);
}

}  // namespace gpu_vk

using namespace gpu_vk;

extern "C" {

int vkb_depth24_upload_policy(void) {
    if (!s_ctx_ok) return 0;
    const int d = gpu_display_is_depth24() ? 1 : 0;
    if (d && !s_depth24_skip_up) {
        flush_cpu_upload();
        flush_tex_batch();
        flush_geometry();
        ensure_cpu();
        // Rectangles a flush could not send are kept for the end of the policy, not dropped.
        for (int i = 0; i < s_up_nrects; ++i)
            merge_into(&s_depth24_withheld, s_up_rects[i].x0, s_up_rects[i].y0, s_up_rects[i].x1, s_up_rects[i].y1);
        s_up_nrects = 0;
    } else if (!d && s_depth24_skip_up) {
        s_depth24_skip_up = 0;
        // Frames withheld from the GPU meanwhile reach it now, before any read-back could carry
        // the GPU's older band into the CPU VRAM.
        if (s_depth24_withheld.valid) {
            up_add(s_depth24_withheld.x0, s_depth24_withheld.y0, s_depth24_withheld.x1, s_depth24_withheld.y1);
            s_depth24_withheld.valid = 0;
        }
        flush_cpu_upload();
        gpu_depth24_upload_span_reset();
    }
    s_depth24_skip_up = d;
    return d;
}

void vkb_vram_write(int x, int y, uint16_t value) {
    policy_step();
    sw_vram_write(x, y, value);
    if (s_ctx_ok) up_add(x & 0x3FF, y & 0x1FF, x & 0x3FF, y & 0x1FF);
}

uint16_t vkb_vram_read(int x, int y) {
    policy_step();
    ensure_cpu();
    return g_vk.vram ? g_vk.vram[size_t(y & 0x1FF) * kVramW + size_t(x & 0x3FF)] : 0;
}

void vkb_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    policy_step();
    sw_fill_rect(x, y, w, h, colour);
    // Every piece the software fill wrapped to the other side goes to the GPU too.
    if (s_ctx_ok) up_add_transfer(x, y, w, h);
}

void vkb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    policy_step();
    sw_vram_transfer_in(x, y, w, h, src);
    if (!s_ctx_ok || !src || w <= 0 || h <= 0) return;
    if (s_depth24_skip_up && gpu_display_is_depth24() && (w > 256 || h > 256) && is_depth24_frame(x, y, w, h)) {
        if (w > 1023 && h > 511) {
            up_add_transfer(x, y, w, h);
        } else {
            // Withheld while the policy lasts; its box goes up when the policy ends.
            gpu_vram_pieces(x, y, w, h,
                           [](int x0, int y0, int x1, int y1) { merge_into(&s_depth24_withheld, x0, y0, x1, y1); });
        }
        return;
    }
    up_add_transfer(x, y, w, h);
}

void vkb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    policy_step();
    ensure_cpu();
    if (w <= 0 || h <= 0 || !dst) return;
    if (!g_vk.vram) {
        std::memset(dst, 0, size_t(w) * size_t(h) * 2);
        return;
    }
    sw_vram_transfer_out(x, y, w, h, dst);  // wraps at the VRAM edges, as the console does
}

void vkb_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
    if (!s_ctx_ok || w <= 0 || h <= 0) return;
    policy_step();
    flush_cpu_upload();
    src_x &= 0x3FF;
    src_y &= 0x1FF;
    dst_x &= 0x3FF;
    dst_y &= 0x1FF;
    w = std::min(w, kVramW);
    h = std::min(h, kVramH);
    const bool cpu_authoritative = s_depth24_skip_up != 0;
    if (cpu_authoritative) sw_copy_rect(src_x, src_y, dst_x, dst_y, w, h);
    flush_tex_batch();
    flush_geometry();

    // A copy that crosses a VRAM edge wraps on the console. The GPU copy cannot, so the current
    // VRAM comes back to the CPU, is copied there, and the destination goes up as uploads (at
    // native resolution: the destination loses its high-resolution detail). The same when CPU
    // writes are still queued (their flush found no staging memory): the GPU's source is stale;
    // and when no work buffer can be had, so that no later read-back takes the copy away.
    const bool crosses = src_x + w > kVramW || dst_x + w > kVramW || src_y + h > kVramH || dst_y + h > kVramH;
    VkCommandBuffer cb = crosses || s_up_nrects > 0 ? VK_NULL_HANDLE : work_cb();
    if (!cb) {
        if (!cpu_authoritative) {
            ensure_cpu();
            sw_copy_rect(src_x, src_y, dst_x, dst_y, w, h);
        }
        up_add_transfer(dst_x, dst_y, w, h);
        return;
    }

    ++s_perf_cur.copy;
    const int s = g_vk.scale;
    vram_to_transfer_src(cb);
    img_to(cb, s_scratch_img, &s_scratch_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkImageSubresourceLayers layers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    const VkImageCopy region{layers, {src_x * s, src_y * s, 0}, layers, {src_x * s, src_y * s, 0},
                             {uint32_t(w * s), uint32_t(h * s), 1}};
    p_vkCmdCopyImage(cb, s_vram_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, s_scratch_img,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    ++s_perf_cur.blit;
    s_work_pending = 1;
    // Each internal pixel comes one to one from the snapshot of the source, so an overlapping
    // copy reads its source as it was; check-mask protects destination pixels with bit 15.
    if ((cb = begin_blit_pass(s_scratch_view, s_scratch_img, &s_scratch_layout))) {
        set_scissor(cb, dst_x, dst_y, dst_x + w - 1, dst_y + h - 1);
        BlitPush push{pixel_offset(), 0, g_vk.mask_set, 1, {(src_x - dst_x) * s, (src_y - dst_y) * s}, {0, 0},
                      {dst_x, dst_y, dst_x + w, dst_y + h}};
        blit_draw(cb, push, stencil_for(g_vk.mask_set, g_vk.mask_check), 1);
        blit_draw(cb, push, stencil_for(1, g_vk.mask_check), 2);
        end_blit_pass(cb);
        pack_merge(dst_x, dst_y, dst_x + w - 1, dst_y + h - 1);
        if (g_vk.mask_set || mask_cells_any(s_mask_cells, src_x, w, src_y, src_y + h - 1))
            mask_cells_mark(&s_mask_cells, dst_x, dst_y, dst_x + w - 1, dst_y + h - 1);
    }
    // Under the 24-bit policy a source in the withheld area is stale on the GPU, and so is what
    // was copied from it: the destination goes up from the CPU VRAM with the withheld area.
    const VkRect& held = s_depth24_withheld;
    if (cpu_authoritative && held.valid && src_x <= held.x1 && held.x0 <= src_x + w - 1 && src_y <= held.y1 &&
        held.y0 <= src_y + h - 1)
        merge_into(&s_depth24_withheld, dst_x, dst_y, dst_x + w - 1, dst_y + h - 1);
    if (g_vk.vram && !cpu_authoritative) sw_copy_rect(src_x, src_y, dst_x, dst_y, w, h);
}

void vk_renderer_sync_cpu(void) {
    policy_step();
    ensure_cpu();
}

void vk_renderer_restage_vram_after_savestate(void) {
    if (!s_ctx_ok || !g_vk.vram) return;
    s_up_nrects = 0;
    s_depth24_skip_up = 0;
    s_depth24_withheld = VkRect{};
    up_add(0, 0, kVramW - 1, kVramH - 1);
    flush_cpu_upload();
    if (gpu_display_is_depth24()) s_depth24_skip_up = 1;
}

}  // extern "C"
