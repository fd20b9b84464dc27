// gpu_vk_pipeline_cache.cpp — the driver pipeline cache that every pipeline of the renderer is made
// with: switched on only by PSX_VK_PIPELINE_CACHE=1, seeded from the cache file when its header
// names this device, written back once at shutdown; plus the optional creation trace lines and the
// one place graphics pipelines and pipeline layouts are made.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/config/env/env_record.h"
#include "runtime/gpu/vk/gpu_vk_internal.h"
#include "runtime/gpu/vk/gpu_vk_pipeline_file.h"

namespace gpu_vk {

// Multiplying before dividing keeps the sub-second part: 25000 ticks at 10 MHz give 25000 *
// 1000000 / 10000000 = 2500 us. A zero frequency gives 0 instead of a division by zero, and the
// 32-bit result wraps after about 71 minutes, far beyond one pipeline creation.
uint32_t ticks_to_us(uint64_t ticks) {
    const uint64_t freq = SDL_GetPerformanceFrequency();
    return freq ? uint32_t(ticks * 1000000u / freq) : 0;
}

void trace_pipeline_creation(const char* kind, uint64_t ticks) {
    if (!s_trace_pipeline_creation) return;
    std::fprintf(stderr, "vk_pipeline_create kind=%s present=%u us=%u\n", kind, s_present_idx, ticks_to_us(ticks));
}

// The caller supplies exactly two shader stages and the state that varies; the rest is fixed here.
// The state structs are locals, which is enough because Vulkan reads them only during the create
// call.
VkResult create_triangle_pipeline(const TrianglePipeline& p, const char* kind, VkPipeline* out) {
    VkPipelineInputAssemblyStateCreateInfo ia = vk_struct<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo vp = vk_struct<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    // Only the counts are set, with no rectangles, so p.dynamic must list both viewport and
    // scissor, and they must be set in the command buffer before drawing.
    vp.viewportCount = 1;
    vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs = vk_struct<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    // Triangles of either winding are drawn, so callers need not order their vertices.
    rs.cullMode = VK_CULL_MODE_NONE;
    rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms = vk_struct<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineDynamicStateCreateInfo ds = vk_struct<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
    ds.dynamicStateCount = p.dynamic_count;
    ds.pDynamicStates = p.dynamic;

    VkGraphicsPipelineCreateInfo ci = vk_struct<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    ci.stageCount = 2;
    ci.pStages = p.stages;
    ci.pVertexInputState = p.vertex_input;
    ci.pInputAssemblyState = &ia;
    ci.pViewportState = &vp;
    ci.pRasterizationState = &rs;
    ci.pMultisampleState = &ms;
    ci.pDepthStencilState = p.depth_stencil;
    ci.pColorBlendState = p.color_blend;
    ci.pDynamicState = &ds;
    ci.layout = p.layout;
    ci.renderPass = p.render_pass;
    ci.subpass = 0;
    ci.basePipelineIndex = -1;
    const uint64_t t0 = SDL_GetPerformanceCounter();
    // The cache handle may be null, in which case the driver simply compiles without one. The
    // trace line comes before the result check, so failed creations are timed too.
    const VkResult r = p_vkCreateGraphicsPipelines(s_dev, s_driver_pipeline_cache, 1, &ci, nullptr, out);
    trace_pipeline_creation(kind, SDL_GetPerformanceCounter() - t0);
    if (r != VK_SUCCESS) *out = VK_NULL_HANDLE;
    return r;
}

// One push constant range starting at offset 0 is always declared, so push_bytes must be a nonzero
// multiple of 4. With sets == 0 the set_layouts pointer is not read.
bool create_pipeline_layout(const VkDescriptorSetLayout* set_layouts, uint32_t sets, VkShaderStageFlags stages,
                            uint32_t push_bytes, VkPipelineLayout* out) {
    const VkPushConstantRange range{stages, 0, push_bytes};
    VkPipelineLayoutCreateInfo ci = vk_struct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    ci.setLayoutCount = sets;
    ci.pSetLayouts = set_layouts;
    ci.pushConstantRangeCount = 1;
    ci.pPushConstantRanges = &range;
    if (p_vkCreatePipelineLayout(s_dev, &ci, nullptr, out) == VK_SUCCESS) return true;
    *out = VK_NULL_HANDLE;
    return false;
}

// Needs s_phys and s_dev to exist, and helps only pipelines created after it.
void create_driver_pipeline_cache() {
    const EnvGpuSwitches& env = vessik_env_record().gpu;
    // Set before the early return so that creation can be traced with the cache off.
    s_trace_pipeline_creation = env.vk_pipeline_trace.on ? 1 : 0;
    if (!env.vk_pipeline_cache.on) return;
    VkPhysicalDeviceProperties props{};
    p_vkGetPhysicalDeviceProperties(s_phys, &props);
    vk_pipeline_file_name(props.vendorID, props.deviceID, props.pipelineCacheUUID, s_pipeline_cache_filename);
    const char* dir = env.vk_pipeline_cache_dir.value_or(nullptr);
    // Both branches yield a string from SDL's allocator. A null result means no directory: nothing
    // is read here and nothing is written at shutdown.
    s_pipeline_cache_directory = dir ? SDL_strdup(dir) : SDL_GetPrefPath("morvast", "vessik");

    std::vector<uint8_t> bytes;
    uint64_t size = 0;
    if (s_pipeline_cache_directory) {
        // The same limit bounds the write at shutdown, so a file saved there fits this buffer.
        bytes.resize(kVkPipelineFileMax);
        size = vk_pipeline_file_read(s_pipeline_cache_directory, s_pipeline_cache_filename, bytes.data(), bytes.size());
        if (!vk_pipeline_file_usable(bytes.data(), size, props.vendorID, props.deviceID, props.pipelineCacheUUID))
            size = 0;
    }
    VkPipelineCacheCreateInfo ci = vk_struct<VkPipelineCacheCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO);
    ci.initialDataSize = size_t(size);
    ci.pInitialData = size ? bytes.data() : nullptr;
    VkResult r = p_vkCreatePipelineCache(s_dev, &ci, nullptr, &s_driver_pipeline_cache);
    // Retried only if a seed was given, since an empty create would just repeat the same call.
    // Zeroing size also makes the trace report 0 bytes.
    if (r != VK_SUCCESS && size) {
        // The driver refused the old data: start empty instead.
        size = 0;
        ci.initialDataSize = 0;
        ci.pInitialData = nullptr;
        r = p_vkCreatePipelineCache(s_dev, &ci, nullptr, &s_driver_pipeline_cache);
    }
    if (r != VK_SUCCESS) s_driver_pipeline_cache = VK_NULL_HANDLE;
    if (s_trace_pipeline_creation)
        std::fprintf(stderr, "vk_pipeline_cache initialized=%d bytes=%zu\n", s_driver_pipeline_cache ? 1 : 0,
                     s_driver_pipeline_cache ? size_t(size) : size_t(0));
}

// Must run while s_dev is still alive. If the context is not ok the save is skipped but the cache
// is still destroyed; a second call does nothing.
void save_and_destroy_driver_pipeline_cache() {
    if (!s_driver_pipeline_cache) return;
    if (s_ctx_ok && s_pipeline_cache_directory) {
        size_t size = 0;
        // The first call, with a null buffer, only asks for the size; empty or oversized data is
        // not written.
        if (p_vkGetPipelineCacheData(s_dev, s_driver_pipeline_cache, &size, nullptr) == VK_SUCCESS && size >= 1 &&
            size <= kVkPipelineFileMax) {
            std::vector<uint8_t> data(size);
            // This call updates size to the bytes really stored, so size is what gets written, not
            // the vector's length. If the data no longer fits, the result is VK_INCOMPLETE, and a
            // truncated cache is not saved.
            if (p_vkGetPipelineCacheData(s_dev, s_driver_pipeline_cache, &size, data.data()) == VK_SUCCESS)
                vk_pipeline_file_write(s_pipeline_cache_directory, s_pipeline_cache_filename, data.data(), size);
        }
    }
    // Pipelines already made with the cache stay valid after it is destroyed.
    p_vkDestroyPipelineCache(s_dev, s_driver_pipeline_cache, nullptr);
    s_driver_pipeline_cache = VK_NULL_HANDLE;
}

}  // namespace gpu_vk
