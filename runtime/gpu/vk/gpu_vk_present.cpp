// gpu_vk_present.cpp — presentation into the swapchain: acquiring a frame slot, the letterboxed
// picture (the present pass: one full-screen triangle sampling the source into the letterbox
// viewport, or a blit when the pass cannot be made), CPU pictures and black frames, the overlays
// copied on top, submission and present with their timings, and the performance ring with its
// JSON form.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/gpu/latency_ring.h"
#include "runtime/gpu/video_telemetry.h"
#include "runtime/gpu/vk/gpu_vk_geometry.h"
#include "runtime/gpu/vk/gpu_vk_internal.h"
#include "runtime/gpu/vk/spv_present_frag.h"
#include "runtime/gpu/vk/spv_present_vert.h"
#include "runtime/state/rewind.h"
#include "runtime/ui/rewind_strip.h"
#include "runtime/ui/menus.h"
#include "runtime/ui/osd.h"

namespace gpu_vk {

int s_aspect_num = 4, s_aspect_den = 3;
int s_pp_failed;
VkOverlaySource g_vk_overlay_sources[4] = {host_osd_image, host_osd_volume_image, psx_rewind_overlay_image,
                                           psx_host_menu_overlay_image};
int (*g_vk_overlay_done)(void) = host_osd_present_done;

namespace {

VkShaderModule s_pp_vs, s_pp_fs;
VkSampler s_pp_near, s_pp_lin;
VkDescriptorSetLayout s_pp_dsl;
VkDescriptorPool s_pp_pool;
VkDescriptorSet s_pp_ds[2];
VkPipelineLayout s_pp_pl;
VkRenderPass s_pp_rp;
VkPipeline s_pp_pipe;
VkImageView s_pp_views[kMaxSwapImages];
VkFramebuffer s_pp_fbs[kMaxSwapImages];
int s_pp_device_ok;
int s_pp_fallback_said;

// The CPU picture's staging buffer and image, kept while the picture size stays.
VkBuffer s_cpres_buf;
VkDeviceMemory s_cpres_mem;
void* s_cpres_map;
VkImage s_cpres_img;
VkDeviceMemory s_cpres_imem;
VkImageLayout s_cpres_layout;
int s_cpres_w, s_cpres_h;

// Overlay staging: one region of s_osd_cap bytes per frame slot, because the other slot's frame
// may still be reading its overlays while this one writes.
VkBuffer s_osd_buf;
VkDeviceMemory s_osd_mem;
void* s_osd_map;
uint64_t s_osd_cap;

uint32_t us_since(uint64_t t0) { return ticks_to_us(SDL_GetPerformanceCounter() - t0); }

// --- Present pass objects ------------------------------------------------------------------------

VkSampler make_sampler(VkFilter filter) {
    VkSamplerCreateInfo ci = vk_struct<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    ci.magFilter = ci.minFilter = filter;
    ci.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    ci.addressModeU = ci.addressModeV = ci.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    VkSampler s = VK_NULL_HANDLE;
    if (p_vkCreateSampler(s_dev, &ci, nullptr, &s) != VK_SUCCESS) return VK_NULL_HANDLE;
    return s;
}

bool pp_init_device_objects() {
    if (s_pp_device_ok) return true;
    s_pp_vs = make_module(spv_present_vert, sizeof spv_present_vert);
    s_pp_fs = make_module(spv_present_frag, sizeof spv_present_frag);
    s_pp_near = make_sampler(VK_FILTER_NEAREST);
    s_pp_lin = make_sampler(VK_FILTER_LINEAR);
    if (!s_pp_vs || !s_pp_fs || !s_pp_near || !s_pp_lin) return false;
    const VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                               VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo lci = vk_struct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    lci.bindingCount = 1;
    lci.pBindings = &binding;
    if (p_vkCreateDescriptorSetLayout(s_dev, &lci, nullptr, &s_pp_dsl) != VK_SUCCESS) {
        s_pp_dsl = VK_NULL_HANDLE;
        return false;
    }
    const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2};
    VkDescriptorPoolCreateInfo pci = vk_struct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    pci.maxSets = 2;
    pci.poolSizeCount = 1;
    pci.pPoolSizes = &size;
    if (p_vkCreateDescriptorPool(s_dev, &pci, nullptr, &s_pp_pool) != VK_SUCCESS) {
        s_pp_pool = VK_NULL_HANDLE;
        return false;
    }
    const VkDescriptorSetLayout layouts[2] = {s_pp_dsl, s_pp_dsl};
    VkDescriptorSetAllocateInfo ai = vk_struct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    ai.descriptorPool = s_pp_pool;
    ai.descriptorSetCount = 2;
    ai.pSetLayouts = layouts;
    if (p_vkAllocateDescriptorSets(s_dev, &ai, s_pp_ds) != VK_SUCCESS) {
        s_pp_ds[0] = s_pp_ds[1] = VK_NULL_HANDLE;
        return false;
    }
    if (!create_pipeline_layout(&s_pp_dsl, 1, VK_SHADER_STAGE_FRAGMENT_BIT, 16, &s_pp_pl)) return false;
    s_pp_device_ok = 1;
    return true;
}

bool pp_init_swapchain_objects() {
    if (s_pp_pipe) return true;
    VkAttachmentDescription att{};
    att.format = s_sc_format;
    att.samples = VK_SAMPLE_COUNT_1_BIT;
    att.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    att.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    att.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    att.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    att.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    att.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;  // the overlays are copied in next
    const VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &ref;
    VkSubpassDependency deps[2] = {};
    deps[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    deps[0].dstSubpass = 0;
    deps[0].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[0].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    deps[1].srcSubpass = 0;
    deps[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    deps[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[1].dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
    deps[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    deps[1].dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
    VkRenderPassCreateInfo rci = vk_struct<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
    rci.attachmentCount = 1;
    rci.pAttachments = &att;
    rci.subpassCount = 1;
    rci.pSubpasses = &sub;
    rci.dependencyCount = 2;
    rci.pDependencies = deps;
    if (p_vkCreateRenderPass(s_dev, &rci, nullptr, &s_pp_rp) != VK_SUCCESS) {
        s_pp_rp = VK_NULL_HANDLE;
        return false;
    }

    VkPipelineShaderStageCreateInfo stages[2] = {
        vk_struct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO),
        vk_struct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO)};
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = s_pp_vs;
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = s_pp_fs;
    stages[1].pName = "main";
    VkPipelineVertexInputStateCreateInfo vin = vk_struct<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    VkPipelineColorBlendAttachmentState blend{};
    blend.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo cbs = vk_struct<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    cbs.attachmentCount = 1;
    cbs.pAttachments = &blend;
    const VkDynamicState dyn[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    TrianglePipeline tp;
    tp.stages = stages;
    tp.vertex_input = &vin;
    tp.color_blend = &cbs;
    tp.dynamic = dyn;
    tp.dynamic_count = 2;
    tp.layout = s_pp_pl;
    tp.render_pass = s_pp_rp;
    return create_triangle_pipeline(tp, "present", &s_pp_pipe) == VK_SUCCESS;
}

void pp_release_swapchain() {
    for (VkFramebuffer& fb : s_pp_fbs) destroy_object(p_vkDestroyFramebuffer, fb);
    for (VkImageView& v : s_pp_views) destroy_object(p_vkDestroyImageView, v);
    destroy_object(p_vkDestroyPipeline, s_pp_pipe);
    destroy_object(p_vkDestroyRenderPass, s_pp_rp);
}

void cpres_cache_free() {
    destroy_object(p_vkDestroyImage, s_cpres_img);
    destroy_object(p_vkFreeMemory, s_cpres_imem);
    if (s_cpres_buf) staging_destroy(s_cpres_buf, s_cpres_mem);
    s_cpres_buf = VK_NULL_HANDLE;
    s_cpres_mem = VK_NULL_HANDLE;
    s_cpres_map = nullptr;
    s_cpres_w = s_cpres_h = 0;
    s_cpres_layout = VK_IMAGE_LAYOUT_UNDEFINED;
}

void osd_staging_free() {
    if (s_osd_buf) staging_destroy(s_osd_buf, s_osd_mem);
    s_osd_buf = VK_NULL_HANDLE;
    s_osd_mem = VK_NULL_HANDLE;
    s_osd_map = nullptr;
    s_osd_cap = 0;
}

// --- Frames --------------------------------------------------------------------------------------

struct Frame {
    VkCommandBuffer cb;
    VkImage image;
    uint32_t index, slot;
    // The layouts of the images the frame's commands move, as they were before (a frame that is
    // never submitted puts them back).
    VkImageLayout* layouts[2];
    VkImageLayout was[2];
    int n_layouts;
};

// Notes the tracked layout of an image the frame is about to move.
void frame_moves(Frame* f, VkImageLayout* layout) {
    if (f->n_layouts >= 2) return;
    f->layouts[f->n_layouts] = layout;
    f->was[f->n_layouts++] = *layout;
}

// Waits for the frame slot, acquires a swapchain image and begins the slot's command buffer. 0 when
// the frame is to be skipped (no swapchain, out of date: then it is made again, or another result).
int acquire_present(Frame* f) {
    if (!s_swapchain && !create_swapchain()) return 0;
    const uint32_t slot = s_frame_idx & 1;
    // A slot whose sync objects could not be made again after a failed submission tries once more
    // each frame; until it succeeds no frame is shown.
    if ((!s_fence[slot] || !s_sem_acquire[slot]) && !make_frame_sync(int(slot))) return 0;
    p_vkWaitForFences(s_dev, 1, &s_fence[slot], VK_TRUE, UINT64_MAX);
    uint32_t index = 0;
    const uint64_t t0 = SDL_GetPerformanceCounter();
    const VkResult r =
        p_vkAcquireNextImageKHR(s_dev, s_swapchain, UINT64_MAX, s_sem_acquire[slot], VK_NULL_HANDLE, &index);
    s_perf_cur.acquire_us += us_since(t0);
    if (r == VK_ERROR_OUT_OF_DATE_KHR) {
        p_vkDeviceWaitIdle(s_dev);
        destroy_swapchain();
        create_swapchain();
        return 0;
    }
    if ((r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) || index >= s_sc_count) return 0;
    p_vkResetFences(s_dev, 1, &s_fence[slot]);
    p_vkResetCommandBuffer(s_cmd[slot], 0);
    VkCommandBufferBeginInfo bi = vk_struct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    p_vkBeginCommandBuffer(s_cmd[slot], &bi);
    *f = Frame{s_cmd[slot], s_sc_images[index], index, slot, {}, {}, 0};
    return 1;
}

void image_barrier(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to, VkPipelineStageFlags src,
                   VkPipelineStageFlags dst, VkAccessFlags src_access, VkAccessFlags dst_access) {
    VkImageMemoryBarrier b = vk_struct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    b.srcAccessMask = src_access;
    b.dstAccessMask = dst_access;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdPipelineBarrier(cb, src, dst, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// The swapchain image from UNDEFINED to TRANSFER_DST, cleared to opaque black, ready for a blit.
void sc_clear_black(VkCommandBuffer cb, VkImage image) {
    image_barrier(cb, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, VK_ACCESS_TRANSFER_WRITE_BIT);
    const VkClearColorValue black{{0.0f, 0.0f, 0.0f, 1.0f}};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdClearColorImage(cb, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
    image_barrier(cb, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                  VK_ACCESS_TRANSFER_WRITE_BIT);
}

// The present pass into the swapchain image: black outside `box`, the source window sampled inside.
int pp_draw(const Frame& f, VkImageView source, int linear, VkBox box, const float window[4]) {
    if (f.index >= uint32_t(kMaxSwapImages) || f.index >= s_sc_count) return 0;
    if (!s_pp_views[f.index]) {
        VkImageViewCreateInfo vi = vk_struct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
        vi.image = f.image;
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = s_sc_format;
        vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        if (p_vkCreateImageView(s_dev, &vi, nullptr, &s_pp_views[f.index]) != VK_SUCCESS) {
            s_pp_views[f.index] = VK_NULL_HANDLE;
            return 0;
        }
    }
    if (!s_pp_fbs[f.index]) {
        VkFramebufferCreateInfo fi = vk_struct<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
        fi.renderPass = s_pp_rp;
        fi.attachmentCount = 1;
        fi.pAttachments = &s_pp_views[f.index];
        fi.width = s_sc_extent.width;
        fi.height = s_sc_extent.height;
        fi.layers = 1;
        if (p_vkCreateFramebuffer(s_dev, &fi, nullptr, &s_pp_fbs[f.index]) != VK_SUCCESS) {
            s_pp_fbs[f.index] = VK_NULL_HANDLE;
            return 0;
        }
    }
    VkDescriptorImageInfo ii{linear ? s_pp_lin : s_pp_near, source, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet w = vk_struct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    w.dstSet = s_pp_ds[f.slot];
    w.dstBinding = 0;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w.pImageInfo = &ii;
    p_vkUpdateDescriptorSets(s_dev, 1, &w, 0, nullptr);
    const VkClearValue clear{{{0.0f, 0.0f, 0.0f, 1.0f}}};
    VkRenderPassBeginInfo rp = vk_struct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    rp.renderPass = s_pp_rp;
    rp.framebuffer = s_pp_fbs[f.index];
    rp.renderArea = {{0, 0}, s_sc_extent};
    rp.clearValueCount = 1;
    rp.pClearValues = &clear;
    p_vkCmdBeginRenderPass(f.cb, &rp, VK_SUBPASS_CONTENTS_INLINE);
    // A window too narrow or too low for any line of the picture (one pixel across) gets a box
    // without area: the pass only clears it, as a viewport without area is not allowed.
    if (box.x1 > box.x0 && box.y1 > box.y0) {
        const VkViewport vp{float(box.x0), float(box.y0), float(box.x1 - box.x0), float(box.y1 - box.y0), 0.0f, 1.0f};
        const VkRect2D sc{{box.x0, box.y0}, {uint32_t(box.x1 - box.x0), uint32_t(box.y1 - box.y0)}};
        p_vkCmdSetViewport(f.cb, 0, 1, &vp);
        p_vkCmdSetScissor(f.cb, 0, 1, &sc);
        p_vkCmdBindPipeline(f.cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pp_pipe);
        p_vkCmdBindDescriptorSets(f.cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pp_pl, 0, 1, &s_pp_ds[f.slot], 0, nullptr);
        p_vkCmdPushConstants(f.cb, s_pp_pl, VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16, window);
        p_vkCmdDraw(f.cb, 3, 1, 0, 0);
    }
    p_vkCmdEndRenderPass(f.cb);
    return 1;
}

// Whether the present pass can be used, making its objects on first use; says once when not.
bool present_pass_ready() {
    if (s_pp_failed) return false;
    if (pp_init_device_objects() && pp_init_swapchain_objects()) return true;
    s_pp_failed = 1;
    if (!s_pp_fallback_said) {
        s_pp_fallback_said = 1;
        std::printf("vessik: vulkan: present pass unavailable, using blit\n");
    }
    return false;
}

// The blit fallback: the swapchain image cleared black, the source rectangle (image pixels) scaled
// into the box.
void blit_picture(const Frame& f, VkImage source, VkImageLayout* layout, int sx0, int sy0, int sx1, int sy1,
                  VkBox box, int linear) {
    sc_clear_black(f.cb, f.image);
    img_to(f.cb, source, layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    VkImageBlit region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.srcOffsets[0] = {sx0, sy0, 0};
    region.srcOffsets[1] = {sx1, sy1, 1};
    region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstOffsets[0] = {box.x0, box.y0, 0};
    region.dstOffsets[1] = {box.x1, box.y1, 1};
    p_vkCmdBlitImage(f.cb, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, f.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                     1, &region, linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
}

bool bgra_format() { return s_sc_format == VK_FORMAT_B8G8R8A8_UNORM || s_sc_format == VK_FORMAT_B8G8R8A8_SRGB; }

// Copies the shown overlays into the swapchain image (in TRANSFER_DST), through this slot's region
// of the overlay staging buffer.
void compose_overlays(const Frame& f) {
    struct Shown {
        const uint32_t* px;
        int w, h;
    } shown[4] = {};
    uint64_t need = 0;
    int any = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t* px = nullptr;
        int w = 0, h = 0;
        if (!g_vk_overlay_sources[i] || !g_vk_overlay_sources[i](&px, &w, &h) || !px || w < 1 || h < 1) continue;
        shown[i] = {px, w, h};
        need += uint64_t(w) * uint64_t(h) * 4;
        any = 1;
    }
    if (!any || !bgra_format()) return;
    if (s_osd_cap < need) {
        p_vkQueueWaitIdle(s_queue);
        osd_staging_free();
        if (!make_staging(need * 2, &s_osd_buf, &s_osd_mem, &s_osd_map)) {
            s_osd_buf = VK_NULL_HANDLE;
            s_osd_mem = VK_NULL_HANDLE;
            s_osd_map = nullptr;
            return;  // no overlays this frame
        }
        s_osd_cap = need;
    }
    const int W = int(s_sc_extent.width), H = int(s_sc_extent.height);
    uint64_t offset = uint64_t(f.slot) * s_osd_cap;
    for (int i = 0; i < 4; ++i) {
        if (!shown[i].px) continue;
        const auto [px, w, h] = shown[i];
        int x = 0, y = 0;
        overlay_position(i, W, H, w, h, i == 2 ? psx_rewind_slide() : 0.0f, &x, &y);
        const uint64_t bytes = uint64_t(w) * uint64_t(h) * 4;
        VkOverlayCut cut{};
        if (overlay_cut(W, H, w, h, x, y, &cut)) {
            std::memcpy(static_cast<uint8_t*>(s_osd_map) + offset, px, bytes);
            VkBufferImageCopy region{};
            region.bufferOffset = offset + (uint64_t(cut.src_y) * uint64_t(w) + uint64_t(cut.src_x)) * 4;
            region.bufferRowLength = uint32_t(w);
            region.bufferImageHeight = uint32_t(h);
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageOffset = {cut.dst_x, cut.dst_y, 0};
            region.imageExtent = {uint32_t(cut.w), uint32_t(cut.h), 1};
            p_vkCmdCopyBufferToImage(f.cb, s_osd_buf, f.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        }
        offset += bytes;
    }
}

// A frame whose submission failed: its fence will never be signalled, its acquire semaphore stays
// signalled and its swapchain image acquired, so waiting on the slot or acquiring with it again
// would hang. The frame is dropped (said once): the slot's sync objects are made afresh, the
// swapchain is made again at the next frame (which gives the image back), and the images the frame
// would have moved keep the layouts they still have.
void drop_unsubmitted_frame(const Frame& f) {
    if (s_present_submit_failures++ == 0) vk_msg("present submit failed: frame dropped");
    p_vkDeviceWaitIdle(s_dev);
    for (int i = f.n_layouts - 1; i >= 0; --i) *f.layouts[i] = f.was[i];
    destroy_swapchain();
    make_frame_sync(int(f.slot));
}

// Overlays, the present layout, submission with the slot's fence, and the present with its reports.
// 0 when the submission failed and the frame was dropped.
int finish_present(const Frame& f) {
    compose_overlays(f);
    if (g_vk_overlay_done) (void)g_vk_overlay_done();
    image_barrier(f.cb, f.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, 0);
    p_vkEndCommandBuffer(f.cb);
    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
    VkSubmitInfo si = vk_struct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    si.waitSemaphoreCount = 1;
    si.pWaitSemaphores = &s_sem_acquire[f.slot];
    si.pWaitDstStageMask = &wait_stage;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &f.cb;
    si.signalSemaphoreCount = 1;
    si.pSignalSemaphores = &s_sem_present[f.index];
    if (p_vkQueueSubmit(s_queue, 1, &si, s_fence[f.slot]) != VK_SUCCESS) {
        drop_unsubmitted_frame(f);
        return 0;
    }

    const uint64_t t0 = SDL_GetPerformanceCounter();
    psx_video_telemetry_compose(3, g_vk.scale, 0, 0, int(s_sc_extent.width), int(s_sc_extent.height), 0, 0);
    VkPresentInfoKHR pi = vk_struct<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
    pi.waitSemaphoreCount = 1;
    pi.pWaitSemaphores = &s_sem_present[f.index];
    pi.swapchainCount = 1;
    pi.pSwapchains = &s_swapchain;
    pi.pImageIndices = &f.index;
    const VkResult r = p_vkQueuePresentKHR(s_queue, &pi);
    psx_video_telemetry_present(r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR ? 1 : 0);
    s_perf_cur.present_us += us_since(t0);
    ++s_frame_idx;
    return 1;
}

void close_perf_record() {
    s_perf_cur.f = s_present_idx++;
    s_perf_cur.qpc = SDL_GetPerformanceCounter();
    s_perf_ring[s_perf_head % kPerfRing] = s_perf_cur;
    ++s_perf_head;
    s_perf_cur = VkPerfFrame{};
}

// Everything drawn so far recorded, submitted and finished.
void settle_drawing(bool with_upload) {
    if (with_upload) flush_cpu_upload();
    flush_tex_batch();
    flush_geometry();
    vk_gpu_sync_internal();
}

}  // namespace

// --- Placement -----------------------------------------------------------------------------------

VkBox letterbox_rect(int64_t W, int64_t H, int64_t num, int64_t den) {
    if (num <= 0 || den <= 0) num = 4, den = 3;
    const int64_t fitted_h = W * den / num;
    if (H >= fitted_h) {
        const int64_t y0 = (H - fitted_h) >> 1;
        return {0, int(y0), int(W), int(y0 + fitted_h)};
    }
    const int64_t fitted_w = num * H / den;
    const int64_t x0 = (W - fitted_w) / 2;
    return {int(x0), 0, int(x0 + fitted_w), int(H)};
}

VkBox cpu_picture_rect(VkBox box, int h) {
    if (h < 1 || h >= 240) return box;
    const int64_t B = box.y1 - box.y0;
    const int64_t t = int64_t(h) * B >= 240 ? int64_t(h) * B / 240 : 1;
    box.y0 = int(box.y0 + (B - t) / 2);
    box.y1 = int(box.y0 + t);
    return box;
}

void overlay_position(int which, int W, int H, int w, int h, float slide, int* x, int* y) {
    switch (which) {
    case 0:  // messages
        *x = 8;
        *y = 8;
        break;
    case 1:  // volume bar: right edge, vertically centred
        *x = W > w + 8 ? W - w - 8 : 8;
        *y = H > h ? (H - h) >> 1 : 8;
        break;
    case 2:  // rewind strip: centred, sliding up from the bottom edge
        *x = W > w ? (W - w) >> 1 : 0;
        *y = H - int(float(h) * slide + 0.5f);
        break;
    default:  // menu: centred
        *x = W > w ? (W - w) >> 1 : 0;
        *y = H > h ? (H - h) >> 1 : 0;
        break;
    }
}

int overlay_cut(int W, int H, int w, int h, int x, int y, VkOverlayCut* cut) {
    if (w < 1 || h < 1) return 0;
    // Rows above the top edge (the rewind strip sliding in on a short window) and columns left of
    // the left edge are cut, so no copy reaches outside the image.
    const int sx = x < 0 ? -x : 0, sy = y < 0 ? -y : 0;
    const int dx = x + sx, dy = y + sy;
    const int cw = std::min(w - sx, W - dx), ch = std::min(h - sy, H - dy);
    if (cw <= 0 || ch <= 0) return 0;
    *cut = VkOverlayCut{sx, sy, dx, dy, cw, ch};
    return 1;
}

void present_release(bool all) {
    pp_release_swapchain();
    if (!all) return;
    destroy_object(p_vkDestroyPipelineLayout, s_pp_pl);
    destroy_object(p_vkDestroyDescriptorPool, s_pp_pool);  // its sets go with it
    s_pp_ds[0] = s_pp_ds[1] = VK_NULL_HANDLE;
    destroy_object(p_vkDestroyDescriptorSetLayout, s_pp_dsl);
    destroy_object(p_vkDestroySampler, s_pp_near);
    destroy_object(p_vkDestroySampler, s_pp_lin);
    destroy_object(p_vkDestroyShaderModule, s_pp_vs);
    destroy_object(p_vkDestroyShaderModule, s_pp_fs);
    s_pp_device_ok = 0;
    s_pp_failed = 0;
    s_pp_fallback_said = 0;
    cpres_cache_free();
    osd_staging_free();
}

// The geometry provider's source for a VRAM present (gpu_vk_geometry.cpp).
int geometry_present_source(int x, int y, int w, int h, int force_43, VkImage* image, VkImageView* view,
                            VkImageLayout** layout, int* ox, int* oy);

}  // namespace gpu_vk

using namespace gpu_vk;

extern "C" {

int vk_renderer_present_vram(int x, int y, int w, int h, int linear, int force_43) {
    if (!s_ctx_ok) return 0;
    VkImage src = s_vram_img;
    VkImageView view = s_vram_view;
    VkImageLayout* layout = &s_vram_layout;
    int ox = x, oy = y;
    const int generated = geometry_present_source(x, y, w, h, force_43, &src, &view, &layout, &ox, &oy);
    settle_drawing(true);
    Frame f{};
    if (!acquire_present(&f)) return 1;
    frame_moves(&f, layout);
    const int num = force_43 ? 4 : s_aspect_num, den = force_43 ? 3 : s_aspect_den;
    s_perf_cur.aspect_num = num;
    s_perf_cur.aspect_den = den;
    const VkBox box = letterbox_rect(s_sc_extent.width, s_sc_extent.height, num, den);
    img_to(f.cb, src, layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    bool drawn = false;
    if (present_pass_ready()) {
        const float window[4] = {float(ox) / kVramW, float(oy) / kVramH, float(ox + w) / kVramW, float(oy + h) / kVramH};
        drawn = pp_draw(f, view, linear, box, window) != 0;
        // The VRAM image rests in TRANSFER_SRC between frames, as the drawing code expects.
        if (src == s_vram_img) vram_to_transfer_src(f.cb);
    }
    if (!drawn) {
        const int s = g_vk.scale;
        blit_picture(f, src, layout, ox * s, oy * s, (ox + w) * s, (oy + h) * s, box, linear);
    }
    if (!finish_present(f)) return 1;
    s_perf_cur.generated = generated ? 1 : 0;
    close_perf_record();
    return 1;
}

int vk_renderer_present_wide(int base_x, int y, int h, int linear) {
    if (!s_ctx_ok || !s_ready || s_wide_w <= 0) return 0;
    int slot = -1;
    for (int i = 0; i < kWideSlots && slot < 0; ++i)
        if (s_wide_img[i] && s_wide_base[i] == base_x) slot = i;
    if (slot < 0) return 0;
    settle_drawing(true);
    Frame f{};
    if (!acquire_present(&f)) return 1;
    frame_moves(&f, &s_wide_layout[slot]);
    const int W = s_wide_w, s = g_vk.scale;
    const int e = W - 2 * s_wide_offset > 0 ? W - 2 * s_wide_offset : W;
    const VkBox box = letterbox_rect(s_sc_extent.width, s_sc_extent.height, 4 * int64_t(W), 3 * int64_t(e));
    img_to(f.cb, s_wide_img[slot], &s_wide_layout[slot], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    bool drawn = false;
    if (present_pass_ready()) {
        const float window[4] = {0.0f, float(y) / kVramH, 1.0f, float(y + h) / kVramH};
        drawn = pp_draw(f, s_wide_view[slot], linear, box, window) != 0;
    }
    if (!drawn)
        blit_picture(f, s_wide_img[slot], &s_wide_layout[slot], 0, std::max(0, y * s), W * s,
                     std::min(kVramH * s, (y + h) * s), box, linear);
    img_to(f.cb, s_wide_img[slot], &s_wide_layout[slot], VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    if (!finish_present(f)) return 1;
    close_perf_record();
    return 1;
}

void vk_renderer_present_cpu(const uint32_t* pixels, int w, int h, int linear, int force_43) {
    vk_geometry_invalidate();
    if (!s_ctx_ok || !pixels || w <= 0 || h <= 0) {
        vk_renderer_present_blank();
        return;
    }
    settle_drawing(false);
    const uint64_t bytes = uint64_t(w) * uint64_t(h) * 4;
    if (w != s_cpres_w || h != s_cpres_h) {
        p_vkQueueWaitIdle(s_queue);
        cpres_cache_free();
        const bool made =
            make_staging(bytes, &s_cpres_buf, &s_cpres_mem, &s_cpres_map) &&
            make_image(VK_FORMAT_B8G8R8A8_UNORM, uint32_t(w), uint32_t(h),
                       VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                       &s_cpres_img, &s_cpres_imem, nullptr);
        if (!made) {
            cpres_cache_free();
            vk_renderer_present_blank();
            return;
        }
        s_cpres_w = w;
        s_cpres_h = h;
        s_cpres_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    }
    std::memcpy(s_cpres_map, pixels, bytes);
    Frame f{};
    if (!acquire_present(&f)) return;
    frame_moves(&f, &s_cpres_layout);
    img_to(f.cb, s_cpres_img, &s_cpres_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {uint32_t(w), uint32_t(h), 1};
    p_vkCmdCopyBufferToImage(f.cb, s_cpres_buf, s_cpres_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    const VkBox box = cpu_picture_rect(
        letterbox_rect(s_sc_extent.width, s_sc_extent.height, force_43 ? 4 : s_aspect_num, force_43 ? 3 : s_aspect_den),
        h);
    blit_picture(f, s_cpres_img, &s_cpres_layout, 0, 0, w, h, box, linear);
    if (!finish_present(f)) return;
    // The staging buffer is written again by the next CPU picture.
    p_vkQueueWaitIdle(s_queue);
    close_perf_record();
}

void vk_renderer_present_blank(void) {
    if (!s_ctx_ok) return;
    vk_geometry_invalidate();
    settle_drawing(false);
    Frame f{};
    if (!acquire_present(&f)) return;
    sc_clear_black(f.cb, f.image);
    if (!finish_present(f)) return;
    close_perf_record();
}

void vk_renderer_set_display_aspect(int num, int den) {
    if (num <= 0 || den <= 0) num = 4, den = 3;
    if (num != s_aspect_num || den != s_aspect_den) vk_geometry_invalidate();
    s_aspect_num = num;
    s_aspect_den = den;
}

int vk_perf_json(char* buf, int size, int max) {
    if (!buf || size <= 0) return 0;
    uint32_t n = std::min(uint32_t(max), s_perf_head);
    n = std::min(n, kPerfRing);
    int len = 0;
    // Each piece is printed into the space left; a record that does not fit whole is left out, so
    // the array stays valid JSON.
    auto put = [&](const char* text, int at) -> int {
        const int room = size - at;
        const int k = std::snprintf(buf + at, size_t(room), "%s", text);
        return k >= 0 && k < room ? at + k : -1;
    };
    // Too small for even "[]" and its terminator: nothing, rather than half an array.
    if (size < 3) {
        buf[0] = '\0';
        return 0;
    }
    len = put("[", 0);
    bool first = true;
    for (uint32_t i = 0; i < n; ++i) {
        const VkPerfFrame& r = s_perf_ring[(s_perf_head - n + i) % kPerfRing];
        char rec[512];
        const int k = std::snprintf(
            rec, sizeof rec,
            "%s{\"f\":%u,\"qpc\":%llu,\"wait_us\":%u,\"acquire_us\":%u,\"present_us\":%u,\"alloc\":%u,\"alloc_kb\":%u,"
            "\"oneshot\":%u,\"submit\":%u,\"sync\":%u,\"pack\":%u,\"blit\":%u,\"upload\":%u,\"copy\":%u,\"geo\":%u,"
            "\"tex\":%u,\"wide\":%u,\"wclr\":%u,\"generated\":%u,\"aspect_num\":%d,\"aspect_den\":%d}",
            first ? "" : ",", r.f, static_cast<unsigned long long>(r.qpc), r.wait_us, r.acquire_us, r.present_us,
            r.alloc, r.alloc_kb, r.oneshot, r.submit, r.sync, r.pack, r.blit, r.upload, r.copy, r.geo, r.tex, r.wide,
            r.wclr, r.generated, r.aspect_num, r.aspect_den);
        // The closing bracket always keeps its byte and the terminator.
        if (k < 0 || k >= int(sizeof rec) || len + k + 2 > size) break;
        std::memcpy(buf + len, rec, size_t(k));
        len += k;
        buf[len] = '\0';
        first = false;
        if (len >= size - 256) break;
    }
    const int end = put("]", len);
    if (end < 0) return len;  // cannot happen: room for it was kept
    return end;
}

}  // extern "C"
