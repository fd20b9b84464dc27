// gpu_vk_internal.h — the Vulkan renderer's module state and the helpers its files share.
//
// One Vulkan renderer exists per process; its state is this set of statics, owned by the
// gpu_vk_*.cpp files of this folder (gpu_vk_context.cpp defines most of them; presentation, the
// wide surfaces and the geometry snapshots define their own) and touched only on the emulator
// thread. Nothing outside runtime/gpu/vk includes this header except the renderer's tests
// and benchmark, which read the state and replace entry points to inject device lists and faults.
//
// Index
//   entry points ........ p_vk* tables, fetched through SDL's loader (never by exported symbol)
//   context ............. instance, surface, device, queue, pools, frame sync objects, VRAM image
//   swapchain ........... the images, their present semaphores, the present-mode wish
//   render targets ...... raw, depth-stencil, scratch and upload images, passes, sets, pipelines
//   drawing state ....... what the setters keep, vertex space, deferred releases, blit set ring
//   uploads and mirror .. upload list, pack rectangle, read-back and 24-bit policy state
//   counters ............ the open performance record and the ring of closed ones
//   presentation ........ present pass, CPU-present cache, overlay staging, aspect, letterbox
#pragma once

#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>

#include "runtime/gpu/sw/gpu_sw_row_setup.h"
#include "runtime/gpu/vk/gpu_vk_renderer.h"
#include "runtime/gpu/vk/vk_backend.h"

// Every instance-level entry point the renderer calls, in the order they are fetched.
#define VK_INSTANCE_FUNCS(X)                                                                                 \
    X(vkDestroyInstance)                                                                                     \
    X(vkEnumeratePhysicalDevices)                                                                            \
    X(vkGetPhysicalDeviceProperties)                                                                         \
    X(vkGetPhysicalDeviceQueueFamilyProperties)                                                              \
    X(vkGetPhysicalDeviceMemoryProperties)                                                                   \
    X(vkGetPhysicalDeviceFormatProperties)                                                                   \
    X(vkGetPhysicalDeviceSurfaceSupportKHR)                                                                  \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR)                                                             \
    X(vkGetPhysicalDeviceSurfaceFormatsKHR)                                                                  \
    X(vkGetPhysicalDeviceSurfacePresentModesKHR)                                                             \
    X(vkCreateDevice)                                                                                        \
    X(vkDestroySurfaceKHR)                                                                                   \
    X(vkGetDeviceProcAddr)

// Every device-level entry point, in the order they are fetched.
#define VK_DEVICE_FUNCS(X)                                                                                   \
    X(vkDestroyDevice)                                                                                       \
    X(vkGetDeviceQueue)                                                                                      \
    X(vkDeviceWaitIdle)                                                                                      \
    X(vkQueueWaitIdle)                                                                                       \
    X(vkCreateSwapchainKHR)                                                                                  \
    X(vkDestroySwapchainKHR)                                                                                 \
    X(vkGetSwapchainImagesKHR)                                                                               \
    X(vkAcquireNextImageKHR)                                                                                 \
    X(vkQueuePresentKHR)                                                                                     \
    X(vkCreateImageView)                                                                                     \
    X(vkDestroyImageView)                                                                                    \
    X(vkCreateBufferView)                                                                                    \
    X(vkDestroyBufferView)                                                                                   \
    X(vkCreateImage)                                                                                         \
    X(vkDestroyImage)                                                                                        \
    X(vkGetImageMemoryRequirements)                                                                          \
    X(vkBindImageMemory)                                                                                     \
    X(vkCreateBuffer)                                                                                        \
    X(vkDestroyBuffer)                                                                                       \
    X(vkGetBufferMemoryRequirements)                                                                         \
    X(vkBindBufferMemory)                                                                                    \
    X(vkAllocateMemory)                                                                                      \
    X(vkFreeMemory)                                                                                          \
    X(vkMapMemory)                                                                                           \
    X(vkUnmapMemory)                                                                                         \
    X(vkCreateCommandPool)                                                                                   \
    X(vkDestroyCommandPool)                                                                                  \
    X(vkResetCommandPool)                                                                                    \
    X(vkAllocateCommandBuffers)                                                                              \
    X(vkFreeCommandBuffers)                                                                                  \
    X(vkBeginCommandBuffer)                                                                                  \
    X(vkEndCommandBuffer)                                                                                    \
    X(vkResetCommandBuffer)                                                                                  \
    X(vkQueueSubmit)                                                                                         \
    X(vkCreateSemaphore)                                                                                     \
    X(vkDestroySemaphore)                                                                                    \
    X(vkCreateFence)                                                                                         \
    X(vkDestroyFence)                                                                                        \
    X(vkWaitForFences)                                                                                       \
    X(vkGetFenceStatus)                                                                                      \
    X(vkResetFences)                                                                                         \
    X(vkCmdPipelineBarrier)                                                                                  \
    X(vkCmdClearColorImage)                                                                                  \
    X(vkCmdClearDepthStencilImage)                                                                           \
    X(vkCmdCopyBufferToImage)                                                                                \
    X(vkCmdCopyImageToBuffer)                                                                                \
    X(vkCmdBlitImage)                                                                                        \
    X(vkCmdCopyImage)                                                                                        \
    X(vkCreateRenderPass)                                                                                    \
    X(vkDestroyRenderPass)                                                                                   \
    X(vkCreateFramebuffer)                                                                                   \
    X(vkDestroyFramebuffer)                                                                                  \
    X(vkCreateShaderModule)                                                                                  \
    X(vkDestroyShaderModule)                                                                                 \
    X(vkCreatePipelineLayout)                                                                                \
    X(vkDestroyPipelineLayout)                                                                               \
    X(vkCreatePipelineCache)                                                                                 \
    X(vkGetPipelineCacheData)                                                                                \
    X(vkDestroyPipelineCache)                                                                                \
    X(vkCreateGraphicsPipelines)                                                                             \
    X(vkCreateComputePipelines)                                                                              \
    X(vkDestroyPipeline)                                                                                     \
    X(vkCreateDescriptorSetLayout)                                                                           \
    X(vkDestroyDescriptorSetLayout)                                                                          \
    X(vkCreateDescriptorPool)                                                                                \
    X(vkDestroyDescriptorPool)                                                                               \
    X(vkAllocateDescriptorSets)                                                                              \
    X(vkUpdateDescriptorSets)                                                                                \
    X(vkCreateSampler)                                                                                       \
    X(vkDestroySampler)                                                                                      \
    X(vkCmdBeginRenderPass)                                                                                  \
    X(vkCmdEndRenderPass)                                                                                    \
    X(vkCmdBindPipeline)                                                                                     \
    X(vkCmdBindVertexBuffers)                                                                                \
    X(vkCmdBindDescriptorSets)                                                                               \
    X(vkCmdPushConstants)                                                                                    \
    X(vkCmdSetViewport)                                                                                      \
    X(vkCmdSetScissor)                                                                                       \
    X(vkCmdSetStencilReference)                                                                              \
    X(vkCmdDispatch)                                                                                         \
    X(vkCmdDraw)                                                                                             \
    X(vkCmdClearAttachments)

namespace gpu_vk {

// --- Entry points --------------------------------------------------------------------------------
extern PFN_vkGetInstanceProcAddr p_vkGetInstanceProcAddr;
extern PFN_vkCreateInstance p_vkCreateInstance;
extern PFN_vkEnumerateInstanceExtensionProperties p_vkEnumerateInstanceExtensionProperties;
extern PFN_vkEnumerateInstanceLayerProperties p_vkEnumerateInstanceLayerProperties;
#define VK_DECLARE_ENTRY(name) extern PFN_##name p_##name;
VK_INSTANCE_FUNCS(VK_DECLARE_ENTRY)
VK_DEVICE_FUNCS(VK_DECLARE_ENTRY)
#undef VK_DECLARE_ENTRY

// A zeroed Vulkan record of `type` (the records' first field).
template <class T>
inline T vk_struct(VkStructureType type) {
    T v{};
    v.sType = type;
    return v;
}

// Destroys a device object when there is one (and a device), and clears the handle.
template <class T>
inline void destroy_object(void (*fn)(VkDevice, T, const VkAllocationCallbacks*), T& handle);

// --- Sizes ---------------------------------------------------------------------------------------
inline constexpr int kVramW = 1024;
inline constexpr int kVramH = 512;
inline constexpr uint64_t kVramBytes = uint64_t{kVramW} * kVramH * 2;
inline constexpr uint32_t kMaxDevices = 8;         // physical devices considered
inline constexpr uint32_t kMaxQueueFamilies = 16;  // queue families considered per device
inline constexpr uint32_t kMaxInstanceExtensions = 16;
inline constexpr int kMaxSwapImages = 8;
inline constexpr int kStagingSlots = 16;
inline constexpr int kPendingMax = 1024;  // deferred staging releases
inline constexpr int kBlitSets = 64;
inline constexpr int kUploadRects = 64;
// geo in 2 builds (without and with the rasteriser's records), blit, and tex in 96 builds
// (tex_build); each x 10 blends x 4 stencil modes x 4 variants (get_pipeline)
inline constexpr int kTexBuilds = 96;
inline constexpr int kPipelineSlots = (3 + kTexBuilds) * 160;
inline constexpr uint32_t kGeoVertices = 65536;
inline constexpr uint32_t kTexVertices = 24576;
inline constexpr uint32_t kGeoStride = 24;
inline constexpr uint32_t kTexStride = 76;
// The software rasteriser's set-up that the shaders read (gpu_sw_row_setup.h), in one buffer: a
// record per geometry triangle and a head per textured triangle, each at its first vertex's index
// / 3 (storage buffers), and the rows of textured triangles (a texel buffer), which fill their part
// from its start until a synchronisation rewinds it, as vertices do.
inline constexpr uint32_t kGeoRecords = (kGeoVertices + 2) / 3;
inline constexpr uint32_t kTexHeads = kTexVertices / 3;
inline constexpr uint32_t kTexRows = 65536;
inline constexpr uint32_t kRecordBytes = 80, kHeadBytes = 16, kRowBytes = 48;
inline constexpr uint64_t kSetupHeads = (uint64_t{kGeoRecords} * kRecordBytes + 255) & ~uint64_t{255};
inline constexpr uint64_t kSetupRows = (kSetupHeads + uint64_t{kTexHeads} * kHeadBytes + 255) & ~uint64_t{255};
inline constexpr uint64_t kSetupBytes = kSetupRows + uint64_t{kTexRows} * kRowBytes;

// --- Context -------------------------------------------------------------------------------------
extern SDL_Window* s_win;
extern VkInstance s_instance;
extern VkSurfaceKHR s_surface;
extern VkPhysicalDevice s_phys;
extern VkPhysicalDeviceMemoryProperties s_memprops;
extern uint32_t s_qfam;
extern VkDevice s_dev;
extern VkQueue s_queue;
extern VkCommandPool s_cmd_pool;
extern VkCommandBuffer s_cmd[2];
extern VkSemaphore s_sem_acquire[2];
extern VkFence s_fence[2];
extern uint32_t s_frame_idx;
extern VkCommandPool s_work_pool;
extern VkCommandBuffer s_work_cb;
extern int s_work_pending;
extern VkImage s_vram_img;
extern VkDeviceMemory s_vram_mem;
extern VkImageLayout s_vram_layout;
extern int s_ctx_ok;
extern int s_ready;
extern int s_loader_loaded;  // SDL's Vulkan loader was loaded by the context and is released with it

// --- Swapchain -----------------------------------------------------------------------------------
extern VkSwapchainKHR s_swapchain;
extern VkImage s_sc_images[kMaxSwapImages];
extern uint32_t s_sc_count;
extern VkFormat s_sc_format;
extern VkExtent2D s_sc_extent;
extern VkSemaphore s_sem_present[kMaxSwapImages];
extern int s_present_mode_req;    // non-zero: synchronised (MAILBOX), 0: unsynchronised (IMMEDIATE)
extern VkPresentModeKHR s_sc_present_mode;  // the mode the current swapchain was made with

// --- Pipeline-cache file -------------------------------------------------------------------------
extern int s_trace_pipeline_creation;
extern VkPipelineCache s_driver_pipeline_cache;
extern char* s_pipeline_cache_directory;  // SDL-allocated, or null
extern char s_pipeline_cache_filename[64];
extern uint32_t s_present_idx;  // frames presented so far (named in the trace lines)

// --- Render targets, pipelines and shaders -------------------------------------------------------
extern VkImageView s_vram_view;
extern VkImage s_raw_img;
extern VkDeviceMemory s_raw_mem;
extern VkImageView s_raw_view;
extern VkImageLayout s_raw_layout;
extern VkFormat s_ds_format;
extern VkImage s_ds_img;
extern VkDeviceMemory s_ds_mem;
extern VkImageView s_ds_view;
extern VkImage s_scratch_img;
extern VkDeviceMemory s_scratch_mem;
extern VkImageView s_scratch_view;
extern VkImageLayout s_scratch_layout;
extern VkImage s_up_img;
extern VkDeviceMemory s_up_mem;
extern VkImageView s_up_view;
extern VkImageLayout s_up_layout;
extern VkRenderPass s_rpass;
extern VkFramebuffer s_fbo;
extern VkSampler s_samp;
extern VkDescriptorSetLayout s_dsl_tex, s_dsl_blit, s_dsl_pack;
extern VkDescriptorPool s_dpool;
extern VkDescriptorSet s_ds_tex, s_ds_pack;
extern VkDescriptorSet s_ds_blit_ring[kBlitSets];
extern int s_ds_blit_idx;
extern VkPipelineLayout s_pl_geo, s_pl_tex, s_pl_blit, s_pl_pack;
extern VkShaderModule s_mod_geo_v, s_mod_geo_f, s_mod_tex_v, s_mod_tex_f, s_mod_blit_v, s_mod_blit_f;
extern VkPipeline s_pipe_cache[kPipelineSlots];
extern VkPipeline s_pipe_pack;
extern VkBuffer s_vbuf, s_tbuf;
extern VkDeviceMemory s_vbuf_mem, s_tbuf_mem;
extern void* s_vmap;
extern void* s_tmap;
// The set-up buffer (kSetup*), mapped, and its descriptor set: set 0 of the geo programs, set 1 of
// the tex programs. The rows are read as a texel buffer (a CPU device fetches those faster than
// storage-buffer words), so the rows in use are also held within the device's texel-buffer size.
extern VkBufferView s_setup_rows_view;
extern uint32_t s_tex_rows_cap;
extern VkBuffer s_setup_buf;
extern VkDeviceMemory s_setup_mem;
extern void* s_setup_map;
extern VkDescriptorSetLayout s_dsl_setup;
extern VkDescriptorSet s_ds_setup;

struct VkStagingEntry {
    VkBuffer buffer;
    VkDeviceMemory memory;
    uint64_t capacity;
    void* mapped;
    uint32_t in_use;
};
extern VkStagingEntry s_staging_cache[kStagingSlots];

// --- Drawing state -------------------------------------------------------------------------------
struct VkRect {
    int valid, x0, y0, x1, y1;  // inclusive VRAM corners
};
// The renderer's record, which the backend table hands to its entries: the CPU VRAM it keeps
// coherent, the internal scale and the drawing state of the table's state slots. There is one (the
// console has one VRAM); the renderer's own files reach it as g_vk. Its context, images, batches
// and surfaces stay with the files that own them.
struct VkRenderer {
    uint16_t* vram = nullptr;
    int scale = 1;
    int texfilter = 0;
    int semi_en = 0, semi_mode = 0;
    int mask_set = 0, mask_check = 0;
    int tw_mask_x = 0, tw_mask_y = 0, tw_off_x = 0, tw_off_y = 0;
    int mod_r = 128, mod_g = 128, mod_b = 128, mod_raw = 0;
    int pc_valid = 0;
    float pc_x[3] = {}, pc_y[3] = {};
    int pq_valid = 0;
    float pq[3] = {};
    int da_x1 = 0, da_y1 = 0, da_x2 = 1023, da_y2 = 511;  // drawing area, inclusive
};
extern VkRenderer g_vk;
// The state slots on a record (gpu_vk_state.cpp): the backend table's entries apply them to the
// record they are handed, the vkb_* calls to g_vk. init binds the CPU VRAM, also for the software
// rasteriser.
int init(VkRenderer& r, uint16_t* vram);
void set_scale(VkRenderer& r, int scale);
void set_texture_filter(VkRenderer& r, int on);
void set_semi_transparency(VkRenderer& r, int enabled, int mode);
void set_mask_bits(VkRenderer& r, int set, int check);
void set_texture_window(VkRenderer& r, uint32_t word);
void set_color_modulation(VkRenderer& r, int red, int green, int blue, int raw);
void set_precise_triangle(VkRenderer& r, int enable, int x0, int y0, int x1, int y1, int x2, int y2);
void set_perspective_triangle(VkRenderer& r, int enable, float q0, float q1, float q2);
void set_draw_area(VkRenderer& r, int x1, int y1, int x2, int y2);
void get_draw_area(const VkRenderer& r, uint32_t* x1, uint32_t* y1, uint32_t* x2, uint32_t* y2);
extern uint32_t s_vbase, s_vcount;  // open geometry batch in s_vmap
extern uint32_t s_tbase, s_tcount;  // open textured batch in s_tmap
extern int s_gpu_dirty;             // the GPU drew something the CPU VRAM has not read back

// One vertex of each batch, as the geo and tex pipelines read them from the mapped buffers.
struct VkGeoVertex {
    float x, y;        // VRAM pixels
    float r, g, b, a;  // colour 0..1; a = the mask bit written (0 or 1)
};
struct VkTexVertex {
    float x, y;                          // VRAM pixels
    float u, v;                          // texels
    float r, g, b, one;                  // modulation (128/255 neutral), 1.0
    float page_x, page_y;                // texture page origin in VRAM pixels
    float clut_x, clut_y;                // CLUT origin in VRAM pixels
    float depth;                         // 0 four-bit, 1 eight-bit, 2 fifteen-bit
    float raw;                           // 1.0: not modulated
    float u_min, v_min, u_max, v_max;    // clamp window
    float w;                             // perspective weight, 0 without perspective
};
static_assert(sizeof(VkGeoVertex) == kGeoStride && sizeof(VkTexVertex) == kTexStride, "vertex layouts");

// The key of the open geometry batch: blend mode (-1 opaque, 0..3; -2 before the first batch) and
// mask flags, and the box {valid, inclusive corners} of every vertex appended since its last flush.
extern int s_geo_semi, s_geo_mask, s_geo_check;
extern int s_geo_mirror_suppress;  // the next geometry flush draws into the VRAM image only
extern VkRect s_geo_bbox;
// The key of the open textured batch.
extern int s_tb_semi, s_tb_mask, s_tb_check, s_tb_filter;
extern int s_tb_twin[4];  // texture window: mask x, mask y, offset x, offset y
extern int s_tb_depths;   // colour depths appended to the open batch (bit d for depth d)
extern int s_tb_perspective;  // some vertex of the open batch has a perspective weight
extern int s_tb_bit15;  // some texel the open batch reads may have bit 15 (gpu_vk_mask_cells.h)
extern VkRect s_tb_box;  // the pixels the open textured batch can draw (VRAM, inclusive)
// The set-up of the open batches: whether a geometry triangle has a record, the textured batch's
// row kind (0 none, 1 texel coordinates, 2 also colours) and its first row; rows in use.
extern int s_geo_records, s_tb_rows_kind;
extern uint32_t s_tb_row_base, s_rows_n;
extern uint32_t s_tex_bit15_draws;  // second draws (for bit-15 texels) of textured batches recorded
// Batches whose drawing was lost because no work command buffer could be had, even after a
// synchronisation freed the earlier ones.
extern uint32_t s_lost_batches;
// Presents whose submission failed (the frame was dropped and its slot made afresh).
extern uint32_t s_present_submit_failures;
extern VkBuffer s_pending_buf[kPendingMax];
extern VkDeviceMemory s_pending_mem[kPendingMax];
extern int s_pending_n;

// --- Native-wide surfaces ------------------------------------------------------------------------
// Up to four surfaces of s_wide_w VRAM pixels by 512 (at the internal scale), each the picture of
// one display buffer. Batches are drawn a second time into the current one (s_wide_cur >= 0) at the
// column shift view_shift + s_wide_offset - s_wide_cur_base; view_pad_left and view_pad_right are
// the columns at the sides the mirror leaves alone. Surfaces are made by targeting or clearing a
// base (gpu_vk_wide.cpp) and start transparent black with every mask bit clear.
inline constexpr int kWideSlots = 4;
extern int s_wide_w, s_wide_offset;
extern int s_wide_cur, s_wide_cur_base;
extern int view_enabled, view_shift, view_pad_left, view_pad_right;
extern int s_wide_base[kWideSlots];  // the display VRAM x each slot serves, -1 when free
extern VkImage s_wide_img[kWideSlots];
extern VkDeviceMemory s_wide_mem[kWideSlots];
extern VkImageView s_wide_view[kWideSlots];
extern VkImageLayout s_wide_layout[kWideSlots];
extern VkImage s_wide_ds_img[kWideSlots];
extern VkDeviceMemory s_wide_ds_mem[kWideSlots];
extern VkImageView s_wide_ds_view[kWideSlots];
extern VkFramebuffer s_wide_fb[kWideSlots];
// The slot serving `base`, made (and cleared) when none does and one is free; -1 otherwise.
int wide_surf_for(int base);
// Releases every surface (waiting for the queue first when one exists); s_wide_cur becomes -1.
void wide_free_all();

// --- Uploads and the CPU mirror ------------------------------------------------------------------
extern VkRect s_up_rects[kUploadRects];
extern int s_up_nrects;
extern VkRect s_pack_dirty;
// Grows `r` to hold the inclusive rectangle (makes it that rectangle when not valid).
void merge_into(VkRect* r, int x0, int y0, int x1, int y1);
// What the pack brought into the raw image since the last read-back into the CPU VRAM.
extern VkRect s_packed_unread;
extern int s_depth24_skip_up;
// The bounding box of what the 24-bit policy kept off the GPU (frame transfers it withheld and
// queued rectangles it found); uploaded when the policy ends.
extern VkRect s_depth24_withheld;

// --- Counters ------------------------------------------------------------------------------------
// The open per-frame performance record; presentation closes it into its ring.
struct VkPerfFrame {
    uint32_t f;
    uint64_t qpc;
    int aspect_num, aspect_den;
    uint32_t wait_us, acquire_us, present_us;
    uint32_t alloc, alloc_kb, oneshot, submit, sync, pack, blit, upload, copy, geo, tex, wide, wclr, generated;
};
extern VkPerfFrame s_perf_cur;
inline constexpr uint32_t kPerfRing = 256;
extern VkPerfFrame s_perf_ring[kPerfRing];
extern uint32_t s_perf_head;  // records closed so far (ring position modulo kPerfRing)

// --- Presentation (gpu_vk_present.cpp) -----------------------------------------------------------
extern int s_aspect_num, s_aspect_den;
extern int s_pp_failed;  // the present pass could not be made: frames are blitted
// An overlay provider: (out pixels, out width, out height) -> non-zero while shown. The presenter
// asks the four in this order: messages, volume bar, rewind strip, in-game menu (tests replace them).
using VkOverlaySource = int (*)(const uint32_t** pixels, int* width, int* height);
extern VkOverlaySource g_vk_overlay_sources[4];
extern int (*g_vk_overlay_done)(void);  // told once per presented frame (host_osd_present_done)
// The picture's rectangle in a W x H image for the aspect num:den (letterboxed or pillarboxed).
struct VkBox {
    int x0, y0, x1, y1;
};
VkBox letterbox_rect(int64_t W, int64_t H, int64_t num, int64_t den);
// The CPU picture rule: fewer than 240 lines keep the scale of a 240-line picture, centred.
VkBox cpu_picture_rect(VkBox box, int h);
// Where each overlay goes on a W x H image (index as in g_vk_overlay_sources; slide for the strip).
void overlay_position(int which, int W, int H, int w, int h, float slide, int* x, int* y);
// The copied size of a w x h overlay at (x, y) on a W x H image: rows above the top edge and
// columns left of the left edge are cut, as are those beyond the right and bottom edges. Returns 0
// when nothing is left; else the first source row and column and the size copied.
struct VkOverlayCut {
    int src_x, src_y, dst_x, dst_y, w, h;
};
int overlay_cut(int W, int H, int w, int h, int x, int y, VkOverlayCut* cut);
// Swapchain choices from the surface (split out so tests can inject the surface's lists).
VkPresentModeKHR pick_present_mode();
VkExtent2D swapchain_extent(const VkSurfaceCapabilitiesKHR& caps);
// Releases the present pass's objects tied to the swapchain (views, framebuffers, pass, pipeline)
// and, with `all`, its device objects, the CPU-present cache and the overlay staging too.
void present_release(bool all);

// --- Test seams ----------------------------------------------------------------------------------
// Staging buffer requests to refuse, counted down per request (cached or new), so that tests reach
// the paths of an exhausted device.
extern int g_vk_staging_refusals;

// --- Context (gpu_vk_context.cpp) ----------------------------------------------------------------
// One message line on standard output: "vessik: vulkan: <text>".
void vk_msg(const char* text);
// Index of the first memory type in `bits` with all of `flags`, or -1.
int find_memory_type(uint32_t bits, VkMemoryPropertyFlags flags);
// Chooses s_phys and s_qfam among the enumerated devices (at most 8, at most 16 families each):
// the first graphics family that can present; a discrete GPU beats any other type, the first
// enumerated wins a tie. Prints the device line, or its failure text and returns 0.
int choose_physical_device();
// The open one-shot work command buffer, begun on first take (counts "oneshot"); null when none
// could be allocated, and the caller then records nothing.
VkCommandBuffer work_cb();
// Ends and submits the open work buffer with `fence` (may be null); 1 when both succeeded.
int submit_work(VkFence fence);
// After the queue has gone idle: frees the one-shot work buffers taken since the last call and
// resets their pool. (A reset alone keeps every buffer ever allocated: the pool would grow by one
// per synchronisation, and so would the time of each reset.)
void release_work_buffers();

// --- Swapchain (gpu_vk_swapchain.cpp) ------------------------------------------------------------
int create_swapchain();
void destroy_swapchain();
// Frame slot i's acquire semaphore and (signalled) fence made afresh; 0 when either failed.
int make_frame_sync(int i);

// --- Pipeline cache (gpu_vk_pipeline_cache.cpp) --------------------------------------------------
void create_driver_pipeline_cache();
void save_and_destroy_driver_pipeline_cache();
// SDL performance-counter ticks to microseconds (0 when the frequency is 0).
uint32_t ticks_to_us(uint64_t ticks);
void trace_pipeline_creation(const char* kind, uint64_t ticks);

// --- Pipelines made alike (gpu_vk_pipeline_cache.cpp) --------------------------------------------
// What differs between the renderer's graphics pipelines. The rest is the same for all of them:
// triangle lists, filled without culling, one sample, one viewport and one scissor set while
// recording (so `dynamic` names at least those two).
struct TrianglePipeline {
    const VkPipelineShaderStageCreateInfo* stages = nullptr;  // vertex, then fragment
    const VkPipelineVertexInputStateCreateInfo* vertex_input = nullptr;
    const VkPipelineDepthStencilStateCreateInfo* depth_stencil = nullptr;  // null: no depth or stencil
    const VkPipelineColorBlendStateCreateInfo* color_blend = nullptr;
    const VkDynamicState* dynamic = nullptr;
    uint32_t dynamic_count = 0;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkRenderPass render_pass = VK_NULL_HANDLE;  // used at subpass 0
};
// Makes the pipeline with the driver pipeline cache, its time traced under `kind`; returns the
// driver's answer, *out null unless VK_SUCCESS.
VkResult create_triangle_pipeline(const TrianglePipeline& p, const char* kind, VkPipeline* out);
// A pipeline layout of `sets` set layouts and one push-constant block of `push_bytes` from offset 0
// seen by `stages`; false (and *out null) when the driver refuses it.
bool create_pipeline_layout(const VkDescriptorSetLayout* set_layouts, uint32_t sets, VkShaderStageFlags stages,
                            uint32_t push_bytes, VkPipelineLayout* out);

// --- Render targets (gpu_vk_targets.cpp) ---------------------------------------------------------
VkShaderModule make_module(const uint32_t* code, size_t bytes);  // null on failure
// Records the clear of a depth-stencil image (from `from`, tracked or UNDEFINED) to `depth` and
// stencil 0, leaving it in DEPTH_STENCIL_ATTACHMENT_OPTIMAL.
void clear_depth_stencil(VkCommandBuffer cb, VkImage image, VkImageLayout from, float depth);
int create_render_targets();
// The mapped set-up buffer, its rows view (within the device's texel-buffer size, s_tex_rows_cap)
// and the set-up descriptor set's writes; 0 with a message on failure. Part of the render targets.
int create_setup_buffer();
void destroy_setup_buffer();
// Everything create_render_targets made, and the VRAM image, in the shutdown order.
void destroy_render_targets();
// The first of D24_UNORM_S8_UINT and D32_SFLOAT_S8_UINT usable as an optimal-tiling
// depth-stencil attachment, else D24_UNORM_S8_UINT all the same.
VkFormat choose_ds_format();
// The create record every image of the renderer shares: 2D, 1 mip, 1 layer, 1 sample, optimal
// tiling, exclusive, initial layout UNDEFINED.
VkImageCreateInfo image_info(VkFormat format, uint32_t width, uint32_t height, VkImageUsageFlags usage);
int make_image(VkFormat format, uint32_t width, uint32_t height, VkImageUsageFlags usage, VkImageAspectFlags aspect,
               VkImage* image, VkDeviceMemory* memory, VkImageView* view);
int create_buffer_mapped(VkDeviceSize size, VkBuffer* buffer, VkDeviceMemory* memory, void** mapped);
int make_staging(VkDeviceSize size, VkBuffer* buffer, VkDeviceMemory* memory, void** mapped);
void staging_release(VkBuffer buffer, VkDeviceMemory memory);
void staging_destroy(VkBuffer buffer, VkDeviceMemory memory);
void staging_destroy_all();
// program 0 geo, 1 tex, 2 blit; blend 0..9; stencil 0..3 (stencil_for, kStencilUntouched); variant 0
// (colour) or 1 (stencil only), and for tex also kVariantMaskDepth and kVariantMaskDepthStencil;
// for geo, the build: 0, or kGeoRecordsBuild; for tex, the build: tex_build(depth, bilinear, window,
// perspective, rows), depth 0..2, or 3 for any (read from the vertex); window: the texture window
// applies (else the clamp window); perspective: some vertices carry perspective weights; rows: 0
// none, 1 the rows' texel coordinates, 2 also their colours.
VkPipeline get_pipeline(int program, int blend, int stencil, int variant, int build = 0);
inline constexpr int tex_build(int depth, int bilinear, int window = 0, int perspective = 0, int rows = 0) {
    return depth + 4 * (bilinear ? 1 : 0) + 8 * (window ? 1 : 0) + 16 * (perspective ? 1 : 0) + 32 * rows;
}
// The geo build that evaluates the triangles' records.
inline constexpr int kGeoRecordsBuild = 1;
// The two draws of an opaque textured batch whose texels may have bit 15, in drawing order: the
// colour draw also writes each pixel's mask bit as depth (0.0 set, 1.0 clear), and the stencil-only
// draw gives the mask bit to exactly the pixels whose last texel had it. (Marking every bit-15 texel
// instead would leave stencil 1 under a later texel without the bit in the same batch.)
inline constexpr int kVariantMaskDepth = 2;
inline constexpr int kVariantMaskDepthStencil = 3;
inline int pipeline_index(int program, int blend, int stencil, int variant, int build) {
    const int group = program == 1 ? 3 + build : program == 2 ? 1 : build ? 2 : 0;
    return variant + 4 * stencil + 16 * blend + 160 * group;
}
void img_to(VkCommandBuffer cb, VkImage image, VkImageLayout* layout, VkImageLayout wanted);
void vram_to_shader_read(VkCommandBuffer cb);
void vram_to_transfer_src(VkCommandBuffer cb);
void vram_to_color_attachment(VkCommandBuffer cb);

// --- Drawing state and batches (gpu_vk_state.cpp, gpu_vk_batch.cpp) -----------------------------
// The push blocks of the geo and tex pipelines (the tex block is read by both stages).
struct GeoPush {
    float pixel_offset, x_shift, x_divisor;
    int32_t scale;  // read by the records build
};
struct TexPush {
    float pixel_offset, x_shift, x_divisor;
    int32_t pass_select, set_mask, bilinear;
    int32_t scale;  // read by the rows builds
    int32_t pad;
    int32_t window[4];  // mask x, mask y, offset x, offset y (units of 8 texels)
};
static_assert(sizeof(GeoPush) == 16 && offsetof(GeoPush, scale) == 12, "geo push block layout");
static_assert(sizeof(TexPush) == 48 && offsetof(TexPush, scale) == 24 && offsetof(TexPush, window) == 32,
              "tex push block layout");
// The pixel offset every geo, tex and blit push block starts with.
inline float pixel_offset() { return 0.5f / float(g_vk.scale) - 0.015625f; }
// Stencil mode and reference for a draw whose pixels get mask bit m, with or without the mask test.
struct StencilPick {
    int mode;
    uint32_t reference;
};
// Stencil mode 3 leaves the stencil alone: for drawing that clears the mask bit where none can be.
inline constexpr int kStencilUntouched = 3;
inline StencilPick stencil_for(int m, int check) {
    if (!check) return {0, uint32_t(m ? 1 : 0)};
    return {m ? 2 : 1, 0};
}
// Record the open batch into the work command buffer (and the current wide surface) and close it.
void flush_geometry();
void flush_tex_batch();
void vk_gpu_sync_internal();
void begin_geo_pass(VkCommandBuffer cb);
// Viewport over the VRAM image and scissor from the drawing area, at the internal scale.
void set_vp_scissor(VkCommandBuffer cb);
// Begins the render pass of the current wide surface with its viewport and scissor.
void wide_pass_begin(VkCommandBuffer cb);
// The work command buffer for a batch about to be recorded: when none can be allocated, one
// synchronisation frees every earlier one-shot buffer (and moves the open batches to the start of
// their buffers) and the allocation is tried once more. Null when that fails too.
VkCommandBuffer batch_work_cb();
// Admission of an untextured primitive: the CPU upload and the textured batch go first, then a key
// change closes the geometry batch; an empty batch takes the current key.
void geo_admit();
// Makes room for n more geometry vertices: flushes the batch when they do not fit behind it, and
// synchronises (rewinding the buffer) when they do not fit behind the flushed one either.
void geo_room(uint32_t n);
// Appends one triangle to the geometry batch (capacity rule, pending box); nothing before the render
// targets exist.
// rec: its record for the records build (gpu_sw_row_setup.h), or null when the vertices' own
// colours are drawn.
void geo_triangle(const VkGeoVertex v[3], const gpu_sw::TriRecord* rec = nullptr);
// The whole width of the current wide surface, rows y0 .. y1, in one colour (margins included),
// drawn at once; the full-width rectangle's second half.
void wide_full_fill(float y0, float y1, float r, float g, float b);
// Admission of a textured triangle with blend mode `semi` (-1 opaque): it joins the open batch only
// when both are opaque with the same key and room is left; otherwise the batch is flushed (and the
// buffer rewound when full) and a new one opens with this key.
void tex_admit(int semi);
// The set-up parts of the mapped buffer.
inline gpu_sw::TriRecord* setup_records() { return static_cast<gpu_sw::TriRecord*>(s_setup_map); }
inline int32_t (*setup_heads())[4] {
    return reinterpret_cast<int32_t(*)[4]>(static_cast<uint8_t*>(s_setup_map) + kSetupHeads);
}
inline int32_t* setup_rows() { return reinterpret_cast<int32_t*>(static_cast<uint8_t*>(s_setup_map) + kSetupRows); }
void defer_staging_release(VkBuffer buffer, VkDeviceMemory memory);
VkDescriptorSet take_blit_set();
void reset_drawing_state();

// --- Uploads and the mirror (gpu_vk_transfer.cpp) ------------------------------------------------
void up_add(int x0, int y0, int x1, int y1);
void up_add_transfer(int x, int y, int w, int h);
void flush_cpu_upload();
void pack_flush();
void pack_merge(int x0, int y0, int x1, int y1);
// Widens the 24-bit policy's withheld box (it goes up from the CPU VRAM when the policy ends).
void withheld_merge(int x0, int y0, int x1, int y1);
void ensure_cpu();
// Packs what the GPU drew and copies the whole raw image into `dst` (1024 x 512 words); 1 when
// done, 0 when it could not run or CPU writes are still queued (the GPU image is then not current).
int read_gpu_vram(uint16_t* dst);
void reset_transfer_state();

template <class T>
inline void destroy_object(void (*fn)(VkDevice, T, const VkAllocationCallbacks*), T& handle) {
    if (handle && fn && s_dev) fn(s_dev, handle, nullptr);
    handle = VK_NULL_HANDLE;
}

}  // namespace gpu_vk
