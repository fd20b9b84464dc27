// gpu_vk_geometry.cpp — geometry snapshots (see gpu_vk_geometry.h): four reference-counted R16_UINT
// copies of the raw VRAM image, renders of validated triangle lists into an output image at the
// internal scale (the VRAM render pass, pipelines and shaders of the drawing code), asynchronous
// completion through a fence, read-back of the output, and the provider hook of the VRAM present.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/vk/gpu_vk_geometry.h"
#include "runtime/gpu/vk/gpu_vk_internal.h"

namespace gpu_vk {

uint32_t g_vk_geometry_draws;

namespace {

inline constexpr uint32_t kMaxTriangles = 64000;
inline constexpr VkDeviceSize kTexRegion = 4608000;  // 192,000 geo vertices of 24 bytes before it
// Room for kMaxTriangles of either kind at once: 64,000 triangles are 192,000 vertices; past
// kTexRegion there remain 14,592,000 bytes, which is 76 for each textured vertex. Raising the
// triangle limit or widening a vertex means recomputing both sizes.
inline constexpr VkDeviceSize kVertexBytes = 19200000;

// One snapshot of raw VRAM. The image and its descriptor set are made once and reused; count is
// the number of references and 0 marks the slot free. The old id stays behind in a free slot, so a
// lookup has to test both.
struct Slot {
    VkImage image;
    VkDeviceMemory memory;
    VkImageView view;
    VkImageLayout layout;
    VkDescriptorSet set;
    uint64_t id;
    uint32_t count;
};

// One set of resources serves every render: one output image, one vertex buffer and one fence, so
// a single render can be on the GPU at a time. A value-initialised Geometry is the unmade state
// that vk_geometry_shutdown() restores.
struct Geometry {
    Slot slots[4];
    VkDescriptorPool pool;
    VkImage out;
    VkDeviceMemory out_mem;
    VkImageView out_view;
    VkImageLayout out_layout;
    VkImage ds;
    VkDeviceMemory ds_mem;
    VkImageView ds_view;
    VkImageLayout ds_layout;
    VkFramebuffer fb;
    VkBuffer vbuf;
    VkDeviceMemory vmem;
    void* vmap;
    VkFence fence;
    // Number of the render now in the output image, 0 when there is none to show. It is set at
    // submission, so the fence must be asked as well before the pixels count as finished.
    uint64_t version;
    int scale;
    int made;
    int failed;
    int armed;
    int last[4];
};

Geometry s_geometry;
// Numbers both snapshots and renders. It starts at 1 because 0 means none, and it lies outside
// Geometry so that a shutdown does not restart it: an id from before cannot match a later
// snapshot.
uint64_t s_geometry_next_id = 1;
VkGeometryProvider s_geometry_provider;
void* s_geometry_provider_user;

bool fence_done() { return s_geometry.fence && p_vkGetFenceStatus(s_dev, s_geometry.fence) == VK_SUCCESS; }

bool create_resources() {
    Geometry& g = s_geometry;
    g.scale = g_vk.scale;
    g.made = 1;
    const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 4};
    VkDescriptorPoolCreateInfo pci = vk_struct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    pci.maxSets = 4;
    pci.poolSizeCount = 1;
    pci.pPoolSizes = &size;
    if (p_vkCreateDescriptorPool(s_dev, &pci, nullptr, &g.pool) != VK_SUCCESS) {
        g.pool = VK_NULL_HANDLE;
        return false;
    }
    for (Slot& slot : g.slots) {
        if (!make_image(VK_FORMAT_R16_UINT, kVramW, kVramH, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                        VK_IMAGE_ASPECT_COLOR_BIT, &slot.image, &slot.memory, &slot.view))
            return false;
        slot.layout = VK_IMAGE_LAYOUT_UNDEFINED;
        VkDescriptorSetAllocateInfo ai = vk_struct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
        ai.descriptorPool = g.pool;
        ai.descriptorSetCount = 1;
        ai.pSetLayouts = &s_dsl_tex;
        if (p_vkAllocateDescriptorSets(s_dev, &ai, &slot.set) != VK_SUCCESS) return false;
        VkDescriptorImageInfo ii{s_samp, slot.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        VkWriteDescriptorSet w = vk_struct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        w.dstSet = slot.set;
        w.descriptorCount = 1;
        w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        w.pImageInfo = &ii;
        p_vkUpdateDescriptorSets(s_dev, 1, &w, 0, nullptr);
    }
    const uint32_t s = uint32_t(g_vk.scale);
    if (!make_image(VK_FORMAT_R8G8B8A8_UNORM, kVramW * s, kVramH * s,
                    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT, &g.out, &g.out_mem, &g.out_view) ||
        !make_image(s_ds_format, kVramW * s, kVramH * s,
                    VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, &g.ds, &g.ds_mem, &g.ds_view))
        return false;
    g.out_layout = g.ds_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    const VkImageView views[2] = {g.out_view, g.ds_view};
    VkFramebufferCreateInfo fi = vk_struct<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    fi.renderPass = s_rpass;
    fi.attachmentCount = 2;
    fi.pAttachments = views;
    fi.width = kVramW * s;
    fi.height = kVramH * s;
    fi.layers = 1;
    if (p_vkCreateFramebuffer(s_dev, &fi, nullptr, &g.fb) != VK_SUCCESS) {
        g.fb = VK_NULL_HANDLE;
        return false;
    }
    if (!create_buffer_mapped(kVertexBytes, &g.vbuf, &g.vmem, &g.vmap)) return false;
    VkFenceCreateInfo fci = vk_struct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    fci.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    if (p_vkCreateFence(s_dev, &fci, nullptr, &g.fence) != VK_SUCCESS) {
        g.fence = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// What snapshot and render share: a whole context outside 24-bit display, resources made at the
// current scale.
bool gate() {
    if (!s_ctx_ok || !s_ready || s_geometry.failed || gpu_display_is_depth24()) return false;
    if (!s_geometry.made && !create_resources()) {
        // Shutdown overwrites the whole struct, so failed is set after it; the other way round it
        // would be lost and each call would try the creation again.
        vk_geometry_shutdown();
        s_geometry.failed = 1;
        return false;
    }
    // The images have the size of the scale they were made at. After a scale change this refuses
    // until vk_geometry_shutdown() has dropped them and they can be made anew.
    return s_geometry.scale == g_vk.scale;
}

Slot* live_slot(uint64_t id) {
    if (id == 0) return nullptr;
    for (Slot& slot : s_geometry.slots)
        if (slot.count != 0 && slot.id == id) return &slot;
    return nullptr;
}

bool finite_vertex(const VkGeometryVertex& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.w) && std::isfinite(v.u) && std::isfinite(v.v);
}

// Checks one state before anything is recorded. Semi runs from -1, no blending, to 3, and the
// rectangle has inclusive corners inside VRAM, so x0 equal to x1 is one column wide. The snapshot
// and the filter are looked at for textured states alone (flag 1).
bool valid_state(const VkGeometryState& st) {
    if (st.semi < -1 || st.semi > 3) return false;
    if (st.x0 < 0 || st.x0 > st.x1 || st.x1 > kVramW - 1 || st.y0 < 0 || st.y0 > st.y1 || st.y1 > kVramH - 1)
        return false;
    if (st.flags & 1) return live_slot(st.snapshot) != nullptr && st.bilinear <= 1;
    return true;
}

// Tells whether two triangles can share a draw call. Flag 2, the texture page, the CLUT position
// and the u/v limits are not compared, as write_vertices() stores them in each vertex; what is
// compared is fixed for a whole draw by the pipeline, scissor, push constants or descriptor set.
bool same_run(const VkGeometryState& a, const VkGeometryState& b, bool some_check) {
    const uint32_t kinds = 1 | 4 | 8;
    if (a.semi != b.semi || (a.flags & kinds) != (b.flags & kinds) || a.x0 != b.x0 || a.y0 != b.y0 || a.x1 != b.x1 ||
        a.y1 != b.y1)
        return false;
    if (!(a.flags & 1)) return true;
    // Textured triangles that need two passes are not merged: with a shared draw, the second pass
    // of the first triangle would come after the first pass of the next, and overlapping ones
    // would blend in the wrong order.
    return a.semi == -1 && !some_check && a.snapshot == b.snapshot && a.texture_window == b.texture_window &&
           a.bilinear == b.bilinear;
}

struct Pick {
    int stencil_mode;
    uint32_t reference;
};
// Flag 8 asks for the mask check and flag 4 for setting the mask. With neither the result is {0,
// 0}, with 4 alone {0, 1}, with 8 alone {1, 0}, with both {2, 0}.
Pick stencil_of(const VkGeometryState& st) {
    const bool set = st.flags & 4, check = st.flags & 8;
    if (!check) return {0, set ? 1u : 0u};
    return {set ? 2 : 1, 0};
}

// The pipelines a run draws with: (program, blend, stencil, build) for its first and, for a
// two-pass textured run, its second draw.
struct RunPipes {
    VkPipeline first, second;
};
// A run's shape beyond its first state: whether any vertex has a perspective weight, and the colour
// depth when all its triangles share one (else 3: decoded per vertex), so that the shader build
// does only the work the run needs.
struct RunShape {
    bool perspective;
    int depth;
};
RunShape run_shape(const VkGeometryTriangle* tris, const VkGeometryState* states, uint32_t first, uint32_t end) {
    RunShape r{false, -1};
    for (uint32_t t = first; t < end; ++t) {
        const int d = (states[tris[t].state].texpage >> 7) & 3;
        // Starts at -1 and takes the first depth; the first one that differs turns it into 3,
        // which no longer matches 0, 1 or 2 and so sticks. Depths 1, 1, 0 give 1, 1, 3.
        r.depth = r.depth < 0 || r.depth == d ? d : 3;
        // Flag 4 of a triangle switches perspective off, and write_vertices() stores w as 0 for
        // it, so its weights must not ask for the perspective build.
        if (!(tris[t].flags & 4))
            for (const VkGeometryVertex& v : tris[t].v) r.perspective = r.perspective || v.w > 0.0;
    }
    return r;
}

RunPipes run_pipelines(const VkGeometryState& st, bool some_check, RunShape shape) {
    const Pick pick = stencil_of(st);
    // Blend index 0 is no blending, hence the +1: semi -1 becomes 0 and semi 3 becomes 4.
    if (!(st.flags & 1)) return {get_pipeline(0, st.semi + 1, pick.stencil_mode, 0), VK_NULL_HANDLE};
    const bool window = (st.texture_window & 0x3FF) != 0;
    const int build = tex_build(shape.depth, st.bilinear, window, shape.perspective);
    const VkPipeline first = get_pipeline(1, 0, pick.stencil_mode, 0, build);
    if (st.semi == -1 && !some_check) return {first, VK_NULL_HANDLE};
    return {first, get_pipeline(1, st.semi + 1, (st.flags & 8) ? 2 : 0, 0, build)};
}

// Triangle t fills vertices 3t to 3t+2 of one region or the other, whichever kind it is, so draws
// can use the triangle index directly to find their first vertex. Triangle 2, untextured, takes
// bytes 144 to 215. The GPU reads this same memory, so the previous render must have finished.
void write_vertices(const VkGeometryTriangle* tris, const VkGeometryState* states, uint32_t first, uint32_t end) {
    auto* geo = static_cast<VkGeoVertex*>(s_geometry.vmap);
    auto* tex = reinterpret_cast<VkTexVertex*>(static_cast<uint8_t*>(s_geometry.vmap) + kTexRegion);
    for (uint32_t t = first; t < end; ++t) {
        const VkGeometryTriangle& tri = tris[t];
        const VkGeometryState& st = states[tri.state];
        for (int i = 0; i < 3; ++i) {
            const VkGeometryVertex& v = tri.v[i];
            if (!(st.flags & 1)) {
                geo[3 * t + i] = VkGeoVertex{float(v.x), float(v.y), v.r, v.g, v.b, (st.flags & 4) ? 1.0f : 0.0f};
                continue;
            }
            const float w = (tri.flags & 4) ? 0.0f : float(v.w);
            // The page fields are unpacked to texel positions: texpage 0x11F gives x 15 * 64 =
            // 960, y 16 * 16 = 256 and depth 2.
            tex[3 * t + i] = VkTexVertex{float(v.x),
                                         float(v.y),
                                         v.u,
                                         v.v,
                                         v.r,
                                         v.g,
                                         v.b,
                                         v.a,
                                         float((st.texpage & 0xF) * 64),
                                         float((st.texpage & 0x10) * 16),
                                         float(st.clut_x),
                                         float(st.clut_y),
                                         float((st.texpage >> 7) & 3),
                                         (st.flags & 2) ? 1.0f : 0.0f,
                                         float(st.u_min),
                                         float(st.v_min),
                                         float(st.u_max),
                                         float(st.v_max),
                                         w};
        }
    }
}

// Returns one past the last triangle of the run that starts at first. Order is kept, so untextured
// triangles with states A, A, B, A give three runs, ending at 2, 3 and 4. The result is above
// first in each case, which is what makes the loops in vk_geometry_render() move on.
uint32_t run_end(const VkGeometryTriangle* tris, const VkGeometryState* states, uint32_t first, uint32_t count,
                 bool some_check) {
    const VkGeometryState& head = states[tris[first].state];
    const bool alone = (head.flags & 1) && (head.semi != -1 || some_check);
    uint32_t end = first + 1;
    while (!alone && end < count && same_run(head, states[tris[end].state], some_check)) ++end;
    return end;
}

void draw_run(VkCommandBuffer cb, const VkGeometryState& st, const RunPipes& pipes, bool some_check, uint32_t first,
              uint32_t end) {
    const int s = g_vk.scale;
    const int x = std::max<int>(st.x0, 0), y = std::max<int>(st.y0, 0);
    // The corners are inclusive, hence the +1: x0 10 and x1 19 are 10 wide, and at scale 2 the
    // scissor starts at 20 and is 20 wide.
    const int w = std::max(std::min(st.x1 - st.x0 + 1, kVramW - x), 0), h = std::max(std::min(st.y1 - st.y0 + 1, kVramH - y), 0);
    const VkRect2D sc{{x * s, y * s}, {uint32_t(w * s), uint32_t(h * s)}};
    p_vkCmdSetScissor(cb, 0, 1, &sc);
    const Pick pick = stencil_of(st);
    const uint32_t vfirst = 3 * first, vcount = 3 * (end - first);
    if (!(st.flags & 1)) {
        const GeoPush push{pixel_offset(), 0.0f, 512.0f, g_vk.scale};
        const VkDeviceSize offset = 0;
        p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipes.first);
        p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, pick.reference);
        // The layout's set-up set, which these builds never read.
        p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_geo, 0, 1, &s_ds_setup, 0, nullptr);
        p_vkCmdPushConstants(cb, s_pl_geo, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof push,
                             &push);
        p_vkCmdBindVertexBuffers(cb, 0, 1, &s_geometry.vbuf, &offset);
        p_vkCmdDraw(cb, vcount, 1, vfirst, 0);
        ++g_vk_geometry_draws;
        return;
    }
    Slot* slot = live_slot(st.snapshot);
    const VkDescriptorSet sets[2] = {slot->set, s_ds_setup};  // the set-up set: never read by these builds
    p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_tex, 0, 2, sets, 0, nullptr);
    const VkDeviceSize offset = kTexRegion;
    p_vkCmdBindVertexBuffers(cb, 0, 1, &s_geometry.vbuf, &offset);
    const uint32_t tw = st.texture_window;
    TexPush push{pixel_offset(), 0.0f, 512.0f, 0, (st.flags & 4) ? 1 : 0, st.bilinear, g_vk.scale, 0,
                 {int32_t(tw & 31), int32_t((tw >> 5) & 31), int32_t((tw >> 10) & 31), int32_t((tw >> 15) & 31)}};
    // An opaque textured run takes two passes as well when some state checks the mask, because
    // then the mask bit each texel leaves behind matters to later triangles.
    const bool two_pass = st.semi != -1 || some_check;
    push.pass_select = two_pass ? 1 : 0;
    const VkShaderStageFlags stages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipes.first);
    p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, pick.reference);
    p_vkCmdPushConstants(cb, s_pl_tex, stages, 0, sizeof push, &push);
    p_vkCmdDraw(cb, vcount, 1, vfirst, 0);
    ++g_vk_geometry_draws;
    if (!two_pass) return;
    // Texels with the mask bit: the semi-transparency equation, and the mask bit always left set.
    push.pass_select = 2;
    p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipes.second);
    p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, (st.flags & 8) ? 0u : 1u);
    p_vkCmdPushConstants(cb, s_pl_tex, stages, 0, sizeof push, &push);
    p_vkCmdDraw(cb, vcount, 1, vfirst, 0);
    ++g_vk_geometry_draws;
}

}  // namespace

// The provider hook of the VRAM present: the output image's region in place of VRAM (x, y, w, h)
// from the second consecutive present of the same rectangle without force 4:3, when a finished
// output is there and the provider accepts. 1 when the source was replaced.
int geometry_present_source(int x, int y, int w, int h, int force_43, VkImage* image, VkImageView* view,
                            VkImageLayout** layout, int* ox, int* oy) {
    Geometry& g = s_geometry;
    if (!s_geometry_provider) return 0;
    const bool same = g.last[0] == x && g.last[1] == y && g.last[2] == w && g.last[3] == h;
    // Judged from what the previous call left, before armed and last are overwritten. For presents
    // A, A, B, B the second and fourth may ask. A forced 4:3 present disarms, so the next plain
    // one only arms again and the one after it may ask.
    const bool may_ask = g.armed && same && !force_43;
    g.armed = !force_43;
    g.last[0] = x;
    g.last[1] = y;
    g.last[2] = w;
    g.last[3] = h;
    // The fence is tested and not waited for, so this call does not stall: while the render is
    // still running, VRAM itself is shown.
    if (!may_ask || g.version == 0 || g.scale != g_vk.scale || !fence_done()) return 0;
    int r[4] = {0, 0, 0, 0};
    if (!s_geometry_provider(s_geometry_provider_user, x, y, w, h, 1, r)) return 0;
    // The provider may move the region but not resize it, and it must lie inside VRAM. Comparing
    // with kVramW - w avoids an overflowing r[0] + w.
    if (r[0] < 0 || r[1] < 0 || r[2] != w || r[3] != h || r[0] > kVramW - w || r[1] > kVramH - h) return 0;
    *image = g.out;
    *view = g.out_view;
    *layout = &g.out_layout;
    *ox = r[0];
    *oy = r[1];
    return 1;
}

}  // namespace gpu_vk

using namespace gpu_vk;

extern "C" {

void vk_geometry_set_provider(VkGeometryProvider provider, void* user) {
    s_geometry_provider = provider;
    s_geometry_provider_user = user;
    vk_geometry_invalidate();
}

void vk_geometry_invalidate(void) {
    s_geometry.armed = 0;
    s_geometry.version = 0;
}

// Returns 0 when all four slots are in use or the gate is shut; otherwise the caller owns one
// reference and must give it back with vk_geometry_release(). The copy is only recorded here, in
// the one-shot buffer that a later render continues or follows.
VkGeometrySnapshot vk_geometry_snapshot(void) {
    if (!gate()) return 0;
    Slot* slot = nullptr;
    for (Slot& s : s_geometry.slots)
        if (s.count == 0) {
            slot = &s;
            break;
        }
    if (!slot) return 0;
    // Pending uploads and batches go first, then the packing into the raw image, so that the copy
    // holds all drawing up to this call. Packing before the flushes would miss what they draw.
    flush_cpu_upload();
    flush_tex_batch();
    flush_geometry();
    if (s_pack_dirty.valid) pack_flush();
    VkCommandBuffer cb = work_cb();
    if (!cb) return 0;
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    img_to(cb, slot->image, &slot->layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkImageCopy region{{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, 0, 0}, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                             {0, 0, 0}, {uint32_t(kVramW), uint32_t(kVramH), 1}};
    p_vkCmdCopyImage(cb, s_raw_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, slot->image,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    img_to(cb, slot->image, &slot->layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    s_work_pending = 1;
    slot->count = 1;
    slot->id = s_geometry_next_id++;
    return slot->id;
}

int vk_geometry_retain(VkGeometrySnapshot snapshot) {
    Slot* slot = live_slot(snapshot);
    // At the top value one more reference would wrap to 0 and mark a used slot as free.
    if (!slot || slot->count == 0xFFFFFFFFu) return 0;
    ++slot->count;
    return 1;
}

void vk_geometry_release(VkGeometrySnapshot snapshot) {
    if (Slot* slot = live_slot(snapshot)) --slot->count;
}

// Draws a whole request or nothing into the output image and submits it without waiting. Returns 0
// also while the previous render is still on the GPU, so a caller should be ready to try again
// later.
int vk_geometry_render(const VkGeometryTriangle* tris, uint32_t count, const VkGeometryState* states,
                       uint32_t state_count) {
    if (!tris || !states || count < 1 || count > kMaxTriangles) return 0;
    if (!gate() || !fence_done()) return 0;
    bool some_check = false;
    for (uint32_t t = 0; t < count; ++t) {
        const VkGeometryTriangle& tri = tris[t];
        if (tri.state >= state_count || !valid_state(states[tri.state])) return 0;
        for (const VkGeometryVertex& v : tri.v)
            if (!finite_vertex(v)) return 0;
    }
    for (uint32_t i = 0; i < state_count; ++i) some_check = some_check || (states[i].flags & 8);
    // Every pipeline first: a request that cannot be drawn whole draws nothing.
    for (uint32_t t = 0; t < count;) {
        const uint32_t end = run_end(tris, states, t, count, some_check);
        const RunPipes pipes =
            run_pipelines(states[tris[t].state], some_check, run_shape(tris, states, t, end));
        const bool two = (states[tris[t].state].flags & 1) && (states[tris[t].state].semi != -1 || some_check);
        if (!pipes.first || (two && !pipes.second)) return 0;
        t = end;
    }
    VkCommandBuffer cb = work_cb();
    if (!cb) return 0;
    Geometry& g = s_geometry;
    const uint32_t s = uint32_t(g_vk.scale);
    img_to(cb, g.out, &g.out_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkClearColorValue zero{};
    const VkImageSubresourceRange colour{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdClearColorImage(cb, g.out, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &colour);
    img_to(cb, g.out, &g.out_layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    clear_depth_stencil(cb, g.ds, g.ds_layout, 1.0f);
    g.ds_layout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    VkRenderPassBeginInfo rp = vk_struct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    rp.renderPass = s_rpass;
    rp.framebuffer = g.fb;
    rp.renderArea = {{0, 0}, {kVramW * s, kVramH * s}};
    p_vkCmdBeginRenderPass(cb, &rp, VK_SUBPASS_CONTENTS_INLINE);
    const VkViewport vp{0.0f, 0.0f, float(kVramW * s), float(kVramH * s), 0.0f, 1.0f};
    p_vkCmdSetViewport(cb, 0, 1, &vp);
    g_vk_geometry_draws = 0;
    for (uint32_t t = 0; t < count;) {
        const uint32_t end = run_end(tris, states, t, count, some_check);
        const VkGeometryState& st = states[tris[t].state];
        write_vertices(tris, states, t, end);
        draw_run(cb, st, run_pipelines(st, some_check, run_shape(tris, states, t, end)), some_check, t, end);
        t = end;
    }
    p_vkCmdEndRenderPass(cb);
    img_to(cb, g.out, &g.out_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    s_work_pending = 1;
    g.version = 0;
    // The fence is reset as late as possible, since once reset only a successful submission
    // signals it again. If that fails, fence_done() would stay false, so failed shuts the gate.
    if (p_vkResetFences(s_dev, 1, &g.fence) != VK_SUCCESS || !submit_work(g.fence)) {
        g.failed = 1;
        return 0;
    }
    g.version = s_geometry_next_id++;
    return 1;
}

uint64_t vk_geometry_output_version(void) { return s_geometry.version; }

int vk_geometry_output_ready(uint64_t version) {
    return version != 0 && version == s_geometry.version && s_geometry.scale == g_vk.scale && fence_done() ? 1 : 0;
}

// Reads the region back at VRAM resolution. It waits for the GPU, so it can stall; x, y, w and h
// are in VRAM units and out must have room for w * h pixels.
int vk_geometry_read_rgba(uint32_t* out, size_t bytes, int x, int y, int w, int h) {
    Geometry& g = s_geometry;
    if (!out || g.version == 0 || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > kVramW || y + h > kVramH ||
        bytes / 4 < size_t(w) * size_t(h))
        return 0;
    const int s = g_vk.scale;
    const uint32_t rw = uint32_t(w * s), rh = uint32_t(h * s);
    VkBuffer buf = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    void* map = nullptr;
    if (!make_staging(uint64_t(rw) * rh * 4, &buf, &mem, &map)) return 0;
    VkCommandBuffer cb = work_cb();
    if (!cb) {
        staging_release(buf, mem);
        return 0;
    }
    img_to(cb, g.out, &g.out_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    const VkBufferImageCopy region{0, 0, 0, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {x * s, y * s, 0}, {rw, rh, 1}};
    p_vkCmdCopyImageToBuffer(cb, g.out, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buf, 1, &region);
    // Makes the transfer's writes visible to the CPU; waiting for the queue alone does not
    // guarantee that.
    VkBufferMemoryBarrier bb = vk_struct<VkBufferMemoryBarrier>(VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER);
    bb.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    bb.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    bb.srcQueueFamilyIndex = bb.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    bb.buffer = buf;
    bb.size = VK_WHOLE_SIZE;
    p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &bb, 0,
                           nullptr);
    img_to(cb, g.out, &g.out_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    s_work_pending = 1;
    vk_gpu_sync_internal();
    const auto* px = static_cast<const uint32_t*>(map);
    // Takes the top-left texel of each scale-sized block, with no averaging. At scale 2 and w 3 a
    // row has 6 texels, so r 1, c 2 reads index 1 * 2 * 6 + 2 * 2 = 16.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) out[size_t(r) * w + c] = px[size_t(r) * s * rw + size_t(c) * s];
    staging_release(buf, mem);
    return 1;
}

// Also called by gate() on a half-built set. s_dev must still exist and the GPU must be done with
// these objects.
void vk_geometry_shutdown(void) {
    Geometry& g = s_geometry;
    destroy_object(p_vkDestroyDescriptorPool, g.pool);
    for (Slot& slot : g.slots) {
        destroy_object(p_vkDestroyImageView, slot.view);
        destroy_object(p_vkDestroyImage, slot.image);
        destroy_object(p_vkFreeMemory, slot.memory);
    }
    destroy_object(p_vkDestroyFence, g.fence);
    destroy_object(p_vkDestroyFramebuffer, g.fb);
    if (g.vmap && g.vmem && s_dev) p_vkUnmapMemory(s_dev, g.vmem);
    destroy_object(p_vkDestroyBuffer, g.vbuf);
    destroy_object(p_vkFreeMemory, g.vmem);
    destroy_object(p_vkDestroyImageView, g.out_view);
    destroy_object(p_vkDestroyImage, g.out);
    destroy_object(p_vkFreeMemory, g.out_mem);
    destroy_object(p_vkDestroyImageView, g.ds_view);
    destroy_object(p_vkDestroyImage, g.ds);
    destroy_object(p_vkFreeMemory, g.ds_mem);
    // Drops ids, version, scale and the failed flag too: snapshots held by callers are dead from
    // here, and the next gate() that gets that far builds new resources at the scale then in
    // force.
    g = Geometry{};
}

}  // extern "C"
