// gpu_vk_targets.cpp — every GPU object the renderer draws with: the raw, depth-stencil, scratch and
// upload images beside the VRAM image, the VRAM render pass and framebuffer, sampler, descriptor
// layouts, pool and sets, pipeline layouts, shader modules, the graphics pipelines (made on first
// use from their key) and the pack compute pipeline, the two mapped vertex buffers, the staging
// buffer cache and the layout-transition helper.
//
// VRAM lives twice on the GPU: the RGBA8 VRAM image at internal resolution is the target of all
// drawing (alpha = mask bit, stencil bit 0 repeats it), and the R16_UINT raw image holds the native
// words that textured drawing samples, so CLUT textures decode in the shader exactly as the console
// does. The pack compute pass derives raw words from the VRAM image.
#include <SDL.h>

#include <cstring>
#include <initializer_list>

#include "runtime/gpu/vk/gpu_vk_internal.h"
#include "runtime/gpu/vk/spv_blit_frag.h"
#include "runtime/gpu/vk/spv_blit_vert.h"
#include "runtime/gpu/vk/spv_geo_frag.h"
#include "runtime/gpu/vk/spv_geo_tex_frag.h"
#include "runtime/gpu/vk/spv_geo_tex_vert.h"
#include "runtime/gpu/vk/spv_geo_vert.h"
#include "runtime/gpu/vk/spv_pack_comp.h"

namespace gpu_vk {

namespace {

// Prints the text through vk_msg and returns false, so that a failing step can be written as one
// return statement. In the functions that return int, the false becomes 0, their value for
// failure.
bool fail(const char* text) {
    vk_msg(text);
    return false;
}

// The pipeline stage and memory access that stand for one image layout. img_to uses the same pair
// whether the layout is the one being left or the one being entered.
struct LayoutAccess {
    VkPipelineStageFlags stage;
    VkAccessFlags access;
};

// Serves colour images. The depth-stencil image does not come through here: clear_depth_stencil
// names its own stages and accesses, because the default case gives none.
LayoutAccess access_of(VkImageLayout layout) {
    switch (layout) {
    // GENERAL is the layout in which the pack compute pass writes the raw image as a storage
    // image, hence both read and write access.
    case VK_IMAGE_LAYOUT_GENERAL:
        return {VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT};
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
        return {VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT};
    // The stage is wide because both kinds of shader sample in this layout: the fragment shader
    // reads the raw image and the pack compute shader reads the VRAM image.
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL: return {VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_SHADER_READ_BIT};
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL: return {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT};
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL: return {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT};
    // An image leaving the undefined layout has no contents worth keeping, so there is no earlier
    // write to wait for.
    default: return {VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0};  // undefined and depth-stencil layouts
    }
}

// Creates one descriptor set layout from its bindings. A failure leaves a null handle in the
// output, which Vulkan's destroy calls accept, and prints the caller's text.
bool make_set_layout(const VkDescriptorSetLayoutBinding* bindings, uint32_t n, VkDescriptorSetLayout* out,
                     const char* failure) {
    VkDescriptorSetLayoutCreateInfo ci = vk_struct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    ci.bindingCount = n;
    ci.pBindings = bindings;
    if (p_vkCreateDescriptorSetLayout(s_dev, &ci, nullptr, out) == VK_SUCCESS) return true;
    *out = VK_NULL_HANDLE;
    return fail(failure);
}

// Adds the failure text to create_pipeline_layout. The size in push_bytes has to cover the
// push-constant block that the shaders used with this layout declare.
bool make_pipeline_layout(const VkDescriptorSetLayout* set_layouts, uint32_t sets, VkShaderStageFlags stages,
                          uint32_t push_bytes, VkPipelineLayout* out, const char* failure) {
    return create_pipeline_layout(set_layouts, sets, stages, push_bytes, out) || fail(failure);
}

// Points one binding of a set at an image view. The layout is a promise to Vulkan and moves
// nothing: the image must really be in it when a shader reads through the set. The info structs
// can be locals because the update call reads them before it returns. A set must not be rewritten
// while submitted work still uses it.
void write_image_set(VkDescriptorSet set, uint32_t binding, VkDescriptorType type, VkSampler sampler, VkImageView view,
                     VkImageLayout layout) {
    VkDescriptorImageInfo ii{sampler, view, layout};
    VkWriteDescriptorSet w = vk_struct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    w.dstSet = set;
    w.dstBinding = binding;
    w.descriptorCount = 1;
    w.descriptorType = type;
    w.pImageInfo = &ii;
    p_vkUpdateDescriptorSets(s_dev, 1, &w, 0, nullptr);
}

// Builds the render pass, the framebuffer and the shared sampler. The VRAM view, the depth-stencil
// view and s_ds_format must exist already. The framebuffer takes its size from the scale at this
// moment, so another scale needs new images and a new framebuffer.
bool create_pass_and_framebuffer() {
    VkAttachmentDescription att[2] = {};
    att[0].format = VK_FORMAT_R8G8B8A8_UNORM;
    att[0].samples = VK_SAMPLE_COUNT_1_BIT;
    // A pass draws over parts of VRAM, so the old pixels are loaded; with a clear or a don't-care
    // load everything outside the new triangles would be lost.
    att[0].loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    att[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    att[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    att[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Equal initial and final layouts mean that the pass itself changes no layout. The image must
    // be brought to this one before the pass begins, and s_vram_layout still tells the truth after
    // it ends.
    att[0].initialLayout = att[0].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // The stencil (the mask bit) persists between passes; depth is never kept.
    att[1].format = s_ds_format;
    att[1].samples = VK_SAMPLE_COUNT_1_BIT;
    // Depth can carry the mask from a kVariantMaskDepth draw to its kVariantMaskDepthStencil draw,
    // but the values are undefined once the pass ends. Such a pair therefore has to stay inside
    // one pass.
    att[1].loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    att[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    att[1].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    att[1].stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
    // No variable tracks this image's layout. clear_depth_stencil returns it to the attachment
    // layout, and the pass both expects it there and leaves it there.
    att[1].initialLayout = att[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    VkAttachmentReference colour{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkAttachmentReference ds{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &colour;
    sub.pDepthStencilAttachment = &ds;
    VkRenderPassCreateInfo rp = vk_struct<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
    rp.attachmentCount = 2;
    rp.pAttachments = att;
    rp.subpassCount = 1;
    rp.pSubpasses = &sub;
    if (p_vkCreateRenderPass(s_dev, &rp, nullptr, &s_rpass) != VK_SUCCESS) {
        s_rpass = VK_NULL_HANDLE;
        return fail("render pass failed");
    }
    // Both attachments were made at this same scale; a framebuffer may not be larger than the
    // images behind its views.
    const uint32_t s = uint32_t(g_vk.scale);
    VkImageView views[2] = {s_vram_view, s_ds_view};
    VkFramebufferCreateInfo fb = vk_struct<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    fb.renderPass = s_rpass;
    fb.attachmentCount = 2;
    fb.pAttachments = views;
    fb.width = kVramW * s;
    fb.height = kVramH * s;
    fb.layers = 1;
    if (p_vkCreateFramebuffer(s_dev, &fb, nullptr, &s_fbo) != VK_SUCCESS) {
        s_fbo = VK_NULL_HANDLE;
        return fail("framebuffer failed");
    }
    // Nearest filtering is required for the raw image, since an integer format cannot be filtered
    // linearly. Texture filtering is instead a build option of the textured shader, which
    // get_pipeline passes as a specialisation constant.
    VkSamplerCreateInfo sc = vk_struct<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    sc.magFilter = sc.minFilter = VK_FILTER_NEAREST;
    sc.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    sc.addressModeU = sc.addressModeV = sc.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    if (p_vkCreateSampler(s_dev, &sc, nullptr, &s_samp) != VK_SUCCESS) {
        s_samp = VK_NULL_HANDLE;
        return fail("sampler failed");
    }
    return true;
}

// Makes the four set layouts, the pool and its sets, then fills the texture and pack sets. It
// needs the sampler and the raw and VRAM views. The set-up set is only allocated here and is
// filled by create_setup_buffer once its buffer exists; the blit sets are handed out by
// take_blit_set.
bool create_descriptors() {
    const VkDescriptorSetLayoutBinding frag_image{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                                  VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    const VkDescriptorSetLayoutBinding pack[2] = {
        {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}};
    // The set-up buffer's parts: records and heads for the vertex stages, rows for the fragment one.
    const VkDescriptorSetLayoutBinding setup[3] = {
        {0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr},
        {2, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}};
    if (!make_set_layout(&frag_image, 1, &s_dsl_tex, "dsl tex") ||
        !make_set_layout(&frag_image, 1, &s_dsl_blit, "dsl blit") || !make_set_layout(pack, 2, &s_dsl_pack, "dsl pack") ||
        !make_set_layout(setup, 3, &s_dsl_setup, "dsl setup"))
        return false;
    // The counts have to match the sets allocated below. Of the 66 combined samplers, one is for
    // the texture set and one for the pack set, which leaves 64 for the blit ring. The two storage
    // buffers and the texel buffer belong to the set-up set.
    const VkDescriptorPoolSize sizes[4] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 66},
                                           {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1},
                                           {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2},
                                           {VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, 1}};
    VkDescriptorPoolCreateInfo pc = vk_struct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    // Three single sets (texture, pack and set-up) plus 64 blit sets make 67. Raising kBlitSets
    // beyond 64 means raising this number and the sampler count above together.
    pc.maxSets = 67;
    pc.poolSizeCount = 4;
    pc.pPoolSizes = sizes;
    if (p_vkCreateDescriptorPool(s_dev, &pc, nullptr, &s_dpool) != VK_SUCCESS) {
        s_dpool = VK_NULL_HANDLE;
        return fail("desc pool");
    }
    VkDescriptorSetAllocateInfo ai = vk_struct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    ai.descriptorPool = s_dpool;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &s_dsl_tex;
    if (p_vkAllocateDescriptorSets(s_dev, &ai, &s_ds_tex) != VK_SUCCESS) return fail("desc set alloc");
    ai.pSetLayouts = &s_dsl_pack;
    if (p_vkAllocateDescriptorSets(s_dev, &ai, &s_ds_pack) != VK_SUCCESS) return fail("desc set alloc");
    ai.pSetLayouts = &s_dsl_setup;
    if (p_vkAllocateDescriptorSets(s_dev, &ai, &s_ds_setup) != VK_SUCCESS) return fail("desc set alloc");
    // The allocation call wants one layout per set, even when all are the same, so the blit layout
    // is repeated kBlitSets times.
    VkDescriptorSetLayout blit_layouts[kBlitSets];
    for (VkDescriptorSetLayout& l : blit_layouts) l = s_dsl_blit;
    ai.descriptorSetCount = kBlitSets;
    ai.pSetLayouts = blit_layouts;
    if (p_vkAllocateDescriptorSets(s_dev, &ai, s_ds_blit_ring) != VK_SUCCESS) return fail("blit set alloc");
    // Written once, as the raw view lives as long as the set. The raw image has to be back in the
    // shader-read layout before a textured draw samples it.
    write_image_set(s_ds_tex, 0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, s_samp, s_raw_view,
                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    write_image_set(s_ds_pack, 0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, s_samp, s_vram_view,
                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // The pack pass reads VRAM in the shader-read layout and writes raw words in GENERAL. Both
    // images must be moved to those layouts before the dispatch. A storage image takes no sampler.
    write_image_set(s_ds_pack, 1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_NULL_HANDLE, s_raw_view, VK_IMAGE_LAYOUT_GENERAL);
    return true;
}

// Depends on the set layouts from create_descriptors. The && chain stops at the first failure,
// whose text has then been printed.
bool create_pipeline_layouts() {
    const VkShaderStageFlags vf = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    // The order gives the set numbers: in a textured draw the raw image is set 0 and the set-up
    // buffer set 1, whereas the geometry layout has the set-up buffer as set 0. Binding s_ds_setup
    // must use the number that fits the program.
    const VkDescriptorSetLayout tex[2] = {s_dsl_tex, s_dsl_setup};
    // The push-constant sizes are in bytes: 16, 48, 48 and 12, that is 4, 12, 12 and 3 words. All
    // stay below the 128 bytes that Vulkan guarantees on any device.
    return make_pipeline_layout(&s_dsl_setup, 1, vf, 16, &s_pl_geo, "pl geo") &&
           make_pipeline_layout(tex, 2, vf, 48, &s_pl_tex, "pl tex") &&
           make_pipeline_layout(&s_dsl_blit, 1, vf, 48, &s_pl_blit, "pl blit") &&
           make_pipeline_layout(&s_dsl_pack, 1, VK_SHADER_STAGE_COMPUTE_BIT, 12, &s_pl_pack, "pl pack");
}

// Loads the six graphics modules, which stay alive because get_pipeline needs them whenever a new
// key is first drawn, and builds the one compute pipeline at once. The sizeof expressions are byte
// counts, so the shader names must remain arrays here and not become pointers.
bool create_modules_and_pack() {
    s_mod_geo_v = make_module(spv_geo_vert, sizeof spv_geo_vert);
    s_mod_geo_f = make_module(spv_geo_frag, sizeof spv_geo_frag);
    s_mod_tex_v = make_module(spv_geo_tex_vert, sizeof spv_geo_tex_vert);
    s_mod_tex_f = make_module(spv_geo_tex_frag, sizeof spv_geo_tex_frag);
    s_mod_blit_v = make_module(spv_blit_vert, sizeof spv_blit_vert);
    s_mod_blit_f = make_module(spv_blit_frag, sizeof spv_blit_frag);
    if (!s_mod_geo_v || !s_mod_geo_f || !s_mod_tex_v || !s_mod_tex_f || !s_mod_blit_v || !s_mod_blit_f)
        return fail("shader module failed");
    // The pack module is a local: its only pipeline is made right here, so nothing needs it later.
    VkShaderModule pack = make_module(spv_pack_comp, sizeof spv_pack_comp);
    if (!pack) return fail("pack module failed");
    VkComputePipelineCreateInfo ci = vk_struct<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
    ci.stage = vk_struct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
    ci.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    ci.stage.module = pack;
    ci.stage.pName = "main";
    ci.layout = s_pl_pack;
    // The time is traced whether or not the creation succeeded. s_driver_pipeline_cache lets the
    // driver reuse earlier compilation results.
    const uint64_t t0 = SDL_GetPerformanceCounter();
    const VkResult r = p_vkCreateComputePipelines(s_dev, s_driver_pipeline_cache, 1, &ci, nullptr, &s_pipe_pack);
    trace_pipeline_creation("pack", SDL_GetPerformanceCounter() - t0);
    // A module may be destroyed as soon as the pipeline call has returned. Doing it before the
    // result is checked releases it on the failure path too.
    p_vkDestroyShaderModule(s_dev, pack, nullptr);
    if (r != VK_SUCCESS) {
        s_pipe_pack = VK_NULL_HANDLE;
        return fail("pack pipeline failed");
    }
    return true;
}

// The start-up clears: raw image to 0, depth-stencil to depth 0 and stencil 0.
void record_initial_clears() {
    // These commands are only recorded here. They run when create_render_targets calls
    // vk_gpu_sync_internal, after the buffers have been made.
    VkCommandBuffer cb = work_cb();
    if (!cb) return;
    // A colour clear needs the transfer-destination layout. The second img_to then leaves the
    // image as the texture set expects it, even if no pack pass has run yet.
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkClearColorValue zero{};
    const VkImageSubresourceRange colour{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdClearColorImage(cb, s_raw_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &colour);
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

    // The new image has undefined contents, and the render pass loads the stencil, so it must be
    // cleared before the first pass. The call also leaves the image in the attachment layout that
    // the pass requires.
    clear_depth_stencil(cb, s_ds_img, VK_IMAGE_LAYOUT_UNDEFINED, 0.0f);
    // Tells vk_gpu_sync_internal that there is work to wait for; with the flag at 0 it would
    // neither wait for the queue nor release the work buffers.
    s_work_pending = 1;
}

// The image goes before the memory it is bound to.
void destroy_image(VkImage& image, VkDeviceMemory& memory) {
    destroy_object(p_vkDestroyImage, image);
    destroy_object(p_vkFreeMemory, memory);
}

// Unmaps, then destroys the buffer, then frees its memory. It copes with what a half-failed
// make_host_buffer leaves, for example a buffer with no memory and no mapping, and it clears the
// caller's pointer so that nobody writes through it afterwards.
void destroy_mapped(VkBuffer& buffer, VkDeviceMemory& memory, void*& mapped) {
    if (mapped && memory) p_vkUnmapMemory(s_dev, memory);
    mapped = nullptr;
    destroy_object(p_vkDestroyBuffer, buffer);
    destroy_object(p_vkFreeMemory, memory);
}

// A buffer with HOST_VISIBLE | HOST_COHERENT memory, bound and mapped whole; quiet on failure
// except for the creation and allocation texts the caller names (null: quiet).
int make_host_buffer(VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer* buffer, VkDeviceMemory* memory,
                     void** mapped, const char* create_failure, const char* memory_failure) {
    *buffer = VK_NULL_HANDLE;
    *memory = VK_NULL_HANDLE;
    *mapped = nullptr;
    // Failures from here on do not undo earlier steps. The handles already made stay in the
    // caller's variables, and the caller or the later teardown has to release them.
    VkBufferCreateInfo ci = vk_struct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    ci.size = size;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (p_vkCreateBuffer(s_dev, &ci, nullptr, buffer) != VK_SUCCESS) {
        *buffer = VK_NULL_HANDLE;
        if (create_failure) vk_msg(create_failure);
        return 0;
    }
    VkMemoryRequirements req{};
    p_vkGetBufferMemoryRequirements(s_dev, *buffer, &req);
    // Coherent memory is asked for so that CPU writes through the mapping need no explicit flush
    // before a submission.
    const int type =
        find_memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkMemoryAllocateInfo ai = vk_struct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    ai.allocationSize = req.size;
    // Index 0 merely keeps the struct valid when no type fits. The test below sees the negative
    // type first and never allocates with it.
    ai.memoryTypeIndex = uint32_t(type < 0 ? 0 : type);
    if (type < 0 || p_vkAllocateMemory(s_dev, &ai, nullptr, memory) != VK_SUCCESS) {
        *memory = VK_NULL_HANDLE;
        if (memory_failure) vk_msg(memory_failure);
        return 0;
    }
    // Neither failure prints a text. Buffer and memory are both set at this point: make_staging
    // destroys them itself, while the vertex and set-up buffers keep them in globals that
    // destroy_render_targets releases.
    if (p_vkBindBufferMemory(s_dev, *buffer, *memory, 0) != VK_SUCCESS ||
        p_vkMapMemory(s_dev, *memory, 0, VK_WHOLE_SIZE, 0, mapped) != VK_SUCCESS) {
        *mapped = nullptr;
        return 0;
    }
    return 1;
}

}  // namespace

// --- Images, layouts ------------------------------------------------------------------------------

VkShaderModule make_module(const uint32_t* code, size_t bytes) {
    // The size is in bytes although the code is an array of 32-bit words, and Vulkan requires a
    // multiple of 4. A failure returns a null handle silently, so callers check and print.
    VkShaderModuleCreateInfo ci = vk_struct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    ci.codeSize = bytes;
    ci.pCode = code;
    VkShaderModule m = VK_NULL_HANDLE;
    if (p_vkCreateShaderModule(s_dev, &ci, nullptr, &m) != VK_SUCCESS) return VK_NULL_HANDLE;
    return m;
}

// Clears depth to the given value and stencil to 0, that is, no pixel masked. One barrier takes
// the image to the transfer layout and a second brings it to the attachment layout, whatever it
// came from. The argument from must be either UNDEFINED or the attachment layout, for which the
// source masks are written. Clear commands of this kind are not allowed inside a render pass.
void clear_depth_stencil(VkCommandBuffer cb, VkImage image, VkImageLayout from, float depth) {
    const VkImageSubresourceRange ds{VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
    VkImageMemoryBarrier b = vk_struct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    // From UNDEFINED the old contents are dropped, so there is no write to make available.
    // Otherwise the stencil writes of earlier passes must finish before the clear.
    b.srcAccessMask = from == VK_IMAGE_LAYOUT_UNDEFINED ? 0 : VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.oldLayout = from;
    b.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = ds;
    // Depth and stencil can be read and written both before and after the fragment shader, so both
    // test stages are named.
    const VkPipelineStageFlags tests =
        VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
    const VkPipelineStageFlags src =
        from == VK_IMAGE_LAYOUT_UNDEFINED ? VkPipelineStageFlags{VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT} : tests;
    p_vkCmdPipelineBarrier(cb, src, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &b);
    const VkClearDepthStencilValue clear{depth, 0};
    p_vkCmdClearDepthStencilImage(cb, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &clear, 1, &ds);
    // The same barrier struct is used again; the image, the range and the queue families stay as
    // set above.
    b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, tests, 0, 0, nullptr, 0, nullptr, 1, &b);
}


// Both candidates have a stencil, which the mask bit needs. Vulkan guarantees that a device
// supports at least one of the two as a depth-stencil attachment, so the loop normally decides;
// the 24-bit format is preferred when both work.
VkFormat choose_ds_format() {
    for (VkFormat f : {VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT}) {
        VkFormatProperties props{};
        p_vkGetPhysicalDeviceFormatProperties(s_phys, f, &props);
        if (props.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) return f;
    }
    return VK_FORMAT_D24_UNORM_S8_UINT;
}

// Describes a plain 2D image with one mip level and one layer. It starts in the UNDEFINED layout,
// so the variable that tracks the layout of such an image must start there as well.
VkImageCreateInfo image_info(VkFormat format, uint32_t width, uint32_t height, VkImageUsageFlags usage) {
    VkImageCreateInfo ci = vk_struct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    ci.imageType = VK_IMAGE_TYPE_2D;
    ci.format = format;
    ci.extent = {width, height, 1};
    ci.mipLevels = 1;
    ci.arrayLayers = 1;
    ci.samples = VK_SAMPLE_COUNT_1_BIT;
    ci.tiling = VK_IMAGE_TILING_OPTIMAL;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    return ci;
}

// Makes an image, its device-local memory and, if asked, a view. It returns 1 or 0 and does not
// undo earlier steps on failure: what was made stays in the outputs, which are globals for the
// images made here, and is released by destroy_render_targets.
int make_image(VkFormat format, uint32_t width, uint32_t height, VkImageUsageFlags usage, VkImageAspectFlags aspect,
               VkImage* image, VkDeviceMemory* memory, VkImageView* view) {
    const VkImageCreateInfo ci = image_info(format, width, height, usage);
    if (p_vkCreateImage(s_dev, &ci, nullptr, image) != VK_SUCCESS) {
        *image = VK_NULL_HANDLE;
        return fail("image create failed");
    }
    VkMemoryRequirements req{};
    p_vkGetImageMemoryRequirements(s_dev, *image, &req);
    const int type = find_memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    VkMemoryAllocateInfo ai = vk_struct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = uint32_t(type < 0 ? 0 : type);
    // The order matters: the negative type is tested before the allocation, and the binding is
    // tried only with memory in hand.
    if (type < 0 || p_vkAllocateMemory(s_dev, &ai, nullptr, memory) != VK_SUCCESS ||
        p_vkBindImageMemory(s_dev, *image, *memory, 0) != VK_SUCCESS) {
        // When just the binding failed the memory does exist, so its handle is kept for the owner
        // to free.
        if (type < 0 || !*memory) *memory = VK_NULL_HANDLE;
        return fail("image memory alloc failed");
    }
    // A null view pointer asks for the image alone.
    if (!view) return 1;
    VkImageViewCreateInfo vi = vk_struct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    vi.image = *image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = format;
    vi.subresourceRange = {aspect, 0, 1, 0, 1};
    if (p_vkCreateImageView(s_dev, &vi, nullptr, view) != VK_SUCCESS) {
        *view = VK_NULL_HANDLE;
        return fail("image view failed");
    }
    return 1;
}

// Moves a colour image to the wanted layout and updates the tracked one. Example: the raw image
// going from UNDEFINED to TRANSFER_DST waits for nothing and then allows transfer writes; going on
// to SHADER_READ_ONLY it makes those writes visible to all shader stages. The variable changes
// when the command is recorded, not when it runs, so recording order must equal execution order.
void img_to(VkCommandBuffer cb, VkImage image, VkImageLayout* layout, VkImageLayout wanted) {
    // An image already in the wanted layout gets no barrier at all. Two writes in the same layout
    // are therefore not ordered by this helper, and a caller that needs them ordered has to add
    // its own barrier.
    if (*layout == wanted) return;
    const LayoutAccess from = access_of(*layout), to = access_of(wanted);
    VkImageMemoryBarrier b = vk_struct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    b.srcAccessMask = from.access;
    b.dstAccessMask = to.access;
    b.oldLayout = *layout;
    b.newLayout = wanted;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdPipelineBarrier(cb, from.stage, to.stage, 0, 0, nullptr, 0, nullptr, 1, &b);
    *layout = wanted;
}

// The three VRAM helpers share s_vram_layout, so any other code that changes the layout must
// update it as well. They have to be recorded outside the VRAM render pass, which declares no
// self-dependency that would allow a barrier inside it.
void vram_to_shader_read(VkCommandBuffer cb) {
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}
void vram_to_transfer_src(VkCommandBuffer cb) {
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
}
// Needed before the VRAM render pass begins, because the pass takes this as its initial layout and
// does no transition of its own.
void vram_to_color_attachment(VkCommandBuffer cb) {
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
}

// --- Buffers and the staging cache -----------------------------------------------------------------

int create_buffer_mapped(VkDeviceSize size, VkBuffer* buffer, VkDeviceMemory* memory, void** mapped) {
    // The mapping stays open for the buffer's whole life: vk_gpu_sync_internal moves unflushed
    // vertices through it, and destroy_mapped closes it.
    return make_host_buffer(size, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, buffer, memory, mapped, "vertex buffer failed",
                            "vertex buffer memory failed");
}

// Hands out a mapped transfer buffer of at least the given size, from the cache if possible. The
// caller gives it back with staging_release, or with defer_staging_release while the GPU may still
// be using it. The result must be checked, since 0 means there is no buffer.
int make_staging(VkDeviceSize size, VkBuffer* buffer, VkDeviceMemory* memory, void** mapped) {
    // While this counter is positive, each call uses up one count and fails before it touches the
    // outputs, as if no memory had been left.
    if (g_vk_staging_refusals > 0) {
        --g_vk_staging_refusals;
        return 0;
    }
    // Best fit: the smallest free buffer that is large enough. With free capacities of 65536 and
    // 4096, a request for 3000 bytes first notes slot 0 and then moves to the 4096 one, keeping
    // the large buffer for a large request. On equal capacities the first slot stays.
    int best = -1;
    for (int i = 0; i < kStagingSlots; ++i) {
        const VkStagingEntry& e = s_staging_cache[i];
        if (!e.buffer || e.in_use || e.capacity < size) continue;
        if (best < 0 || e.capacity < s_staging_cache[best].capacity) best = i;
    }
    if (best >= 0) {
        VkStagingEntry& e = s_staging_cache[best];
        e.in_use = 1;
        *buffer = e.buffer;
        *memory = e.memory;
        *mapped = e.mapped;
        return 1;
    }
    // Both transfer directions are allowed, so that a cached buffer can serve an upload now and a
    // read-back later. The null texts keep failures quiet.
    if (!make_host_buffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, buffer, memory,
                          mapped, nullptr, nullptr)) {
        // Releases whatever part was made before the failure, so the caller has nothing to clean
        // up.
        destroy_mapped(*buffer, *memory, *mapped);
        return 0;
    }
    // These counters record real allocations, not cache hits. The shift rounds down to whole KiB:
    // 3000 bytes count as 2, and 1000 bytes as 0.
    ++s_perf_cur.alloc;
    s_perf_cur.alloc_kb += uint32_t(size >> 10);
    // The new buffer takes the first empty slot and is marked as in use. If all slots are taken it
    // stays outside the cache, which still works: staging_release does not find it and destroys
    // it.
    for (VkStagingEntry& e : s_staging_cache) {
        if (e.buffer) continue;
        e = VkStagingEntry{*buffer, *memory, uint64_t(size), *mapped, 1};
        break;
    }
    return 1;
}

// Makes a cached buffer free for the next make_staging without unmapping it. It must not be called
// while submitted work still uses the buffer, because the next owner may overwrite it at once;
// vk_gpu_sync_internal therefore releases the deferred ones after its wait.
void staging_release(VkBuffer buffer, VkDeviceMemory memory) {
    for (VkStagingEntry& e : s_staging_cache)
        if (e.buffer == buffer && e.memory == memory) {
            e.in_use = 0;
            return;
        }
    staging_destroy(buffer, memory);
}

// Removes the buffer from the cache before destroying it, so that make_staging can never hand out
// a dead handle. The handles are passed by value, which is why staging_destroy_all can pass the
// fields of the very entry that is reset here.
void staging_destroy(VkBuffer buffer, VkDeviceMemory memory) {
    for (VkStagingEntry& e : s_staging_cache)
        if (e.buffer == buffer && e.memory == memory) {
            e = VkStagingEntry{};
            break;
        }
    // Every staging buffer is mapped whole from its creation on.
    if (memory) p_vkUnmapMemory(s_dev, memory);
    destroy_object(p_vkDestroyBuffer, buffer);
    destroy_object(p_vkFreeMemory, memory);
}

// Takes buffers marked as in use as well, so no GPU work may still refer to them.
void staging_destroy_all() {
    for (VkStagingEntry& e : s_staging_cache)
        if (e.buffer) staging_destroy(e.buffer, e.memory);
}

// --- Pipelines -------------------------------------------------------------------------------------

VkPipeline get_pipeline(int program, int blend, int stencil, int variant, int build) {
    // Checks the whole key before it becomes an index. Programs are 0 geometry, 1 textured and 2
    // blit. Variants above 1 exist for the textured program alone, and each program has its own
    // limit on build. A key outside these ranges, or no device, gives a null handle.
    if (program < 0 || program > 2 || blend < 0 || blend > 9 || stencil < 0 || stencil > 3 || variant < 0 ||
        variant > 3 || (variant > 1 && program != 1) || build < 0 || build >= kTexBuilds || (program == 2 && build != 0) ||
        (program == 0 && build > kGeoRecordsBuild) || !s_dev)
        return VK_NULL_HANDLE;
    // A reference into the cache, filled at the end and only on success. A failed creation thus
    // leaves the slot empty, and the next call with this key tries again.
    VkPipeline& slot = s_pipe_cache[pipeline_index(program, blend, stencil, variant, build)];
    if (slot) return slot;

    VkPipelineShaderStageCreateInfo stages[2] = {
        vk_struct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO),
        vk_struct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO)};
    // Holds the addresses of the module globals, not the handles, since the handles do not exist
    // when this constant table is formed. They are read when a pipeline is made.
    static constexpr VkShaderModule* kModules[3][2] = {
        {&s_mod_geo_v, &s_mod_geo_f}, {&s_mod_tex_v, &s_mod_tex_f}, {&s_mod_blit_v, &s_mod_blit_f}};
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = *kModules[program][0];
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = *kModules[program][1];
    stages[1].pName = "main";
    // The build as specialisation constants (booleans are 32-bit). tex: colour depth, filtering,
    // window, perspective and rows, and the mask in the depth (variants 2 and 3); geo: the records.
    // Both take the internal scale (the render targets', fixed for the pipeline cache's life): the
    // rows' and records' per-pixel arithmetic folds with it, a seventh of a textured pixel's cost
    // at 1x on lavapipe.
    const int32_t mask_depth = variant == kVariantMaskDepth ? 1 : variant == kVariantMaskDepthStencil ? 2 : 0;
    // Takes the build number apart: bits 0-1, 2, 3 and 4, then all bits from 5 up. Build 22 (16 +
    // 4 + 2) gives depth value 2, filtering on, window off, perspective on and rows 0. Code that
    // forms the number must use the same bit positions.
    const int32_t tex_spec[7] = {build & 3, (build >> 2) & 1, (build >> 3) & 1, (build >> 4) & 1, build >> 5,
                                 mask_depth, g_vk.scale};
    // Each entry is constant id, byte offset and size, so constant i lies at byte 4 * i of
    // tex_spec. The ids must match those declared in the shaders.
    const VkSpecializationMapEntry tex_entries[7] = {{0, 0, 4},   {1, 4, 4},   {2, 8, 4},  {3, 12, 4},
                                                     {4, 16, 4},  {5, 20, 4},  {6, 24, 4}};
    const VkSpecializationInfo tex_info{7, tex_entries, sizeof tex_spec, tex_spec};
    const int32_t geo_spec[2] = {build, g_vk.scale};
    const VkSpecializationMapEntry geo_entries[2] = {{0, 0, 4}, {1, 4, 4}};
    const VkSpecializationInfo geo_info{2, geo_entries, sizeof geo_spec, geo_spec};
    // Both stages get the same block; an id that a stage does not declare is ignored. The blit
    // program has no constants. All these locals are used through pointers, so they have to live
    // until the pipeline call at the end.
    if (program != 2) stages[0].pSpecializationInfo = stages[1].pSpecializationInfo = program == 1 ? &tex_info : &geo_info;

    const VkVertexInputBindingDescription geo_binding{0, kGeoStride, VK_VERTEX_INPUT_RATE_VERTEX};
    const VkVertexInputBindingDescription tex_binding{0, kTexStride, VK_VERTEX_INPUT_RATE_VERTEX};
    // Six floats per vertex: two at byte 0 and four at byte 8. The code that fills the geometry
    // buffer must write this same arrangement.
    const VkVertexInputAttributeDescription geo_attrs[2] = {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0},
                                                            {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 8}};
    // Nineteen floats with no gaps: the offsets follow from the sizes, and the last float starts
    // at byte 72 and ends at 76. Changing one attribute shifts all those after it, here and in the
    // code that writes the vertices.
    const VkVertexInputAttributeDescription tex_attrs[9] = {
        {0, 0, VK_FORMAT_R32G32_SFLOAT, 0},        {1, 0, VK_FORMAT_R32G32_SFLOAT, 8},
        {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16}, {3, 0, VK_FORMAT_R32G32_SFLOAT, 32},
        {4, 0, VK_FORMAT_R32G32_SFLOAT, 40},       {5, 0, VK_FORMAT_R32_SFLOAT, 48},
        {6, 0, VK_FORMAT_R32_SFLOAT, 52},          {7, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 56},
        {8, 0, VK_FORMAT_R32_SFLOAT, 72}};
    // For the blit program this struct stays empty, so its vertex shader gets no vertex buffer
    // input and has to form its positions by itself.
    VkPipelineVertexInputStateCreateInfo vin = vk_struct<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    if (program == 0) {
        vin.vertexBindingDescriptionCount = 1;
        vin.pVertexBindingDescriptions = &geo_binding;
        vin.vertexAttributeDescriptionCount = 2;
        vin.pVertexAttributeDescriptions = geo_attrs;
    } else if (program == 1) {
        vin.vertexBindingDescriptionCount = 1;
        vin.pVertexBindingDescriptions = &tex_binding;
        vin.vertexAttributeDescriptionCount = 9;
        vin.pVertexAttributeDescriptions = tex_attrs;
    }
    // Stencil bit 0 is the mask bit: mode 0 writes it, 1 tests it, 2 tests and sets it, 3 leaves it.
    VkStencilOpState st{};
    st.failOp = st.depthFailOp = VK_STENCIL_OP_KEEP;
    st.compareMask = 1;
    st.writeMask = 1;
    st.compareOp = stencil == 0 ? VK_COMPARE_OP_ALWAYS : VK_COMPARE_OP_EQUAL;
    // Mode 0 replaces the bit with the reference. In mode 2, with a reference of 0, an unmasked
    // pixel passes and the inversion turns its 0 into 1, so a later triangle on the same pixel
    // fails the test, even within the same draw. INVERT is needed because REPLACE would just write
    // the 0 again.
    st.passOp = stencil == 0 ? VK_STENCIL_OP_REPLACE : stencil == 1 ? VK_STENCIL_OP_KEEP : VK_STENCIL_OP_INVERT;
    VkPipelineDepthStencilStateCreateInfo dss = vk_struct<VkPipelineDepthStencilStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
    dss.stencilTestEnable = stencil == kStencilUntouched ? VK_FALSE : VK_TRUE;
    // Front and back faces get the same state, so the winding of a triangle does not matter to the
    // mask.
    dss.front = dss.back = st;
    // The mask in the depth: the colour draw writes every pixel's (0.0 with bit 15, 1.0 without);
    // the stencil draw at 0.5 passes, and marks, only where the last texel had the bit.
    if (mask_depth) {
        // The test has to be on even for the first draw, which compares with ALWAYS, because
        // Vulkan writes no depth while the test is off. In the second draw 0.5 is greater than a
        // stored 0.0 and passes, but not greater than 1.0; it writes no depth, so the marks stay
        // as they were.
        dss.depthTestEnable = VK_TRUE;
        dss.depthWriteEnable = mask_depth == 1 ? VK_TRUE : VK_FALSE;
        dss.depthCompareOp = mask_depth == 1 ? VK_COMPARE_OP_ALWAYS : VK_COMPARE_OP_GREATER;
    }

    // The console's four semi-transparency equations (B framebuffer, F new colour); alpha is the
    // new pixel's mask bit, taken as it is.
    VkPipelineColorBlendAttachmentState att{};
    float constant = 1.0f;
    // Blend 0 and the values 5 to 9 leave blending off, so the new colour simply replaces the old
    // one.
    if (blend >= 1 && blend <= 4) {
        att.blendEnable = VK_TRUE;
        // Factors of one and zero take the source alpha unchanged. Blending it like the colours
        // would mix the mask bits of the old and the new pixel.
        att.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        att.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
        att.alphaBlendOp = VK_BLEND_OP_ADD;
        att.colorBlendOp = VK_BLEND_OP_ADD;
        switch (blend) {
        // Both sides are halved by the constant: B = 200 and F = 100 give 150.
        case 1:  // 0.5B + 0.5F
            att.srcColorBlendFactor = att.dstColorBlendFactor = VK_BLEND_FACTOR_CONSTANT_ALPHA;
            constant = 0.5f;
            break;
        // The UNORM target clamps the sum: 200 + 100 is stored as 255.
        case 2:  // B + F
            att.srcColorBlendFactor = att.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
            break;
        // REVERSE_SUBTRACT is destination minus source, which is B - F; plain SUBTRACT would give
        // F - B. Negative results clamp to 0, so 60 - 100 is stored as 0.
        case 3:  // B - F
            att.srcColorBlendFactor = att.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
            att.colorBlendOp = VK_BLEND_OP_REVERSE_SUBTRACT;
            break;
        // Only the new colour is scaled: B = 200 and F = 100 give 225.
        default:  // B + 0.25F
            att.srcColorBlendFactor = VK_BLEND_FACTOR_CONSTANT_ALPHA;
            att.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
            constant = 0.25f;
            break;
        }
    }
    // The other two variants, 1 and kVariantMaskDepthStencil, write no colour and can change
    // nothing but the stencil.
    att.colorWriteMask = variant == 0 || variant == kVariantMaskDepth ? (VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                                         VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT)
                                      : 0;
    VkPipelineColorBlendStateCreateInfo cbs = vk_struct<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    cbs.attachmentCount = 1;
    cbs.pAttachments = &att;
    for (float& c : cbs.blendConstants) c = constant;
    // These three are not part of the pipeline and must be set in the command buffer before a
    // draw. The stencil reference is what mode 0 writes and what modes 1 and 2 compare with.
    const VkDynamicState dyn[3] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                   VK_DYNAMIC_STATE_STENCIL_REFERENCE};

    TrianglePipeline tp;
    tp.stages = stages;
    tp.vertex_input = &vin;
    tp.depth_stencil = &dss;
    tp.color_blend = &cbs;
    tp.dynamic = dyn;
    tp.dynamic_count = 3;
    // The layout must be the one whose sets and push constants the draw code binds, which is not
    // the same for the three programs.
    tp.layout = program == 0 ? s_pl_geo : program == 1 ? s_pl_tex : s_pl_blit;
    tp.render_pass = s_rpass;
    VkPipeline made = VK_NULL_HANDLE;
    if (create_triangle_pipeline(tp, "draw", &made) != VK_SUCCESS) {
        vk_msg("graphics pipeline create failed");
        return VK_NULL_HANDLE;
    }
    slot = made;
    return made;
}

// --- Creation and release ------------------------------------------------------------------------

int create_setup_buffer() {
    // Records and heads are read as storage buffers, the rows through a texel-buffer view.
    if (!make_host_buffer(kSetupBytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT,
                          &s_setup_buf, &s_setup_mem, &s_setup_map, "set-up buffer failed",
                          "set-up buffer memory failed"))
        return 0;
    // Three texels of four words per row.
    VkPhysicalDeviceProperties props{};
    // Reads the device limit on texel buffers, which may be smaller than what kTexRows would need.
    p_vkGetPhysicalDeviceProperties(s_phys, &props);
    // A row takes three texels, so the limit is divided by three. The smallest limit Vulkan
    // permits, 65536, gives 21845 rows, or 65535 texels. Code that adds rows has to respect
    // s_tex_rows_cap and not kTexRows, because the shader cannot read rows beyond the view.
    s_tex_rows_cap = std::min(kTexRows, props.limits.maxTexelBufferElements / 3);
    VkBufferViewCreateInfo bv = vk_struct<VkBufferViewCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO);
    bv.buffer = s_setup_buf;
    bv.format = VK_FORMAT_R32G32B32A32_SINT;
    bv.offset = kSetupRows;
    bv.range = VkDeviceSize{s_tex_rows_cap} * kRowBytes;
    if (p_vkCreateBufferView(s_dev, &bv, nullptr, &s_setup_rows_view) != VK_SUCCESS) {
        s_setup_rows_view = VK_NULL_HANDLE;
        return fail("set-up rows view failed");
    }
    // Records fill the buffer from 0 to kSetupHeads and heads from there to kSetupRows.
    // rewind_setup moves data by the same offsets, so the two must agree.
    const VkDescriptorBufferInfo parts[2] = {{s_setup_buf, 0, kSetupHeads},
                                             {s_setup_buf, kSetupHeads, kSetupRows - kSetupHeads}};
    VkWriteDescriptorSet w[3] = {vk_struct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET),
                                 vk_struct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET),
                                 vk_struct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET)};
    // Binding numbers follow the set-up layout in create_descriptors: 0 records, 1 heads, 2 rows.
    // The set must have been allocated before this point.
    for (uint32_t i = 0; i < 3; ++i) {
        w[i].dstSet = s_ds_setup;
        w[i].dstBinding = i;
        w[i].descriptorCount = 1;
        w[i].descriptorType = i < 2 ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER : VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
        // The descriptor type decides which pointer Vulkan reads: a buffer range for the storage
        // buffers, a view handle for the texel buffer.
        if (i < 2) w[i].pBufferInfo = &parts[i];
        else w[i].pTexelBufferView = &s_setup_rows_view;
    }
    p_vkUpdateDescriptorSets(s_dev, 3, w, 0, nullptr);
    return 1;
}

// The view is destroyed before the buffer that it refers to.
void destroy_setup_buffer() {
    destroy_object(p_vkDestroyBufferView, s_setup_rows_view);
    destroy_mapped(s_setup_buf, s_setup_mem, s_setup_map);
}

// Builds everything the drawing needs around the VRAM image, which must exist already at the
// current scale. It returns 0 at the first failure and leaves the finished parts in their globals
// for destroy_render_targets. The order of the steps follows what each one reads from those before
// it.
int create_render_targets() {
    const uint32_t s = uint32_t(g_vk.scale);
    VkImageViewCreateInfo vi = vk_struct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    vi.image = s_vram_img;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = VK_FORMAT_R8G8B8A8_UNORM;
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (p_vkCreateImageView(s_dev, &vi, nullptr, &s_vram_view) != VK_SUCCESS) {
        s_vram_view = VK_NULL_HANDLE;
        return fail("vram image view failed");
    }
    const VkImageUsageFlags copy_in = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    // The raw image is native size at any scale. It needs storage use for the pack pass, sampled
    // use for textured drawing, and both transfer directions for copies.
    if (!make_image(VK_FORMAT_R16_UINT, kVramW, kVramH,
                    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | copy_in | VK_IMAGE_USAGE_STORAGE_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                    &s_raw_img, &s_raw_mem, &s_raw_view))
        return 0;
    // The image is new, so the tracked layout must say UNDEFINED; a value left from an earlier
    // image would make img_to skip or misstate the first transition.
    s_raw_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    // Chosen before the image is made and before the render pass, which both have to name the same
    // format.
    s_ds_format = choose_ds_format();
    // The depth-stencil and scratch images have the scaled size of the VRAM image, while the
    // upload image is native, one texel per VRAM word.
    if (!make_image(s_ds_format, kVramW * s, kVramH * s,
                    VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, &s_ds_img, &s_ds_mem, &s_ds_view) ||
        !make_image(VK_FORMAT_R8G8B8A8_UNORM, kVramW * s, kVramH * s, copy_in, VK_IMAGE_ASPECT_COLOR_BIT,
                    &s_scratch_img, &s_scratch_mem, &s_scratch_view) ||
        !make_image(VK_FORMAT_R8G8B8A8_UNORM, kVramW, kVramH, copy_in | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT, &s_up_img, &s_up_mem,
                    &s_up_view))
        return 0;
    s_scratch_layout = s_up_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    record_initial_clears();
    // The order is fixed: the first call makes the sampler that the descriptors use, these make
    // the set layouts for the pipeline layouts, and the pack pipeline needs its pipeline layout.
    if (!create_pass_and_framebuffer() || !create_descriptors() || !create_pipeline_layouts() ||
        !create_modules_and_pack())
        return 0;
    // The set-up buffer comes after create_descriptors because it writes into s_ds_setup.
    if (!create_buffer_mapped(VkDeviceSize{kGeoVertices} * kGeoStride, &s_vbuf, &s_vbuf_mem, &s_vmap) ||
        !create_buffer_mapped(VkDeviceSize{kTexVertices} * kTexStride, &s_tbuf, &s_tbuf_mem, &s_tmap) ||
        !create_setup_buffer())
        return 0;
    // Everything recorded so far runs now; then the GPU images start equal to the CPU VRAM.
    vk_gpu_sync_internal();
    // Set once all objects exist and the clears have run, and before the first upload goes through
    // the normal path.
    s_ready = 1;
    // The last two arguments are the final column and row, not a width and height, so this marks
    // the whole of VRAM.
    up_add(0, 0, kVramW - 1, kVramH - 1);
    flush_cpu_upload();
    return 1;
}

// Releases users before the things they use: pipelines, modules, layouts, pool, framebuffer, pass,
// views, and images last. The GPU must have finished all work first, since nothing here waits. It
// also cleans up after a create_render_targets that stopped halfway.
void destroy_render_targets() {
    for (VkPipeline& p : s_pipe_cache) destroy_object(p_vkDestroyPipeline, p);
    destroy_object(p_vkDestroyPipeline, s_pipe_pack);
    for (VkShaderModule* m : {&s_mod_geo_v, &s_mod_geo_f, &s_mod_tex_v, &s_mod_tex_f, &s_mod_blit_v, &s_mod_blit_f})
        destroy_object(p_vkDestroyShaderModule, *m);
    for (VkPipelineLayout* l : {&s_pl_geo, &s_pl_tex, &s_pl_blit, &s_pl_pack}) destroy_object(p_vkDestroyPipelineLayout, *l);
    destroy_object(p_vkDestroyDescriptorPool, s_dpool);  // its sets go with it
    // Destroying the pool frees its sets but does not touch these handles, so they are nulled by
    // hand.
    s_ds_tex = s_ds_pack = s_ds_setup = VK_NULL_HANDLE;
    for (VkDescriptorSet& set : s_ds_blit_ring) set = VK_NULL_HANDLE;
    for (VkDescriptorSetLayout* l : {&s_dsl_tex, &s_dsl_blit, &s_dsl_pack, &s_dsl_setup})
        destroy_object(p_vkDestroyDescriptorSetLayout, *l);
    destroy_object(p_vkDestroySampler, s_samp);
    destroy_object(p_vkDestroyFramebuffer, s_fbo);
    destroy_object(p_vkDestroyRenderPass, s_rpass);
    for (VkImageView* v : {&s_vram_view, &s_raw_view, &s_ds_view, &s_scratch_view, &s_up_view})
        destroy_object(p_vkDestroyImageView, *v);
    destroy_mapped(s_vbuf, s_vbuf_mem, s_vmap);
    destroy_mapped(s_tbuf, s_tbuf_mem, s_tmap);
    destroy_setup_buffer();
    // The VRAM image (made with the context) first, then the images made here.
    destroy_image(s_vram_img, s_vram_mem);
    destroy_image(s_raw_img, s_raw_mem);
    destroy_image(s_ds_img, s_ds_mem);
    destroy_image(s_scratch_img, s_scratch_mem);
    destroy_image(s_up_img, s_up_mem);
    // The next images start undefined, so the tracked layouts must too. This includes the layout
    // of the VRAM image, which is destroyed here although it was made elsewhere.
    s_raw_layout = s_scratch_layout = s_up_layout = s_vram_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    s_ds_format = VK_FORMAT_UNDEFINED;
}

}  // namespace gpu_vk
