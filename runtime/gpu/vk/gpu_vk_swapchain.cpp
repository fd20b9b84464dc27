// gpu_vk_swapchain.cpp — the swapchain on the game window: its creation from the surface's formats,
// extent, image count and present modes, one render-finished semaphore per image, and its release.
// Presentation itself (acquire, the present pass, overlays, submission) is gpu_vk_present.cpp.
#include "runtime/gpu/vk/gpu_vk_internal.h"
#include "runtime/platform/sdl_vulkan.h"

namespace gpu_vk {

namespace {

// The surface's list of a query (formats, present modes), at most `cap` entries.
template <class T, size_t N>
uint32_t capped_query(VkResult (*query)(VkPhysicalDevice, VkSurfaceKHR, uint32_t*, T*), T (&out)[N]) {
    uint32_t n = 0;
    if (query(s_phys, s_surface, &n, nullptr) != VK_SUCCESS) return 0;
    if (n > N) n = uint32_t(N);
    if (n && query(s_phys, s_surface, &n, out) < 0) return 0;
    return n;
}

VkSurfaceFormatKHR pick_format() {
    VkSurfaceFormatKHR formats[16] = {};
    const uint32_t n = capped_query(p_vkGetPhysicalDeviceSurfaceFormatsKHR, formats);
    for (uint32_t i = 0; i < n; ++i)
        if (formats[i].format == VK_FORMAT_B8G8R8A8_UNORM && formats[i].colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)
            return formats[i];
    return n ? formats[0] : VkSurfaceFormatKHR{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
}

void drop_swapchain_handle() {
    if (s_swapchain) p_vkDestroySwapchainKHR(s_dev, s_swapchain, nullptr);
    s_swapchain = VK_NULL_HANDLE;
}

}  // namespace

// MAILBOX for a synchronised wish, IMMEDIATE for an unsynchronised one, FIFO (always offered)
// when the wanted mode is not.
VkPresentModeKHR pick_present_mode() {
    const VkPresentModeKHR wanted = s_present_mode_req ? VK_PRESENT_MODE_MAILBOX_KHR : VK_PRESENT_MODE_IMMEDIATE_KHR;
    VkPresentModeKHR modes[8] = {};
    const uint32_t n = capped_query(p_vkGetPhysicalDeviceSurfacePresentModesKHR, modes);
    for (uint32_t i = 0; i < n; ++i)
        if (modes[i] == wanted) return wanted;
    return VK_PRESENT_MODE_FIFO_KHR;
}

// The surface's current extent, or the window's size in pixels when the surface leaves it to the
// swapchain (width 0xFFFFFFFF).
VkExtent2D swapchain_extent(const VkSurfaceCapabilitiesKHR& caps) {
    if (caps.currentExtent.width != 0xFFFFFFFFu) return caps.currentExtent;
    int w = 0, h = 0;
    if (s_win) psx_sdl_window_size_in_pixels(s_win, &w, &h);
    return {uint32_t(w > 0 ? w : 1), uint32_t(h > 0 ? h : 1)};
}

int create_swapchain() {
    VkSurfaceCapabilitiesKHR caps{};
    p_vkGetPhysicalDeviceSurfaceCapabilitiesKHR(s_phys, s_surface, &caps);
    const VkSurfaceFormatKHR format = pick_format();
    s_sc_format = format.format;
    const VkExtent2D extent = swapchain_extent(caps);
    // A minimised window has no pixels: no swapchain can be made for it, and every present skips
    // (quietly, or each frame would print) until it has some again.
    if (extent.width == 0 || extent.height == 0) {
        if (!s_ctx_ok) vk_msg("the window has no pixels for a swapchain");
        return 0;
    }
    s_sc_extent = extent;
    uint32_t min_images = caps.minImageCount + 1;
    if (caps.maxImageCount != 0 && min_images > caps.maxImageCount) min_images = caps.maxImageCount;
    s_sc_present_mode = pick_present_mode();

    VkSwapchainCreateInfoKHR ci = vk_struct<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
    ci.surface = s_surface;
    ci.minImageCount = min_images;
    ci.imageFormat = format.format;
    ci.imageColorSpace = format.colorSpace;
    ci.imageExtent = extent;
    ci.imageArrayLayers = 1;
    ci.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.preTransform = caps.currentTransform;
    ci.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    ci.presentMode = s_sc_present_mode;
    ci.clipped = VK_TRUE;
    if (p_vkCreateSwapchainKHR(s_dev, &ci, nullptr, &s_swapchain) != VK_SUCCESS) {
        s_swapchain = VK_NULL_HANDLE;
        vk_msg("vkCreateSwapchainKHR failed");
        return 0;
    }
    uint32_t count = 0;
    if (p_vkGetSwapchainImagesKHR(s_dev, s_swapchain, &count, nullptr) != VK_SUCCESS || count < 1 ||
        count > uint32_t(kMaxSwapImages)) {
        drop_swapchain_handle();
        vk_msg("unsupported swapchain image count or image query failed");
        return 0;
    }
    if (p_vkGetSwapchainImagesKHR(s_dev, s_swapchain, &count, s_sc_images) != VK_SUCCESS || count < 1 ||
        count > uint32_t(kMaxSwapImages)) {
        drop_swapchain_handle();
        for (VkImage& image : s_sc_images) image = VK_NULL_HANDLE;
        vk_msg("swapchain image query failed");
        return 0;
    }
    s_sc_count = count;
    for (uint32_t i = 0; i < count; ++i) {
        VkSemaphoreCreateInfo si = vk_struct<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
        if (p_vkCreateSemaphore(s_dev, &si, nullptr, &s_sem_present[i]) != VK_SUCCESS) {
            s_sem_present[i] = VK_NULL_HANDLE;
            destroy_swapchain();
            vk_msg("swapchain present semaphore creation failed");
            return 0;
        }
    }
    return 1;
}

void destroy_swapchain() {
    if (!s_dev) return;
    present_release(false);
    for (VkSemaphore& sem : s_sem_present) {
        if (sem) p_vkDestroySemaphore(s_dev, sem, nullptr);
        sem = VK_NULL_HANDLE;
    }
    drop_swapchain_handle();
    s_sc_count = 0;
    for (VkImage& image : s_sc_images) image = VK_NULL_HANDLE;
}

}  // namespace gpu_vk

extern "C" void vk_renderer_set_present_mode(int mode) { gpu_vk::s_present_mode_req = mode; }
