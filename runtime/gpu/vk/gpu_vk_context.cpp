// gpu_vk_context.cpp — the Vulkan renderer's context: SDL's loader, instance, surface, the choice of
// device and queue family, the logical device and its entry points, command pools, frame sync
// objects, the VRAM image, the one-shot work command buffer and the shutdown order. This file owns
// the renderer's module state (gpu_vk_internal.h lists it).
#include <SDL.h>

#include <cstdio>
#include <vector>

#include "runtime/gpu/sw/gpu_sw_renderer.h"
#include "runtime/gpu/vk/gpu_vk_geometry.h"
#include "runtime/gpu/vk/gpu_vk_internal.h"
#include "runtime/platform/sdl_vulkan.h"

namespace gpu_vk {

// --- Module state --------------------------------------------------------------------------------
PFN_vkGetInstanceProcAddr p_vkGetInstanceProcAddr;
// These three can be asked for with no instance, so fetch_global_entries() fills them first; the
// tables below need an instance or a device.
PFN_vkCreateInstance p_vkCreateInstance;
PFN_vkEnumerateInstanceExtensionProperties p_vkEnumerateInstanceExtensionProperties;
PFN_vkEnumerateInstanceLayerProperties p_vkEnumerateInstanceLayerProperties;
// Expands each name of the two entry lists into a pointer, so vkCmdDraw becomes PFN_vkCmdDraw
// p_vkCmdDraw. The same lists drive fetching and clearing further down, which keeps the three in
// step: a name added to a list is defined, loaded and nulled without another edit.
#define VK_DEFINE_ENTRY(name) PFN_##name p_##name;
VK_INSTANCE_FUNCS(VK_DEFINE_ENTRY)
VK_DEVICE_FUNCS(VK_DEFINE_ENTRY)
#undef VK_DEFINE_ENTRY

SDL_Window* s_win;
// Static storage starts the handles here at zero, which is VK_NULL_HANDLE, and the create steps of
// this file write null back when a call fails. Shutdown relies on that to tell what a
// half-finished start left behind.
VkInstance s_instance;
VkSurfaceKHR s_surface;
VkPhysicalDevice s_phys;
VkPhysicalDeviceMemoryProperties s_memprops;
uint32_t s_qfam;
VkDevice s_dev;
VkQueue s_queue;
VkCommandPool s_cmd_pool;
// One command buffer, one acquire semaphore and one fence for each of the two frame slots. The
// buffers belong to s_cmd_pool and go with it.
VkCommandBuffer s_cmd[2];
VkSemaphore s_sem_acquire[2];
VkFence s_fence[2];
uint32_t s_frame_idx;
VkCommandPool s_work_pool;
// Non-null means a one-shot buffer is open and recording. work_cb() hands the same one to each
// caller until submit_work() closes it, so work from several callers runs in the order it was
// recorded.
VkCommandBuffer s_work_cb;
namespace {
// The one-shot work buffers taken since the queue last went idle.
std::vector<VkCommandBuffer> s_work_taken;
}  // namespace
int s_work_pending;
VkImage s_vram_img;
VkDeviceMemory s_vram_mem;
// The layout the image will have once the commands recorded so far have run, not what the GPU sees
// at this moment. img_to() takes it by pointer, so transitions recorded one after another start
// from the right old layout.
VkImageLayout s_vram_layout;
int s_ctx_ok;
int s_ready;
int s_loader_loaded;

VkSwapchainKHR s_swapchain;
VkImage s_sc_images[kMaxSwapImages];
uint32_t s_sc_count;
VkFormat s_sc_format;
VkExtent2D s_sc_extent;
VkSemaphore s_sem_present[kMaxSwapImages];
int s_present_mode_req = 1;
VkPresentModeKHR s_sc_present_mode;

int s_trace_pipeline_creation;
VkPipelineCache s_driver_pipeline_cache;
// Owned here and released with SDL_free() at shutdown, so whatever is stored must come from SDL's
// allocator.
char* s_pipeline_cache_directory;
char s_pipeline_cache_filename[64];
uint32_t s_present_idx;

VkImageView s_vram_view;
VkImage s_raw_img;
VkDeviceMemory s_raw_mem;
VkImageView s_raw_view;
VkImageLayout s_raw_layout;
VkFormat s_ds_format;
VkImage s_ds_img;
VkDeviceMemory s_ds_mem;
VkImageView s_ds_view;
VkImage s_scratch_img;
VkDeviceMemory s_scratch_mem;
VkImageView s_scratch_view;
VkImageLayout s_scratch_layout;
VkImage s_up_img;
VkDeviceMemory s_up_mem;
VkImageView s_up_view;
VkImageLayout s_up_layout;
VkRenderPass s_rpass;
VkFramebuffer s_fbo;
VkSampler s_samp;
VkDescriptorSetLayout s_dsl_tex, s_dsl_blit, s_dsl_pack;
VkDescriptorPool s_dpool;
VkDescriptorSet s_ds_tex, s_ds_pack;
VkDescriptorSet s_ds_blit_ring[kBlitSets];
int s_ds_blit_idx;
VkPipelineLayout s_pl_geo, s_pl_tex, s_pl_blit, s_pl_pack;
VkShaderModule s_mod_geo_v, s_mod_geo_f, s_mod_tex_v, s_mod_tex_f, s_mod_blit_v, s_mod_blit_f;
VkPipeline s_pipe_cache[kPipelineSlots];
VkPipeline s_pipe_pack;
VkBuffer s_vbuf, s_tbuf;
VkDeviceMemory s_vbuf_mem, s_tbuf_mem;
void* s_vmap;
void* s_tmap;
VkBufferView s_setup_rows_view;
uint32_t s_tex_rows_cap;
VkBuffer s_setup_buf;
VkDeviceMemory s_setup_mem;
void* s_setup_map;
VkDescriptorSetLayout s_dsl_setup;
VkDescriptorSet s_ds_setup;
VkStagingEntry s_staging_cache[kStagingSlots];

VkRenderer g_vk;
uint32_t s_vbase, s_vcount;
uint32_t s_tbase, s_tcount;
int s_gpu_dirty;
int s_geo_semi = -2, s_geo_mask, s_geo_check;
int s_geo_mirror_suppress;
VkRect s_geo_bbox;
int s_tb_semi = -2, s_tb_mask, s_tb_check, s_tb_filter;
int s_tb_twin[4];
int s_tb_depths;
int s_tb_perspective;
int s_tb_bit15;
int s_geo_records, s_tb_rows_kind;
uint32_t s_tb_row_base, s_rows_n;
VkRect s_tb_box;
uint32_t s_tex_bit15_draws;
uint32_t s_lost_batches;
uint32_t s_present_submit_failures;

int s_wide_w, s_wide_offset;
int s_wide_cur = -1, s_wide_cur_base;
int view_enabled, view_shift, view_pad_left, view_pad_right;
// The list sets four slots to -1. If kWideSlots grows, further entries start at 0 unless they are
// added here.
int s_wide_base[kWideSlots] = {-1, -1, -1, -1};
VkImage s_wide_img[kWideSlots];
VkDeviceMemory s_wide_mem[kWideSlots];
VkImageView s_wide_view[kWideSlots];
VkImageLayout s_wide_layout[kWideSlots];
VkImage s_wide_ds_img[kWideSlots];
VkDeviceMemory s_wide_ds_mem[kWideSlots];
VkImageView s_wide_ds_view[kWideSlots];
VkFramebuffer s_wide_fb[kWideSlots];
VkBuffer s_pending_buf[kPendingMax];
VkDeviceMemory s_pending_mem[kPendingMax];
int s_pending_n;

VkRect s_up_rects[kUploadRects];
int s_up_nrects;
VkRect s_pack_dirty;
VkRect s_packed_unread;
int s_depth24_skip_up;
VkRect s_depth24_withheld;

VkPerfFrame s_perf_cur;
VkPerfFrame s_perf_ring[kPerfRing];
uint32_t s_perf_head;
int g_vk_staging_refusals;

// --- Helpers -------------------------------------------------------------------------------------

void vk_msg(const char* text) { std::printf("vessik: vulkan: %s\n", text); }

// Returns the index of the first memory type that the resource allows (bit i of bits) and that has
// all of the wanted flags, or -1. With bits 0b0110 and device-local wanted, type 0 is skipped by
// the mask; if type 1 is host-visible only and type 2 device-local, the result is 2. Extra flags
// on a type do not rule it out.
int find_memory_type(uint32_t bits, VkMemoryPropertyFlags flags) {
    for (uint32_t i = 0; i < s_memprops.memoryTypeCount && i < VK_MAX_MEMORY_TYPES; ++i)
        if ((bits & (1u << i)) && (s_memprops.memoryTypes[i].propertyFlags & flags) == flags) return int(i);
    return -1;
}

// Frame slot i's acquire semaphore (unsignalled) and fence (signalled: nothing to wait for), made
// afresh; the old ones, if any, are released first.
int make_frame_sync(int i) {
    // Vulkan forbids destroying a semaphore or fence that submitted work still uses, so a caller
    // remaking a slot must know that its last submission has finished.
    destroy_object(p_vkDestroySemaphore, s_sem_acquire[i]);
    destroy_object(p_vkDestroyFence, s_fence[i]);
    VkSemaphoreCreateInfo si = vk_struct<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    VkFenceCreateInfo fi = vk_struct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    // A new slot has no submission behind it; an unsignalled fence would make the first wait on it
    // block for good.
    fi.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    if (p_vkCreateSemaphore(s_dev, &si, nullptr, &s_sem_acquire[i]) != VK_SUCCESS) {
        s_sem_acquire[i] = VK_NULL_HANDLE;
        return 0;
    }
    if (p_vkCreateFence(s_dev, &fi, nullptr, &s_fence[i]) != VK_SUCCESS) {
        s_fence[i] = VK_NULL_HANDLE;
        return 0;
    }
    return 1;
}

namespace {

// Fetches one entry point; prints "missing <name>" when the loader has none.
template <class Fn>
bool fetch(Fn* slot, PFN_vkVoidFunction fn, const char* name) {
    *slot = reinterpret_cast<Fn>(fn);
    if (fn) return true;
    char text[96];
    std::snprintf(text, sizeof text, "missing %s", name);
    vk_msg(text);
    return false;
}

bool fetch_global_entries() {
    return fetch(&p_vkCreateInstance, p_vkGetInstanceProcAddr(nullptr, "vkCreateInstance"), "vkCreateInstance") &&
           fetch(&p_vkEnumerateInstanceExtensionProperties,
                 p_vkGetInstanceProcAddr(nullptr, "vkEnumerateInstanceExtensionProperties"),
                 "vkEnumerateInstanceExtensionProperties") &&
           fetch(&p_vkEnumerateInstanceLayerProperties,
                 p_vkGetInstanceProcAddr(nullptr, "vkEnumerateInstanceLayerProperties"),
                 "vkEnumerateInstanceLayerProperties");
}

// Needs s_instance. vkGetDeviceProcAddr must be loaded by this step, because
// fetch_device_entries() calls through it.
bool fetch_instance_entries() {
#define VK_FETCH_INSTANCE(name) \
    if (!fetch(&p_##name, p_vkGetInstanceProcAddr(s_instance, #name), #name)) return false;
    VK_INSTANCE_FUNCS(VK_FETCH_INSTANCE)
#undef VK_FETCH_INSTANCE
    return true;
}

// Asks the device and not the instance, which gives pointers that go to this device's driver
// without the loader's dispatch. They hold for s_dev only and must be fetched again for another
// device.
bool fetch_device_entries() {
#define VK_FETCH_DEVICE(name) \
    if (!fetch(&p_##name, p_vkGetDeviceProcAddr(s_dev, #name), #name)) return false;
    VK_DEVICE_FUNCS(VK_FETCH_DEVICE)
#undef VK_FETCH_DEVICE
    return true;
}

// The VRAM image at internal resolution, its memory, and the clear that gives it a defined
// content before the first upload.
bool create_vram_image() {
    const uint32_t s = uint32_t(g_vk.scale);
    const VkImageCreateInfo ci =
        image_info(VK_FORMAT_R8G8B8A8_UNORM, kVramW * s, kVramH * s,
                   VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                       VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
    if (p_vkCreateImage(s_dev, &ci, nullptr, &s_vram_img) != VK_SUCCESS) {
        s_vram_img = VK_NULL_HANDLE;
        vk_msg("vram image create failed");
        return false;
    }
    s_vram_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkMemoryRequirements req{};
    p_vkGetImageMemoryRequirements(s_dev, s_vram_img, &req);
    const int type = find_memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (type < 0) {
        vk_msg("no device-local memory");
        return false;
    }
    VkMemoryAllocateInfo ai = vk_struct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = uint32_t(type);
    if (p_vkAllocateMemory(s_dev, &ai, nullptr, &s_vram_mem) != VK_SUCCESS) {
        s_vram_mem = VK_NULL_HANDLE;
        vk_msg("vram memory alloc failed");
        return false;
    }
    if (p_vkBindImageMemory(s_dev, s_vram_img, s_vram_mem, 0) != VK_SUCCESS) {
        vk_msg("vram memory bind failed");
        return false;
    }
    // Clears need the transfer destination layout, so the image is moved there and then left as a
    // transfer source. The commands are only recorded here; they reach the GPU when the open
    // one-shot buffer is submitted.
    if (VkCommandBuffer cb = work_cb()) {
        img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        const VkClearColorValue black{};
        VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        p_vkCmdClearColorImage(cb, s_vram_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
        img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        s_work_pending = 1;
    }
    return true;
}

bool create_frame_objects() {
    VkCommandBufferAllocateInfo ai = vk_struct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    ai.commandPool = s_cmd_pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 2;
    if (p_vkAllocateCommandBuffers(s_dev, &ai, s_cmd) != VK_SUCCESS) {
        s_cmd[0] = s_cmd[1] = VK_NULL_HANDLE;
        vk_msg("vkAllocateCommandBuffers failed");
        return false;
    }
    for (int i = 0; i < 2; ++i)
        if (!make_frame_sync(i)) {
            vk_msg("sync object creation failed");
            return false;
        }
    return true;
}

// The caller's flags decide how buffers are recycled: the reset flag lets the two frame buffers be
// re-recorded one at a time, while the transient work pool is recycled as a whole by
// release_work_buffers(). Buffers from either pool can be submitted only to queues of family
// s_qfam.
bool create_pool(uint32_t flags, VkCommandPool* pool, const char* failure) {
    VkCommandPoolCreateInfo ci = vk_struct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    ci.flags = flags;
    ci.queueFamilyIndex = s_qfam;
    if (p_vkCreateCommandPool(s_dev, &ci, nullptr, pool) == VK_SUCCESS) return true;
    *pool = VK_NULL_HANDLE;
    vk_msg(failure);
    return false;
}

// Every entry point back to null, so that nothing of a released context can be called.
void clear_entries() {
    p_vkCreateInstance = nullptr;
    p_vkEnumerateInstanceExtensionProperties = nullptr;
    p_vkEnumerateInstanceLayerProperties = nullptr;
#define VK_CLEAR_ENTRY(name) p_##name = nullptr;
    VK_INSTANCE_FUNCS(VK_CLEAR_ENTRY)
    VK_DEVICE_FUNCS(VK_CLEAR_ENTRY)
#undef VK_CLEAR_ENTRY
    p_vkGetInstanceProcAddr = nullptr;
}

}  // namespace

// --- Device choice -------------------------------------------------------------------------------

int choose_physical_device() {
    // Ranks the devices by type and takes for each the first queue family that can both draw and
    // present. The surface must exist already, since present support is asked for that surface.
    uint32_t count = 0;
    if (p_vkEnumeratePhysicalDevices(s_instance, &count, nullptr) != VK_SUCCESS || count == 0) {
        vk_msg("no Vulkan physical devices");
        return 0;
    }
    // The list is capped to the local array; with more devices than that the second call returns
    // VK_INCOMPLETE, which is why that result is accepted below.
    if (count > kMaxDevices) count = kMaxDevices;
    VkPhysicalDevice devices[kMaxDevices] = {};
    const VkResult listed = p_vkEnumeratePhysicalDevices(s_instance, &count, devices);
    if ((listed != VK_SUCCESS && listed != VK_INCOMPLETE) || count == 0) {
        vk_msg("no Vulkan physical devices");
        return 0;
    }
    int best = -1;
    VkPhysicalDevice chosen = VK_NULL_HANDLE;
    uint32_t chosen_family = 0;
    for (uint32_t d = 0; d < count; ++d) {
        VkPhysicalDeviceProperties props{};
        p_vkGetPhysicalDeviceProperties(devices[d], &props);
        uint32_t nfam = 0;
        p_vkGetPhysicalDeviceQueueFamilyProperties(devices[d], &nfam, nullptr);
        if (nfam > kMaxQueueFamilies) nfam = kMaxQueueFamilies;
        VkQueueFamilyProperties fams[kMaxQueueFamilies] = {};
        p_vkGetPhysicalDeviceQueueFamilyProperties(devices[d], &nfam, fams);
        for (uint32_t f = 0; f < nfam && f < kMaxQueueFamilies; ++f) {
            VkBool32 present = VK_FALSE;
            if (p_vkGetPhysicalDeviceSurfaceSupportKHR(devices[d], f, s_surface, &present) != VK_SUCCESS)
                present = VK_FALSE;
            if (!(fams[f].queueFlags & VK_QUEUE_GRAPHICS_BIT) || !present) continue;
            // Discrete is 2, all other types are 1, and only a strictly higher score replaces the
            // choice. For integrated, discrete, discrete the scores run 1, 2, 2 and the second
            // device is kept, so among equals the one listed first wins.
            const int score = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU ? 2 : 1;
            if (score > best) {
                best = score;
                chosen = devices[d];
                chosen_family = f;
            }
            // The first usable family settles this device; a later one could not score higher,
            // because the score depends on the device alone.
            break;
        }
    }
    if (best < 0) {
        vk_msg("no graphics+present queue family");
        return 0;
    }
    s_phys = chosen;
    s_qfam = chosen_family;
    p_vkGetPhysicalDeviceMemoryProperties(s_phys, &s_memprops);
    VkPhysicalDeviceProperties props{};
    p_vkGetPhysicalDeviceProperties(s_phys, &props);
    std::printf("vessik: vulkan: device = %s\n", props.deviceName);
    return 1;
}

// --- One-shot work -------------------------------------------------------------------------------

VkCommandBuffer work_cb() {
    if (s_work_cb) return s_work_cb;
    // Null is a normal answer here, before start-up or when Vulkan refuses a buffer, and callers
    // must check it before recording.
    if (!s_dev || !s_work_pool) return VK_NULL_HANDLE;
    VkCommandBufferAllocateInfo ai = vk_struct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    ai.commandPool = s_work_pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    if (p_vkAllocateCommandBuffers(s_dev, &ai, &cb) != VK_SUCCESS) return VK_NULL_HANDLE;
    // Noted before recording begins, so that release_work_buffers() also frees a buffer whose
    // begin call failed.
    s_work_taken.push_back(cb);
    VkCommandBufferBeginInfo bi = vk_struct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (p_vkBeginCommandBuffer(cb, &bi) != VK_SUCCESS) return VK_NULL_HANDLE;  // freed with the pool
    s_work_cb = cb;
    ++s_perf_cur.oneshot;
    return cb;
}

// Call it only when the queue has finished all submitted one-shot work: Vulkan does not allow a
// buffer to be freed, or its pool reset, while the GPU may still be running it.
void release_work_buffers() {
    // An open buffer is still being recorded: everything waits for the next time.
    if (!s_dev || !s_work_pool || s_work_cb) return;
    if (!s_work_taken.empty())
        p_vkFreeCommandBuffers(s_dev, s_work_pool, uint32_t(s_work_taken.size()), s_work_taken.data());
    s_work_taken.clear();
    // Freeing the buffers hands their memory back to the pool; the release flag makes the pool
    // return it to the system, so a burst of work does not keep memory for good.
    p_vkResetCommandPool(s_dev, s_work_pool, VK_COMMAND_POOL_RESET_RELEASE_RESOURCES_BIT);
}

// Ends the open buffer and puts it on the queue without waiting. The fence may be null; when
// given, it must be unsignalled and signals once this buffer has run. Returns 0 when nothing was
// open or Vulkan refused, and then the fence will not signal.
int submit_work(VkFence fence) {
    if (!s_work_cb) return 0;
    VkCommandBuffer cb = s_work_cb;
    // Cleared before the end and submit calls, so that after success or failure the next work_cb()
    // opens a fresh buffer and nothing is recorded into a closed one. The buffer itself stays in
    // s_work_taken until it is freed.
    s_work_cb = VK_NULL_HANDLE;
    if (p_vkEndCommandBuffer(cb) != VK_SUCCESS) return 0;
    VkSubmitInfo si = vk_struct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cb;
    ++s_perf_cur.submit;
    return p_vkQueueSubmit(s_queue, 1, &si, fence) == VK_SUCCESS ? 1 : 0;
}

}  // namespace gpu_vk

using namespace gpu_vk;

extern "C" {

// Builds the context step by step, each step using handles of earlier ones, and returns 1 when all
// are ready. On failure it returns 0, and what is still stored by then, the loader included, is
// released by vk_renderer_shutdown().
int vk_renderer_init_context(SDL_Window* window) {
    s_win = window;
    // 1-2. The system's loader through SDL, and the entry points that exist before an instance.
    if (SDL_Vulkan_LoadLibrary(nullptr) != 0) {
        vk_msg("SDL_Vulkan_LoadLibrary failed (no Vulkan ICD?)");
        return 0;
    }
    s_loader_loaded = 1;
    p_vkGetInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
    if (!p_vkGetInstanceProcAddr) {
        vk_msg("no vkGetInstanceProcAddr from SDL");
        return 0;
    }
    if (!fetch_global_entries()) return 0;

    // 3-4. The instance, with the window system's extensions (at most 16), no layers.
    std::vector<const char*> extensions;
    if (!psx_sdl_vulkan_instance_extensions(window, &extensions)) {
        vk_msg("SDL_Vulkan_GetInstanceExtensions failed");
        return 0;
    }
    if (extensions.size() > kMaxInstanceExtensions) extensions.resize(kMaxInstanceExtensions);
    VkApplicationInfo app = vk_struct<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    app.pApplicationName = "vessik";
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo ici = vk_struct<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    ici.pApplicationInfo = &app;
    ici.enabledExtensionCount = uint32_t(extensions.size());
    ici.ppEnabledExtensionNames = extensions.data();
    if (p_vkCreateInstance(&ici, nullptr, &s_instance) != VK_SUCCESS) {
        s_instance = VK_NULL_HANDLE;
        vk_msg("vkCreateInstance failed");
        return 0;
    }
    // 5-7. Instance entry points, the surface, the device choice.
    if (!fetch_instance_entries()) return 0;
    if (!psx_sdl_vulkan_create_surface(window, s_instance, &s_surface)) {
        s_surface = VK_NULL_HANDLE;
        vk_msg("SDL_Vulkan_CreateSurface failed");
        return 0;
    }
    if (!choose_physical_device()) return 0;

    // 8-9. One queue of the chosen family, the swapchain extension, no features.
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo qci = vk_struct<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    qci.queueFamilyIndex = s_qfam;
    qci.queueCount = 1;
    // qci keeps a pointer to priority and dci one to qci, so both must stay alive until
    // vkCreateDevice has returned.
    qci.pQueuePriorities = &priority;
    const char* device_ext = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    VkDeviceCreateInfo dci = vk_struct<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    dci.queueCreateInfoCount = 1;
    dci.pQueueCreateInfos = &qci;
    dci.enabledExtensionCount = 1;
    dci.ppEnabledExtensionNames = &device_ext;
    if (p_vkCreateDevice(s_phys, &dci, nullptr, &s_dev) != VK_SUCCESS) {
        s_dev = VK_NULL_HANDLE;
        vk_msg("vkCreateDevice failed");
        return 0;
    }
    if (!fetch_device_entries()) {
        // Without its whole table the device cannot be driven or released in order: it goes now.
        if (p_vkDestroyDevice) p_vkDestroyDevice(s_dev, nullptr);
        s_dev = VK_NULL_HANDLE;
        return 0;
    }

    // 10-11. The queue, the driver pipeline cache (never fails the start), the two pools.
    p_vkGetDeviceQueue(s_dev, s_qfam, 0, &s_queue);
    create_driver_pipeline_cache();
    if (!create_pool(VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT, &s_cmd_pool, "vkCreateCommandPool failed"))
        return 0;
    if (!create_pool(VK_COMMAND_POOL_CREATE_TRANSIENT_BIT, &s_work_pool, "vkCreateCommandPool(work) failed"))
        return 0;

    // 12. The swapchain prints its own failure.
    if (!create_swapchain()) return 0;

    // 13-16. From here a failure also takes the swapchain down.
    if (!create_frame_objects() || !create_vram_image() || !create_render_targets()) {
        destroy_swapchain();
        return 0;
    }
    // From here the gates that test s_ctx_ok may open. s_ready is a separate flag that this
    // function leaves alone, and geometry snapshots need both.
    s_ctx_ok = 1;
    vk_msg("instance/device/swapchain/VRAM + raw mirror/pipelines ready");
    return 1;
}

// Usable after a full start, a start that failed half way, or no start: each release is guarded by
// the handle or flag it belongs to. Objects made from the device go before it, then the surface,
// the instance and last SDL's loader, because each depends on the next one.
void vk_renderer_shutdown(void) {
    if (s_dev) {
        // 1-3. Idle device; the pipeline cache is written back while the context is still whole.
        p_vkDeviceWaitIdle(s_dev);
        save_and_destroy_driver_pipeline_cache();
        // 5-6. Pending one-shot work finishes, then the staging buffers go.
        vk_gpu_sync_internal();
        // The calls down to the swapchain need a live device and its entry points, so they must
        // stay above vkDestroyDevice and clear_entries().
        wide_free_all();
        vk_geometry_shutdown();
        present_release(true);
        staging_destroy_all();
        // 8. Pipelines, modules, layouts, sets, passes, views, buffers, the VRAM image, the others.
        destroy_render_targets();
        // 9-11. Frame sync objects, the swapchain, the pools with their command buffers.
        for (int i = 0; i < 2; ++i) {
            if (s_sem_acquire[i]) p_vkDestroySemaphore(s_dev, s_sem_acquire[i], nullptr);
            if (s_fence[i]) p_vkDestroyFence(s_dev, s_fence[i], nullptr);
            s_sem_acquire[i] = VK_NULL_HANDLE;
            s_fence[i] = VK_NULL_HANDLE;
        }
        destroy_swapchain();
        if (s_work_pool) p_vkDestroyCommandPool(s_dev, s_work_pool, nullptr);
        if (s_cmd_pool) p_vkDestroyCommandPool(s_dev, s_cmd_pool, nullptr);
        s_work_pool = s_cmd_pool = VK_NULL_HANDLE;
        s_cmd[0] = s_cmd[1] = VK_NULL_HANDLE;
        s_work_cb = VK_NULL_HANDLE;
        s_work_taken.clear();  // freed with their pool
        s_work_pending = 0;
        // 12. The device.
        p_vkDestroyDevice(s_dev, nullptr);
        s_dev = VK_NULL_HANDLE;
        s_queue = VK_NULL_HANDLE;
    }
    // A start that failed before its device still holds its surface and instance; they go too.
    if (s_surface && s_instance && p_vkDestroySurfaceKHR) p_vkDestroySurfaceKHR(s_instance, s_surface, nullptr);
    s_surface = VK_NULL_HANDLE;
    if (s_instance && p_vkDestroyInstance) p_vkDestroyInstance(s_instance, nullptr);
    s_instance = VK_NULL_HANDLE;
    if (s_pipeline_cache_directory) SDL_free(s_pipeline_cache_directory);
    s_pipeline_cache_directory = nullptr;
    s_phys = VK_NULL_HANDLE;
    s_qfam = 0;
    s_memprops = VkPhysicalDeviceMemoryProperties{};
    // A later start in the same process should find the module state of a first one, so counters,
    // flags and batch state are put back along with the handles.
    s_ctx_ok = 0;
    s_ready = 0;
    s_frame_idx = 0;
    s_present_idx = 0;
    s_perf_cur = VkPerfFrame{};
    s_perf_head = 0;
    s_wide_w = s_wide_offset = 0;
    view_enabled = view_shift = view_pad_left = view_pad_right = 0;
    s_wide_cur_base = 0;
    reset_drawing_state();
    reset_transfer_state();
    clear_entries();
    // The entry points lead into the loaded library, so it is unloaded after the last Vulkan call
    // and after the pointers are cleared.
    if (s_loader_loaded) SDL_Vulkan_UnloadLibrary();
    s_loader_loaded = 0;
    s_win = nullptr;
}

}  // extern "C"
