// The Vulkan presenter: the picture's placement (letterbox, the CPU picture rule, wide aspect), the
// swapchain's choices on injected surface lists, overlay placement and cutting, the performance
// ring and its JSON, the frame slots; and, in a shown window on the X server, the presented
// picture read back with XGetImage against the software readout scaled into the letterbox.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "runtime/gpu/vk/gpu_vk_geometry.h"
#include "runtime/gpu/vk/vk_backend.h"
#include "runtime/platform/sdl_vulkan.h"
#include "tests/gpu/vk_fixture.h"

// Xlib last (SDL's window-manager header brings it too): its macros (None, Bool, Status) would
// break the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace vk_test;
using namespace gpu_vk;

namespace {

// --- Placement -----------------------------------------------------------------------------------

TEST(VkPresentPlacement, LetterboxCpuPictureAndAspect) {
    struct Case {
        int W, H, num, den;
        VkBox want;
    };
    const Case cases[] = {
        {1920, 1080, 4, 3, {240, 0, 1680, 1080}},  // pillarbox
        {1280, 1024, 4, 3, {0, 32, 1280, 992}},    // letterbox
        {640, 480, 4, 3, {0, 0, 640, 480}},        // exact
        {1920, 1080, 0, 0, {240, 0, 1680, 1080}},  // no aspect: 4:3
        {1920, 1080, 16, 9, {0, 0, 1920, 1080}},
    };
    for (const Case& c : cases) {
        const VkBox b = letterbox_rect(c.W, c.H, c.num, c.den);
        EXPECT_EQ(b.x0, c.want.x0) << c.W << "x" << c.H << " " << c.num << ":" << c.den;
        EXPECT_EQ(b.y0, c.want.y0);
        EXPECT_EQ(b.x1, c.want.x1);
        EXPECT_EQ(b.y1, c.want.y1);
    }
    // A 320 x 224 CPU picture on a 1080-line box keeps the scale of 240 lines, centred.
    const VkBox cpu = cpu_picture_rect(letterbox_rect(1920, 1080, 4, 3), 224);
    EXPECT_EQ(cpu.y0, 36);
    EXPECT_EQ(cpu.y1 - cpu.y0, 1008);
    EXPECT_EQ(cpu.x0, 240);
    const VkBox full = cpu_picture_rect(letterbox_rect(1920, 1080, 4, 3), 240);
    EXPECT_EQ(full.y1 - full.y0, 1080);

    vk_renderer_set_display_aspect(0, 0);
    EXPECT_EQ(s_aspect_num, 4);
    EXPECT_EQ(s_aspect_den, 3);
    vk_renderer_set_display_aspect(16, 9);
    EXPECT_EQ(s_aspect_num, 16);
    vk_renderer_set_display_aspect(16, -1);
    EXPECT_EQ(s_aspect_num, 4);
    EXPECT_EQ(s_aspect_den, 3);
}

// --- Swapchain choices on injected lists --------------------------------------------------------

std::vector<VkPresentModeKHR> g_modes;
VKAPI_ATTR VkResult VKAPI_CALL fake_modes(VkPhysicalDevice, VkSurfaceKHR, uint32_t* n, VkPresentModeKHR* out) {
    if (!out) {
        *n = uint32_t(g_modes.size());
        return VK_SUCCESS;
    }
    *n = std::min(*n, uint32_t(g_modes.size()));
    std::copy(g_modes.begin(), g_modes.begin() + *n, out);
    return VK_SUCCESS;
}

TEST(VkPresentChoice, PresentModeFromTheWishAndTheSurfaceList) {
    const auto saved = p_vkGetPhysicalDeviceSurfacePresentModesKHR;
    p_vkGetPhysicalDeviceSurfacePresentModesKHR = fake_modes;
    using M = VkPresentModeKHR;
    struct Case {
        int wish;
        std::vector<M> modes;
        M want;
    };
    const Case cases[] = {
        {1, {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR}, VK_PRESENT_MODE_MAILBOX_KHR},
        {1, {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_FIFO_KHR}, VK_PRESENT_MODE_FIFO_KHR},  // never IMMEDIATE
        {0, {VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR}, VK_PRESENT_MODE_FIFO_KHR},
        {0, {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR}, VK_PRESENT_MODE_IMMEDIATE_KHR},
        {1, {}, VK_PRESENT_MODE_FIFO_KHR},
    };
    for (const Case& c : cases) {
        g_modes = c.modes;
        vk_renderer_set_present_mode(c.wish);
        EXPECT_EQ(pick_present_mode(), c.want) << "wish " << c.wish << ", " << c.modes.size() << " modes";
    }
    p_vkGetPhysicalDeviceSurfacePresentModesKHR = saved;
    vk_renderer_set_present_mode(1);
}

// What create_swapchain asks for, on injected capabilities and formats; the creation itself is
// refused, so its failure line is checked too.
struct SwapchainAsk {
    VkSurfaceCapabilitiesKHR caps{};
    std::vector<VkSurfaceFormatKHR> formats;
    VkSwapchainCreateInfoKHR got{};
};
SwapchainAsk g_ask;

TEST_F(VkPresent, SwapchainImageCountAndFormatFromTheSurface) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    p_vkDeviceWaitIdle(s_dev);
    destroy_swapchain();
    const auto real_caps = p_vkGetPhysicalDeviceSurfaceCapabilitiesKHR;
    const auto real_formats = p_vkGetPhysicalDeviceSurfaceFormatsKHR;
    const auto real_create = p_vkCreateSwapchainKHR;
    p_vkGetPhysicalDeviceSurfaceCapabilitiesKHR = [](VkPhysicalDevice, VkSurfaceKHR, VkSurfaceCapabilitiesKHR* c) {
        *c = g_ask.caps;
        return VK_SUCCESS;
    };
    p_vkGetPhysicalDeviceSurfaceFormatsKHR = [](VkPhysicalDevice, VkSurfaceKHR, uint32_t* n, VkSurfaceFormatKHR* out) {
        if (!out) {
            *n = uint32_t(g_ask.formats.size());
            return VK_SUCCESS;
        }
        *n = std::min(*n, uint32_t(g_ask.formats.size()));
        std::copy(g_ask.formats.begin(), g_ask.formats.begin() + *n, out);
        return VK_SUCCESS;
    };
    p_vkCreateSwapchainKHR = [](VkDevice, const VkSwapchainCreateInfoKHR* ci, const VkAllocationCallbacks*,
                                VkSwapchainKHR*) {
        g_ask.got = *ci;
        return VK_ERROR_INITIALIZATION_FAILED;
    };
    const VkSurfaceFormatKHR bgra{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    const VkSurfaceFormatKHR bgra_other{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT};
    const VkSurfaceFormatKHR rgba{VK_FORMAT_R8G8B8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    struct Case {
        uint32_t min, max;
        std::vector<VkSurfaceFormatKHR> formats;
        uint32_t want_count;
        VkSurfaceFormatKHR want_format;
    };
    const Case cases[] = {
        {2, 0, {rgba, bgra}, 3, bgra},         // no maximum: minimum + 1; the preferred format
        {2, 8, {bgra_other, bgra}, 3, bgra},   // the colour space counts too
        {3, 3, {rgba, bgra_other}, 3, rgba},   // lowered to the maximum; else the first reported
    };
    for (const Case& c : cases) {
        g_ask = SwapchainAsk{};
        g_ask.caps.minImageCount = c.min;
        g_ask.caps.maxImageCount = c.max;
        g_ask.caps.currentExtent = {320, 240};
        g_ask.formats = c.formats;
        testing::internal::CaptureStdout();
        const int made = create_swapchain();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(made, 0);
        EXPECT_TRUE(has_line(out, "vessik: vulkan: vkCreateSwapchainKHR failed")) << out;
        EXPECT_EQ(g_ask.got.minImageCount, c.want_count) << c.min << ".." << c.max;
        EXPECT_EQ(g_ask.got.imageFormat, c.want_format.format);
        EXPECT_EQ(g_ask.got.imageColorSpace, c.want_format.colorSpace);
        EXPECT_EQ(g_ask.got.imageExtent.width, 320u);
        EXPECT_EQ(g_ask.got.imageUsage, VkImageUsageFlags(VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT));
        EXPECT_EQ(g_ask.got.compositeAlpha, VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR);
        EXPECT_EQ(s_swapchain, VkSwapchainKHR(VK_NULL_HANDLE));
    }
    p_vkGetPhysicalDeviceSurfaceCapabilitiesKHR = real_caps;
    p_vkGetPhysicalDeviceSurfaceFormatsKHR = real_formats;
    p_vkCreateSwapchainKHR = real_create;
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    EXPECT_EQ(s_perf_head, 1u) << "the next present makes the swapchain";
}

TEST_F(VkPresent, ExtentFromTheSurfaceOrTheWindow) {
    VK_TEST_WINDOW();
    SDL_SetWindowSize(win.window, 200, 150);
    s_win = win.window;
    VkSurfaceCapabilitiesKHR caps{};
    caps.currentExtent = {0xFFFFFFFFu, 0xFFFFFFFFu};
    const VkExtent2D from_window = swapchain_extent(caps);
    int w = 0, h = 0;
    psx_sdl_window_size_in_pixels(win.window, &w, &h);
    EXPECT_EQ(from_window.width, uint32_t(w));
    EXPECT_EQ(from_window.height, uint32_t(h));
    caps.currentExtent = {320, 240};
    EXPECT_EQ(swapchain_extent(caps).width, 320u);
    s_win = nullptr;
}

// --- Overlays --------------------------------------------------------------------------------------

TEST(VkPresentOverlay, PlacementAndCutting) {
    int x = 0, y = 0;
    VkOverlayCut cut{};
    // A menu larger than the image: at (0, 0), cut at the right and bottom edges.
    overlay_position(3, 640, 480, 800, 600, 0.0f, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    ASSERT_EQ(overlay_cut(640, 480, 800, 600, x, y, &cut), 1);
    EXPECT_EQ(cut.w, 640);
    EXPECT_EQ(cut.h, 480);
    // A message wider than the image stays at (8, 8) and loses what passes the right edge.
    overlay_position(0, 640, 480, 700, 20, 0.0f, &x, &y);
    ASSERT_EQ(overlay_cut(640, 480, 700, 20, x, y, &cut), 1);
    EXPECT_EQ(cut.dst_x, 8);
    EXPECT_EQ(cut.dst_y, 8);
    EXPECT_EQ(cut.w, 632);
    EXPECT_EQ(cut.h, 20);
    // Volume bar: right edge, centred; menu centred.
    overlay_position(1, 640, 480, 32, 240, 0.0f, &x, &y);
    EXPECT_EQ(x, 600);
    EXPECT_EQ(y, 120);
    overlay_position(3, 640, 480, 320, 200, 0.0f, &x, &y);
    EXPECT_EQ(x, 160);
    EXPECT_EQ(y, 140);
    // The rewind strip (176 lines) fully in on a 100-line image: its rows above the top edge are cut.
    overlay_position(2, 640, 100, 640, 176, 1.0f, &x, &y);
    EXPECT_EQ(y, -76);
    ASSERT_EQ(overlay_cut(640, 100, 640, 176, x, y, &cut), 1);
    EXPECT_EQ(cut.src_y, 76);
    EXPECT_EQ(cut.dst_y, 0);
    EXPECT_EQ(cut.h, 100);
    // Hidden (slide 0): below the bottom edge, nothing copied.
    overlay_position(2, 640, 480, 640, 176, 0.0f, &x, &y);
    EXPECT_EQ(overlay_cut(640, 480, 640, 176, x, y, &cut), 0);
}

// --- Performance records ----------------------------------------------------------------------------

// A strict check of the array vk_perf_json writes: [ {"key":number,...}, ... ], no spaces.
bool perf_array_valid(const std::string& s, size_t* records) {
    size_t i = 0, n = 0;
    if (s.empty() || s[i++] != '[') return false;
    if (s[i] == ']') {
        *records = 0;
        return i + 1 == s.size();
    }
    for (;;) {
        if (s[i++] != '{') return false;
        for (;;) {
            if (s[i++] != '"') return false;
            while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i])) | (s[i] == '_')) ++i;
            if (s[i++] != '"' || s[i++] != ':') return false;
            if (s[i] == '-') ++i;
            const size_t digits = i;
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
            if (i == digits) return false;
            if (s[i] == ',') {
                ++i;
                continue;
            }
            if (s[i++] != '}') return false;
            break;
        }
        ++n;
        if (s[i] == ',') {
            ++i;
            continue;
        }
        if (s[i++] != ']') return false;
        break;
    }
    *records = n;
    return i == s.size();
}

TEST(VkPresentPerf, JsonOfTheRingIsBoundedAndValid) {
    s_perf_head = 0;
    char small[8];
    EXPECT_EQ(vk_perf_json(small, sizeof small, 10), 2);
    EXPECT_STREQ(small, "[]");
    EXPECT_EQ(vk_perf_json(small, 2, 10), 0) << "no room for a whole array";
    EXPECT_STREQ(small, "");
    // 256 records with every counter at its largest: each about 400 characters, so 49,152 bytes
    // hold only some of them; the array stays whole and nothing is written beyond the buffer.
    for (uint32_t i = 0; i < kPerfRing; ++i) {
        VkPerfFrame r{};
        std::memset(&r, 0xFF, sizeof r);
        r.f = i;
        r.aspect_num = -2147483647 - 1;
        s_perf_ring[i] = r;
    }
    s_perf_head = 300;  // the ring has wrapped
    std::vector<char> buf(49152 + 64, '#');
    const int len = vk_perf_json(buf.data(), 49152, -1);
    ASSERT_GT(len, 2);
    ASSERT_LT(len, 49152);
    for (size_t i = 49152; i < buf.size(); ++i) ASSERT_EQ(buf[i], '#') << "written beyond the buffer";
    const std::string text(buf.data(), size_t(len));
    size_t records = 0;
    EXPECT_TRUE(perf_array_valid(text, &records)) << text.substr(0, 200);
    EXPECT_GT(records, 50u);
    EXPECT_LT(records, 256u);
    EXPECT_EQ(text.find("{\"f\":"), 1u);
    // A buffer too short for one record still gives a valid, empty array.
    char tiny[300];
    EXPECT_EQ(vk_perf_json(tiny, sizeof tiny, 5), 2);
    s_perf_head = 0;
}

TEST_F(VkPresent, PresentsCloseRecordsAndSkipWhatCannotBeShown) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    int done = 0;
    static int* s_done;
    s_done = &done;
    g_vk_overlay_done = [] { return ++*s_done; };
    ASSERT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    vk_renderer_present_blank();
    const uint32_t pixels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    vk_renderer_present_cpu(pixels, 2, 2, 0, 1);
    EXPECT_EQ(s_perf_head, 3u);
    EXPECT_EQ(done, 3) << "the overlay code hears of every presented frame";
    EXPECT_EQ(s_frame_idx, 3u);
    // A wide surface nobody has: refused, nothing presented.
    EXPECT_EQ(vk_renderer_present_wide(0, 0, 240, 0), 0);
    EXPECT_EQ(s_perf_head, 3u);

    char buf[4096];
    const int len = vk_perf_json(buf, sizeof buf, 10);
    size_t records = 0;
    ASSERT_TRUE(perf_array_valid(std::string(buf, size_t(len)), &records)) << buf;
    EXPECT_EQ(records, 3u);
    EXPECT_EQ(std::string(buf).find("[{\"f\":0,"), 0u);
    EXPECT_NE(std::string(buf).find("\"aspect_num\":4,\"aspect_den\":3}"), std::string::npos) << buf;
    EXPECT_EQ(s_pp_failed, 0) << "the present pass was made";

    // A minimised window (no pixels): the swapchain cannot be made again, frames skip quietly.
    static const auto real_caps = p_vkGetPhysicalDeviceSurfaceCapabilitiesKHR;
    p_vkGetPhysicalDeviceSurfaceCapabilitiesKHR = [](VkPhysicalDevice d, VkSurfaceKHR s, VkSurfaceCapabilitiesKHR* c) {
        const VkResult r = real_caps(d, s, c);
        c->currentExtent = {0, 0};
        return r;
    };
    p_vkDeviceWaitIdle(s_dev);
    destroy_swapchain();
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    vk_renderer_present_blank();
    EXPECT_EQ(s_perf_head, 3u);
    p_vkGetPhysicalDeviceSurfaceCapabilitiesKHR = real_caps;
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    EXPECT_EQ(s_perf_head, 4u) << "presents again once the window has pixels";
}

// Counts the lines of `text` equal to `line`.
int line_count(const std::string& text, const std::string& line) {
    int n = 0;
    size_t at = 0;
    while ((at = text.find(line + "\n", at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == '\n') ++n;
        at += line.size();
    }
    return n;
}

TEST_F(VkPresent, WithoutThePresentPassEveryFrameIsBlittedAndThatIsSaidOnce) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    static const auto real = p_vkCreateGraphicsPipelines;
    p_vkCreateGraphicsPipelines = [](VkDevice, ::VkPipelineCache, uint32_t, const VkGraphicsPipelineCreateInfo*,
                                     const VkAllocationCallbacks*, VkPipeline*) { return VK_ERROR_OUT_OF_DEVICE_MEMORY; };
    testing::internal::CaptureStdout();
    const int first = vk_renderer_present_vram(0, 0, 320, 240, 0, 0);
    const int second = vk_renderer_present_vram(0, 0, 320, 240, 1, 0);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    p_vkCreateGraphicsPipelines = real;
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(line_count(out, "vessik: vulkan: present pass unavailable, using blit"), 1) << out;
    EXPECT_EQ(s_pp_failed, 1);
    EXPECT_EQ(s_perf_head, 2u) << "both frames were presented";
    // The pass is not tried again, even now that it could be made.
    vk_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(s_pp_failed, 1);
    EXPECT_EQ(s_perf_head, 3u);
}

TEST_F(VkPresent, AnOutOfDateSwapchainSkipsTheFrameAndIsMadeAgain) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    ASSERT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    static const auto real_acquire = p_vkAcquireNextImageKHR;
    static const auto real_create = p_vkCreateSwapchainKHR;
    static int s_created;
    s_created = 0;
    p_vkAcquireNextImageKHR = [](VkDevice, VkSwapchainKHR, uint64_t, VkSemaphore, VkFence, uint32_t*) {
        p_vkAcquireNextImageKHR = real_acquire;  // out of date once
        return VK_ERROR_OUT_OF_DATE_KHR;
    };
    p_vkCreateSwapchainKHR = [](VkDevice d, const VkSwapchainCreateInfoKHR* ci, const VkAllocationCallbacks* a,
                                VkSwapchainKHR* out) {
        ++s_created;
        return real_create(d, ci, a, out);
    };
    const uint32_t frames = s_frame_idx;
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1) << "a skipped frame is not a failure";
    EXPECT_EQ(s_perf_head, 1u) << "the skipped frame closes no record";
    EXPECT_EQ(s_frame_idx, frames);
    EXPECT_EQ(s_created, 1) << "the swapchain is made again at once";
    EXPECT_NE(s_swapchain, VkSwapchainKHR(VK_NULL_HANDLE));
    // The next frame goes through the new swapchain and its present pass objects.
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    vk_renderer_present_blank();
    EXPECT_EQ(s_perf_head, 3u);
    EXPECT_EQ(s_frame_idx, frames + 2);
    EXPECT_EQ(s_pp_failed, 0);
    p_vkCreateSwapchainKHR = real_create;
}

// A present whose submission fails drops its frame and says so once on standard error; the next
// present on the same slot neither waits for the fence that was never signalled nor acquires with
// the semaphore that stayed signalled, and every kind of present goes on afterwards.
TEST_F(VkPresent, AFailedSubmissionDropsTheFrameWithoutHanging) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    ASSERT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    static const auto real_submit = p_vkQueueSubmit;
    static int s_refusals;
    // Only the presents' submissions (with a frame slot's fence) fail; drawing's go through.
    p_vkQueueSubmit = [](VkQueue q, uint32_t n, const VkSubmitInfo* si, VkFence fence) {
        if (s_refusals > 0 && fence != VK_NULL_HANDLE && (fence == s_fence[0] || fence == s_fence[1])) {
            --s_refusals;
            return VK_ERROR_DEVICE_LOST;
        }
        return real_submit(q, n, si, fence);
    };
    const uint32_t records = s_perf_head, frames = s_frame_idx;
    const std::vector<uint32_t> cpu(64 * 48, 0xFF00FF00u);
    testing::internal::CaptureStdout();
    // Both slots fail in turn, each kind of present once or more, then every kind succeeds.
    s_refusals = 5;
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 1, 0), 1);
    vk_renderer_present_cpu(cpu.data(), 64, 48, 0, 0);
    vk_renderer_present_blank();
    vkb_draw_flat_rect(0, 0, 16, 16, 0x001F);
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    EXPECT_EQ(s_refusals, 0);
    EXPECT_EQ(s_perf_head, records) << "dropped frames close no record";
    EXPECT_EQ(s_frame_idx, frames);
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    vk_renderer_present_cpu(cpu.data(), 64, 48, 0, 0);
    vk_renderer_present_blank();
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    // A slot whose fence cannot be made again shows nothing until it can.
    static const auto real_fence = p_vkCreateFence;
    static int s_fence_refusals;
    p_vkCreateFence = [](VkDevice d, const VkFenceCreateInfo* ci, const VkAllocationCallbacks* a, VkFence* f) {
        if (s_fence_refusals > 0) return --s_fence_refusals, VK_ERROR_OUT_OF_DEVICE_MEMORY;
        return real_fence(d, ci, a, f);
    };
    s_refusals = 1;
    s_fence_refusals = 2;  // at the drop and at the next present
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    EXPECT_EQ(s_fence_refusals, 0);
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    p_vkCreateFence = real_fence;
    const std::string out_text = testing::internal::GetCapturedStdout();
    p_vkQueueSubmit = real_submit;
    EXPECT_EQ(line_count(out_text, "vessik: vulkan: present submit failed: frame dropped"), 1) << out_text;
    EXPECT_EQ(s_present_submit_failures, 6u);
    EXPECT_EQ(s_perf_head, records + 5);
    EXPECT_EQ(s_frame_idx, frames + 5);
    // What was drawn before the dropped frames is still there.
    Vram out(size_t{kW} * kH);
    vkb_vram_transfer_out(0, 0, kW, kH, out.data());
    EXPECT_EQ(out[5 * size_t{kW} + 5], 0x001F);
}

TEST_F(VkPresent, AWindowTooNarrowForAnyPictureIsPresentedBlack) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    // One column: the 4:3 box has no lines, and a viewport without area is not allowed.
    SDL_SetWindowSize(win.window, 1, 64);
    for (int i = 0; i < 10; ++i) SDL_PumpEvents();
    p_vkDeviceWaitIdle(s_dev);
    destroy_swapchain();
    ASSERT_EQ(create_swapchain(), 1);
    if (s_sc_extent.width != 1) GTEST_SKIP() << "the window kept " << s_sc_extent.width << " columns";
    static const auto real = p_vkCmdSetViewport;
    static int s_empty;
    s_empty = 0;
    p_vkCmdSetViewport = [](VkCommandBuffer cb, uint32_t first, uint32_t n, const VkViewport* v) {
        for (uint32_t i = 0; i < n; ++i) s_empty += v[i].width <= 0.0f || v[i].height <= 0.0f;
        real(cb, first, n, v);
    };
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    p_vkCmdSetViewport = real;
    EXPECT_EQ(s_empty, 0);
    EXPECT_EQ(s_perf_head, 1u) << "the frame is still presented (black)";
}

// --- The picture in a shown window -----------------------------------------------------------------

// A shown 640 x 480 Vulkan window and the X server's image of it.
struct ShownWindow {
    SDL_Window* window = nullptr;
    Display* dpy = nullptr;
    ::Window xwin = 0;
    std::string error;

    bool open() {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail();
        window = SDL_CreateWindow("vessik vk present test", 0, 0, 640, 480, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
        if (!window) return fail();
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
            error = "not an X11 window";
            return false;
        }
        xwin = info.info.x11.window;
        dpy = XOpenDisplay(nullptr);
        if (!dpy) error = "no X display";
        for (int i = 0; i < 20; ++i) SDL_PumpEvents();
        return dpy != nullptr;
    }
    bool fail() {
        error = SDL_GetError();
        return false;
    }
    void close() {
        if (dpy) XCloseDisplay(dpy);
        dpy = nullptr;
        if (window) SDL_DestroyWindow(window);
        window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // The window's pixels as 0xRRGGBB.
    std::vector<uint32_t> read(int* w, int* h) {
        XWindowAttributes a{};
        std::vector<uint32_t> out;
        XSync(dpy, False);
        if (!XGetWindowAttributes(dpy, xwin, &a) || a.map_state != IsViewable) return out;
        XImage* img = XGetImage(dpy, xwin, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
        if (!img) return out;
        *w = a.width;
        *h = a.height;
        out.resize(size_t(a.width) * a.height);
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) out[size_t(y) * a.width + x] = uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF;
        XDestroyImage(img);
        return out;
    }
};

class VkWindow : public VkTestOn<ShownWindow> {
protected:
    // Presents until the window shows `want` (640 x 480, 0xRRGGBB) or 3 s pass; the mismatches left.
    long present_until(const std::vector<uint32_t>& want, const std::function<void()>& present, std::string* first) {
        long bad = -1;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (bad != 0 && std::chrono::steady_clock::now() < until) {
            present();
            p_vkDeviceWaitIdle(s_dev);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            int w = 0, h = 0;
            const std::vector<uint32_t> got = win.read(&w, &h);
            if (w != 640 || h != 480) continue;
            bad = 0;
            for (size_t i = 0; i < got.size(); ++i)
                if (got[i] != want[i] && bad++ == 0)
                    *first = "(" + std::to_string(i % 640) + ", " + std::to_string(i / 640) + "): " +
                             std::to_string(got[i]) + " want " + std::to_string(want[i]);
        }
        return bad;
    }
};

#define VK_SHOWN_WINDOW()                                                                                  \
    do {                                                                                                   \
        if (!win.open()) GTEST_SKIP() << "no X display with Vulkan (" << win.error << ")";                \
    } while (0)

TEST_F(VkWindow, PresentedVramEqualsTheSoftwareReadoutInTheLetterbox) {
    VK_SHOWN_WINDOW();
    vram = pattern(85);
    vkb_init(vram.data());
    vkb_set_scale(2);
    ASSERT_EQ(vk_renderer_init_context(win.window), 1);
    ASSERT_EQ(s_sc_extent.width, 640u);
    ASSERT_EQ(s_sc_extent.height, 480u);
    // Drawing on top of the uploaded pattern, so the picture also holds what the GPU drew.
    vkb_draw_flat_rect(100, 60, 40, 30, 0x7FFF);
    // The software readout of the same area, scaled nearest into the 2:1 letterbox of the window
    // (640 x 320 at y 80): a source pixel every 2 window pixels across, 320 lines for 240 (no
    // window pixel centre falls on a source pixel's edge).
    vk_renderer_set_display_aspect(2, 1);
    std::vector<uint32_t> cpu(320 * 240);
    ASSERT_GT(vkb_render_display(cpu.data(), 320 * 4, 16, 8, 320, 240), 0);
    std::vector<uint32_t> want(640 * 480, 0);
    for (int y = 80; y < 400; ++y)
        for (int x = 0; x < 640; ++x) {
            const int sx = int((x + 0.5) * 320 / 640), sy = int((y - 80 + 0.5) * 240 / 320);
            want[size_t(y) * 640 + x] = cpu[size_t(sy) * 320 + sx] & 0xFFFFFF;
        }
    std::string first;
    EXPECT_EQ(present_until(want, [] { vk_renderer_present_vram(16, 8, 320, 240, 0, 0); }, &first), 0) << first;

    // The blit fallback shows the same area from the 2x image in the same box; a blit cannot widen
    // the stored channels (c << 3), so only their top five bits are the readout's.
    s_pp_failed = 1;
    std::vector<uint32_t> blitted = want;
    for (uint32_t& p : blitted) p &= 0xF8F8F8u;
    EXPECT_EQ(present_until(blitted, [] { vk_renderer_present_vram(16, 8, 320, 240, 0, 0); }, &first), 0) << first;
    s_pp_failed = 0;

    // An overlay copied over the picture at (8, 8); a swapchain format other than B8G8R8A8 shows
    // the picture without it, and the overlay code still hears of each frame.
    static std::vector<uint32_t> s_osd(16 * 4, 0xFFFF00FFu);
    g_vk_overlay_sources[0] = [](const uint32_t** px, int* w, int* h) {
        *px = s_osd.data();
        *w = 16;
        *h = 4;
        return 1;
    };
    static int s_done;
    s_done = 0;
    g_vk_overlay_done = [] { return ++s_done; };
    std::vector<uint32_t> with_osd = want;
    for (int y = 8; y < 12; ++y)
        for (int x = 8; x < 24; ++x) with_osd[size_t(y) * 640 + x] = 0xFF00FF;
    EXPECT_EQ(present_until(with_osd, [] { vk_renderer_present_vram(16, 8, 320, 240, 0, 0); }, &first), 0) << first;
    const VkFormat real = s_sc_format;
    s_sc_format = VK_FORMAT_R8G8B8A8_UNORM;
    s_done = 0;
    EXPECT_EQ(present_until(want, [] { vk_renderer_present_vram(16, 8, 320, 240, 0, 0); }, &first), 0) << first;
    EXPECT_GT(s_done, 0);
    s_sc_format = real;
}

TEST_F(VkWindow, WideSurfaceInTheBoxOfItsOwnAspect) {
    VK_SHOWN_WINDOW();
    vkb_init(vram.data());
    ASSERT_EQ(vk_renderer_init_context(win.window), 1);
    // 424 columns with 52 on each side of the 4:3 picture: aspect 4 x 424 : 3 x 320, so on the
    // 640 x 480 window the box is 640 x 362 at y 59. Rows 0-119 of the surface red, 120-239 green.
    vkb_wide_configure(424, 52);
    vkb_wide_clear(0, 0, 120, 0x801F);
    vkb_wide_clear(0, 120, 120, 0x83E0);
    std::vector<uint32_t> want(640 * 480, 0);
    for (int y = 59; y < 421; ++y)
        for (int x = 0; x < 640; ++x) want[size_t(y) * 640 + x] = y < 59 + 181 ? 0xFF0000u : 0x00FF00u;
    std::string first;
    static int s_result;
    s_result = 0;
    EXPECT_EQ(present_until(want, [] { s_result = vk_renderer_present_wide(0, 0, 240, 0); }, &first), 0) << first;
    EXPECT_EQ(s_result, 1);
    const VkPerfFrame& last = s_perf_ring[(s_perf_head - 1) % kPerfRing];
    EXPECT_EQ(last.aspect_num, 0);
    EXPECT_EQ(last.aspect_den, 0);
    // Without margins the picture is 4:3 of the whole width; the blit fallback places it alike (and,
    // copying the surface as it is, keeps the five-bit channels stored as c << 3).
    vkb_wide_configure(424, 0);
    s_pp_failed = 1;
    std::fill(want.begin(), want.end(), 0u);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) want[size_t(y) * 640 + x] = y < 240 ? 0xF80000u : 0x00F800u;
    EXPECT_EQ(present_until(want, [] { vk_renderer_present_wide(0, 0, 240, 0); }, &first), 0) << first;
    s_pp_failed = 0;
}

TEST_F(VkWindow, CpuPictureAndBlankFrame) {
    VK_SHOWN_WINDOW();
    vkb_init(vram.data());
    ASSERT_EQ(vk_renderer_init_context(win.window), 1);
    // An 8 x 240 picture, force 4:3: each pixel 80 x 2 window pixels (a picture of 240 lines or
    // more fills the letterbox).
    static std::vector<uint32_t> px(8 * 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 8; ++x) px[size_t(y) * 8 + x] = 0xFF000000u | uint32_t(x * 30) << 16 | uint32_t(y) << 8 | 0x40;
    std::vector<uint32_t> want(640 * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) want[size_t(y) * 640 + x] = px[size_t(y / 2) * 8 + x / 80] & 0xFFFFFF;
    std::string first;
    EXPECT_EQ(present_until(want, [] { vk_renderer_present_cpu(px.data(), 8, 240, 0, 1); }, &first), 0) << first;
    std::fill(want.begin(), want.end(), 0u);
    EXPECT_EQ(present_until(want, [] { vk_renderer_present_blank(); }, &first), 0) << first;
}

}  // namespace
