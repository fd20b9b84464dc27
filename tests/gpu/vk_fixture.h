// vk_fixture.h — the Vulkan renderer on a hidden SDL window over a VRAM buffer the test owns (Mesa's
// lavapipe under xvfb-run here), with the helpers its tests share: a VRAM pattern, the GPU image
// read back whole, the display modes of the GPU command processor, captured output lines.
//
// Each test that needs a context opens its own window (CTest runs every test in its own process).
// A test is skipped, with the reason, only when no window with Vulkan support can be made (no
// display, no Vulkan loader); once the window exists, a context that cannot be made fails it. The
// renderer's module state that outlives a context (mask bits, scale, display mode, seams) is put
// back before and after every test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/sw/gpu_sw_renderer.h"
#include "runtime/gpu/vk/gpu_vk_internal.h"
#include "runtime/netplay/netplay_hooks.h"
#include "tests/gpu/vk_window.h"
#include "tests/gpu/vram_images.h"

namespace vk_test {

using namespace vram_test;

// Pseudo-random words (xorshift; cheap enough for whole VRAM images per case), a quarter of them
// with the mask bit.
inline Vram pattern(uint32_t seed, size_t count = size_t{kW} * kH) {
    uint32_t x = seed * 2654435761u + 1u;
    Vram v(count);
    for (uint16_t& p : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p = static_cast<uint16_t>((x & 0x7FFF) | ((x >> 29) == 0 || (x >> 29) == 7 ? 0x8000 : 0));
    }
    return v;
}

inline void reset_module_state() {
    using namespace gpu_vk;
    // The presenter's seams and settings as the process started with them (the first call sees them
    // untouched).
    struct Seams {
        VkOverlaySource sources[4];
        int (*done)(void);
    };
    static const Seams kStart = {{g_vk_overlay_sources[0], g_vk_overlay_sources[1], g_vk_overlay_sources[2],
                                  g_vk_overlay_sources[3]},
                                 g_vk_overlay_done};
    std::copy(kStart.sources, kStart.sources + 4, g_vk_overlay_sources);
    g_vk_overlay_done = kStart.done;
    vk_renderer_set_display_aspect(4, 3);
    vk_renderer_set_present_mode(1);
    g_vk_staging_refusals = 0;
    g_psx_netplay_session_active = 0;
    vkb_set_mask_bits(0, 0);
    // The drawing state back to its start values (the setters also reset the software rasteriser's).
    vkb_set_semi_transparency(0, 0);
    vkb_set_texture_filter(0);
    vkb_set_texture_window(0);
    vkb_set_color_modulation(128, 128, 128, 0);
    vkb_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    vkb_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    vkb_set_draw_area(0, 0, kW - 1, kH - 1);
    vkb_set_scale(1);
    set_display(0, 0, false);
}

// True when `text` holds `line` as a whole line.
inline bool has_line(const std::string& text, const std::string& line) {
    size_t at = 0;
    while ((at = text.find(line, at)) != std::string::npos) {
        const bool starts = at == 0 || text[at - 1] == '\n';
        const size_t end = at + line.size();
        if (starts && (end == text.size() || text[end] == '\n')) return true;
        at = end;
    }
    return false;
}

// A test's window (of type W, with open and close), its VRAM, and the renderer released after it.
template <class W>
class VkTestOn : public ::testing::Test {
public:
    W win;
    Vram vram = Vram(size_t{kW} * kH);

    void SetUp() override { reset_module_state(); }
    void TearDown() override {
        vk_renderer_shutdown();
        win.close();
        reset_module_state();
        sw_renderer_rebind_vram(nullptr);
    }
};

class VkTest : public VkTestOn<::VkWindow> {
public:

    // Binds the test's VRAM and makes the context at the scale; 1 when ready.
    int start(int scale) {
        vkb_init(vram.data());
        vkb_set_scale(scale);
        return vk_renderer_init_context(win.window);
    }

    // The GPU's picture of VRAM, without touching the CPU VRAM: the raw image as a read-back finds
    // it, or the whole VRAM image packed to words (which also checks what uploads and copies left in
    // the VRAM image, where a read-back packs only what was drawn).
    static Vram gpu_raw() {
        Vram out(size_t{kW} * kH);
        EXPECT_EQ(gpu_vk::read_gpu_vram(out.data()), 1);
        return out;
    }
    static Vram gpu_image() {
        gpu_vk::pack_merge(0, 0, kW - 1, kH - 1);
        return gpu_raw();
    }

    // Where the VRAM image at internal resolution has a sample that differs from the top-left one
    // of its scale x scale block ("" when every block is uniform). The pack reads only top-left
    // samples; uploads and copies must fill whole blocks.
    static std::string vram_blocks_uniform() {
        using namespace gpu_vk;
        const int s = g_vk.scale;
        const uint64_t bytes = uint64_t(kW) * kH * s * s * 4;
        VkBuffer buf = VK_NULL_HANDLE;
        VkDeviceMemory mem = VK_NULL_HANDLE;
        void* map = nullptr;
        flush_cpu_upload();
        if (!make_staging(bytes, &buf, &mem, &map)) return "no staging buffer";
        VkCommandBuffer cb = work_cb();
        if (!cb) return "no command buffer";
        vram_to_transfer_src(cb);
        const VkBufferImageCopy region{0, 0, 0, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, 0, 0},
                                       {uint32_t(kW * s), uint32_t(kH * s), 1}};
        p_vkCmdCopyImageToBuffer(cb, s_vram_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buf, 1, &region);
        VkMemoryBarrier host = vk_struct<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
        host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &host, 0, nullptr,
                               0, nullptr);
        s_work_pending = 1;
        vk_gpu_sync_internal();
        const auto* px = static_cast<const uint32_t*>(map);
        const size_t pitch = size_t(kW) * s;
        std::string where;
        for (size_t y = 0; y < size_t(kH) * s && where.empty(); ++y)
            for (size_t x = 0; x < pitch; ++x)
                if (px[y * pitch + x] != px[(y / s * s) * pitch + x / s * s]) {
                    where = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
                    break;
                }
        staging_release(buf, mem);
        return where;
    }
};

// The test groups.
class VkContext : public VkTest {};
class VkPipelineCache : public VkTest {};
class VkTargets : public VkTest {};
class VkTransfer : public VkTest {};
class VkCoherence : public VkTest {};
class VkBatch : public VkTest {};
class VkPrimitive : public VkTest {};
class VkGolden : public VkTest {};
class VkPresent : public VkTest {};
class VkWide : public VkTest {};
class VkSnapshot : public VkTest {};

// Opens the test's window, or skips the test when no window with Vulkan support can be made.
#define VK_TEST_WINDOW()                                                                                  \
    do {                                                                                                  \
        if (!win.open())                                                                                  \
            GTEST_SKIP() << "no display or Vulkan loader for a Vulkan window (" << win.error              \
                         << "); scripts/test.sh runs these tests under xvfb-run with Mesa's lavapipe";    \
    } while (0)

}  // namespace vk_test
