// The Vulkan renderer's GPU objects and the rules of its CPU mirror that a comparison with the
// software renderer cannot show: the depth-stencil format choice, the staging cache, the upload
// list's merging and splitting, when a read-back happens, and the one kept difference of
// overlapping copies.
#include <cstring>

#include "runtime/gpu/gpu_display.h"
#include "tests/gpu/vk_fixture.h"

using namespace vk_test;
using namespace gpu_vk;

namespace {

// --- Targets -----------------------------------------------------------------------------------

VkFormatFeatureFlags g_d24_features, g_d32_features;

VKAPI_ATTR void VKAPI_CALL fake_format(VkPhysicalDevice, VkFormat f, VkFormatProperties* p) {
    *p = VkFormatProperties{};
    if (f == VK_FORMAT_D24_UNORM_S8_UINT) p->optimalTilingFeatures = g_d24_features;
    if (f == VK_FORMAT_D32_SFLOAT_S8_UINT) p->optimalTilingFeatures = g_d32_features;
}

TEST_F(VkTargets, DepthStencilFormatChoice) {
    constexpr VkFormatFeatureFlags kDs = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
    constexpr VkFormatFeatureFlags kOther = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    struct Case {
        VkFormatFeatureFlags d24, d32;
        VkFormat expected;
    };
    const Case cases[] = {
        {kDs, kDs, VK_FORMAT_D24_UNORM_S8_UINT},
        {kOther, kDs, VK_FORMAT_D32_SFLOAT_S8_UINT},
        {0, 0, VK_FORMAT_D24_UNORM_S8_UINT},  // neither: D24S8 all the same
        {kDs, 0, VK_FORMAT_D24_UNORM_S8_UINT},
    };
    p_vkGetPhysicalDeviceFormatProperties = fake_format;
    for (const Case& c : cases) {
        g_d24_features = c.d24;
        g_d32_features = c.d32;
        EXPECT_EQ(choose_ds_format(), c.expected) << c.d24 << " " << c.d32;
    }
    p_vkGetPhysicalDeviceFormatProperties = nullptr;
}

TEST_F(VkTargets, StartUploadsTheWholeVramAndStagingIsBestFit) {
    VK_TEST_WINDOW();
    const Vram start_words = pattern(11);
    overwrite(vram, start_words);
    ASSERT_EQ(start(2), 1);
    EXPECT_EQ(first_difference(gpu_image(), start_words), "") << "the GPU starts equal to the CPU VRAM";

    auto cached = [](VkBuffer b) {
        for (const VkStagingEntry& e : s_staging_cache)
            if (e.buffer == b) return true;
        return false;
    };
    // Free cached buffers of 1 MiB and 128 KiB: 100 KiB takes the 128 KiB one.
    VkBuffer small = VK_NULL_HANDLE, large = VK_NULL_HANDLE;
    VkDeviceMemory small_mem = VK_NULL_HANDLE, large_mem = VK_NULL_HANDLE;
    void *small_map = nullptr, *large_map = nullptr;
    // (the larger one enters the cache first, so that the first fit would be the wrong one)
    vk_renderer_sync_cpu();  // start-up's upload buffers are free again...
    staging_destroy_all();   // ...and go, so the cache holds only this test's buffers
    ASSERT_EQ(make_staging(1024 * 1024, &large, &large_mem, &large_map), 1);
    ASSERT_EQ(make_staging(128 * 1024, &small, &small_mem, &small_map), 1);
    staging_release(small, small_mem);
    staging_release(large, large_mem);
    VkBuffer got = VK_NULL_HANDLE;
    VkDeviceMemory got_mem = VK_NULL_HANDLE;
    void* got_map = nullptr;
    ASSERT_EQ(make_staging(100 * 1024, &got, &got_mem, &got_map), 1);
    EXPECT_EQ(got, small);
    staging_release(got, got_mem);

    // Seventeen at once: the cache holds sixteen; the seventeenth works and is destroyed on release.
    struct Held {
        VkBuffer b;
        VkDeviceMemory m;
        void* p;
    };
    std::vector<Held> held(17);
    for (size_t i = 0; i < held.size(); ++i) ASSERT_EQ(make_staging(4096, &held[i].b, &held[i].m, &held[i].p), 1) << i;
    for (size_t i = 0; i < 16; ++i) EXPECT_TRUE(cached(held[i].b)) << i;
    const Held extra = held[16];
    EXPECT_FALSE(cached(extra.b));
    ASSERT_NE(extra.p, nullptr);
    std::memset(extra.p, 0xA5, 4096);
    EXPECT_EQ(static_cast<uint8_t*>(extra.p)[4095], 0xA5);
    for (const Held& h : held) staging_release(h.b, h.m);
    for (const VkStagingEntry& e : s_staging_cache) EXPECT_EQ(e.in_use, 0u);
    EXPECT_FALSE(cached(extra.b));
}

// --- Upload list ---------------------------------------------------------------------------------

struct R {
    int x0, y0, x1, y1;
    bool operator==(const R&) const = default;
};
std::vector<R> queued() {
    std::vector<R> out;
    for (int i = 0; i < s_up_nrects; ++i) out.push_back({s_up_rects[i].x0, s_up_rects[i].y0, s_up_rects[i].x1, s_up_rects[i].y1});
    return out;
}
// Failure messages show rectangles by their corners.
[[maybe_unused]] void PrintTo(const R& r, std::ostream* os) {
    *os << "(" << r.x0 << ", " << r.y0 << ")-(" << r.x1 << ", " << r.y1 << ")";
}

// Without targets the list only collects (a full list collapses into its bounding box).
TEST_F(VkTransfer, MergeRulesAndWrapSplit) {
    struct Add {
        bool transfer;  // up_add_transfer (x, y, w, h), else up_add (x0, y0, x1, y1)
        int a, b, c, d;
    };
    auto rect = [](int x0, int y0, int x1, int y1) { return Add{false, x0, y0, x1, y1}; };
    auto transfer = [](int x, int y, int w, int h) { return Add{true, x, y, w, h}; };
    struct Case {
        const char* name;
        std::vector<Add> added;
        std::vector<R> expected;
    };
    const std::vector<Case> cases = {
        {"overlapping on the same rows merge", {rect(0, 0, 3, 3), rect(2, 0, 9, 3)}, {{0, 0, 9, 3}}},
        {"touching on the same rows merge", {rect(0, 0, 3, 3), rect(4, 0, 9, 3)}, {{0, 0, 9, 3}}},
        {"a gap keeps two", {rect(0, 0, 3, 3), rect(5, 0, 9, 3)}, {{0, 0, 3, 3}, {5, 0, 9, 3}}},
        {"touching on the same columns merge", {rect(8, 0, 15, 3), rect(8, 4, 15, 9)}, {{8, 0, 15, 9}}},
        {"inside adds nothing", {rect(0, 0, 31, 31), rect(4, 4, 8, 8)}, {{0, 0, 31, 31}}},
        {"containing replaces", {rect(4, 4, 8, 8), rect(0, 0, 31, 31)}, {{0, 0, 31, 31}}},
        {"clamped at the far edges", {rect(1000, 500, 2000, 900)}, {{1000, 500, 1023, 511}}},
        {"empty after clamping adds nothing", {rect(5, 5, 4, 9)}, {}},
        {"a transfer at (1020, 510) 8 x 4 splits into four",
         {transfer(1020, 510, 8, 4)},
         {{1020, 510, 1023, 511}, {0, 510, 3, 511}, {1020, 0, 1023, 1}, {0, 0, 3, 1}}},
        {"a transfer wrapping only to the left", {transfer(1016, 20, 16, 2)}, {{1016, 20, 1023, 21}, {0, 20, 7, 21}}},
        {"a transfer's origin is masked into VRAM", {transfer(1024 + 5, 512 + 6, 2, 2)}, {{5, 6, 6, 7}}},
        {"a transfer of width or height 0 adds nothing", {transfer(10, 10, 0, 4), transfer(10, 10, 4, 0)}, {}},
    };
    const int ready = s_ready;
    s_ready = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_up_nrects = 0;
        for (const Add& a : c.added) {
            if (a.transfer)
                up_add_transfer(a.a, a.b, a.c, a.d);
            else
                up_add(a.a, a.b, a.c, a.d);
        }
        EXPECT_EQ(queued(), c.expected);
    }
    // Single-pixel writes row by row: each row becomes one entry (a finished row is not merged
    // into the one above: merging happens only against the rectangle being added).
    s_up_nrects = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 16; ++x) up_add(100 + x, 50 + y, 100 + x, 50 + y);
    EXPECT_EQ(queued(), (std::vector<R>{{100, 50, 115, 50}, {100, 51, 115, 51}, {100, 52, 115, 52}}));
    // Before the targets exist the 65th distinct rectangle folds all into their bounding box.
    s_up_nrects = 0;
    for (int i = 0; i < 64; ++i) up_add(i * 4, i, i * 4, i);
    EXPECT_EQ(s_up_nrects, 64);
    up_add(900, 300, 901, 301);
    EXPECT_EQ(queued(), (std::vector<R>{{0, 0, 901, 301}}));
    s_up_nrects = 0;
    s_ready = ready;
}

TEST_F(VkTransfer, The65thRectangleFlushesTheQueuedOnes) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    vk_renderer_sync_cpu();
    const uint32_t uploads = s_perf_cur.upload;
    for (int i = 0; i < 64; ++i) vkb_vram_write(i * 4, i, uint16_t(0x8000 | i));
    EXPECT_EQ(s_up_nrects, 64);
    EXPECT_EQ(s_perf_cur.upload, uploads);
    vkb_vram_write(900, 300, 0x1234);
    EXPECT_EQ(queued(), (std::vector<R>{{900, 300, 900, 300}}));
    EXPECT_EQ(s_perf_cur.upload, uploads + 1);
    EXPECT_EQ(first_difference(gpu_image(), vram), "");

    // With every staging request refused the flush cannot run: the list folds into one box
    // instead of losing a rectangle, and everything arrives once staging is back.
    for (int i = 0; i < 64; ++i) vkb_vram_write(i * 4, 200 + i, 0x7FFF);
    g_vk_staging_refusals = 1000;
    vkb_vram_write(1000, 500, 0x4321);
    EXPECT_EQ(queued(), (std::vector<R>{{0, 200, 1000, 500}}));
    g_vk_staging_refusals = 0;
    EXPECT_EQ(first_difference(gpu_image(), vram), "");
}

TEST_F(VkTransfer, OneRefusedStagingRequestIsRetriedAfterASync) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    vkb_vram_write(3, 3, 0x1234);
    g_vk_staging_refusals = 1;
    flush_cpu_upload();
    EXPECT_EQ(s_up_nrects, 0) << "the flush went through on its second request";
    EXPECT_EQ(g_vk_staging_refusals, 0);
    vkb_vram_write(4, 4, 0x4321);
    g_vk_staging_refusals = 2;
    flush_cpu_upload();
    EXPECT_EQ(queued(), (std::vector<R>{{4, 4, 4, 4}})) << "two refusals: kept for later";
    g_vk_staging_refusals = 0;
    EXPECT_EQ(first_difference(gpu_image(), vram), "");
}

// A full deferred-release list makes the flush synchronise half-way, after its buffer copies were
// recorded and before its copies into the VRAM image: those go into the next work buffer.
TEST_F(VkTransfer, AFlushThatFillsTheDeferredListStillReachesTheVramImage) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(2), 1);
    vk_renderer_sync_cpu();
    const Vram words = pattern(31);
    Vram plain(size_t{48} * 24);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = words[i] & 0x7FFF;  // copied, not blitted
    vkb_vram_transfer_in(300, 200, 48, 24, plain.data());
    // Releases that are already due (null handles release nothing); the flush's two make it full.
    for (int i = 0; i < kPendingMax - 1; ++i) s_pending_buf[i] = VK_NULL_HANDLE, s_pending_mem[i] = VK_NULL_HANDLE;
    s_pending_n = kPendingMax - 1;
    flush_cpu_upload();
    EXPECT_EQ(s_pending_n, 1);
    EXPECT_EQ(first_difference(gpu_image(), vram), "");
    EXPECT_EQ(vram_blocks_uniform(), "");
}

// --- Read-backs ------------------------------------------------------------------------------------

// Changes a CPU VRAM word behind the renderer's back: a read-back puts the GPU's word back.
uint16_t poke(Vram& vram, int x, int y) {
    uint16_t& w = vram[size_t(y) * kW + size_t(x)];
    w ^= 0x0421;
    return w;
}

TEST_F(VkCoherence, OneReadBackPerDrawAndNoneDuringNetplay) {
    VK_TEST_WINDOW();
    overwrite(vram, pattern(5));
    ASSERT_EQ(start(2), 1);
    vk_renderer_sync_cpu();
    const uint16_t gpu_word = vram[0];
    // Nothing drawn since the last read-back: the read takes the CPU VRAM as it is.
    uint16_t poked = poke(vram, 0, 0);
    EXPECT_EQ(vkb_vram_read(0, 0), poked);
    // A GPU copy: the next read reads back once, the one after it does not.
    vkb_copy_rect(100, 100, 300, 300, 8, 8);
    EXPECT_EQ(vkb_vram_read(0, 0), gpu_word);
    poked = poke(vram, 0, 0);
    EXPECT_EQ(vkb_vram_read(0, 0), poked);
    // During netplay a read never brings the GPU's words back, even after drawing.
    poke(vram, 0, 0);  // back to the GPU's word
    g_psx_netplay_session_active = 1;
    vkb_copy_rect(100, 100, 400, 300, 8, 8);
    poked = poke(vram, 0, 0);
    EXPECT_EQ(vkb_vram_read(0, 0), poked);
    g_psx_netplay_session_active = 0;
    EXPECT_EQ(vkb_vram_read(0, 0), poked) << "the draw was taken as read";
}

VKAPI_ATTR VkResult VKAPI_CALL no_command_buffers(VkDevice, const VkCommandBufferAllocateInfo*, VkCommandBuffer*) {
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

// A copy for which no work buffer can be had runs on the CPU and uploads its destination later: a
// read-back due from earlier drawing must not take it away again.
TEST_F(VkCoherence, ACopyWithoutAWorkBufferIsKept) {
    VK_TEST_WINDOW();
    overwrite(vram, pattern(41));
    ASSERT_EQ(start(1), 1);
    vkb_copy_rect(0, 0, 500, 0, 8, 8);  // GPU drawing: a read-back is due
    vk_gpu_sync_internal();             // no work buffer open
    Vram expected = vram;
    auto copy = [&](int sx, int sy, int dx, int dy, int w, int h) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                expected[size_t(dy + y) * kW + size_t(dx + x)] = expected[size_t(sy + y) * kW + size_t(sx + x)];
    };
    copy(100, 100, 300, 300, 16, 16);
    const PFN_vkAllocateCommandBuffers allocate = p_vkAllocateCommandBuffers;
    p_vkAllocateCommandBuffers = no_command_buffers;
    vkb_copy_rect(100, 100, 300, 300, 16, 16);
    p_vkAllocateCommandBuffers = allocate;
    EXPECT_EQ(vkb_vram_read(305, 305), expected[size_t(305) * kW + 305]);
    EXPECT_EQ(first_difference(vram, expected), "") << "CPU VRAM";
    EXPECT_EQ(first_difference(gpu_image(), expected), "") << "VRAM image";
}

// A copy whose destination lies one row below its source: the GPU reads the source as it was, the
// software copy (the CPU half) repeats rows downward. The next read-back brings the GPU's result.
TEST_F(VkCoherence, OverlappingCopyReadsItsSourceAsItWas) {
    VK_TEST_WINDOW();
    overwrite(vram, pattern(9));
    ASSERT_EQ(start(1), 1);
    const Vram before = vram;
    vkb_copy_rect(10, 10, 10, 11, 4, 3);
    auto at = [](const Vram& v, int x, int y) { return v[size_t(y) * kW + size_t(x)]; };
    for (int x = 10; x < 14; ++x) {
        SCOPED_TRACE(x);
        // Software: every destination row is the first source row.
        EXPECT_EQ(at(vram, x, 11), at(before, x, 10));
        EXPECT_EQ(at(vram, x, 13), at(before, x, 10));
    }
    vk_renderer_sync_cpu();
    for (int x = 10; x < 14; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(at(vram, x, 11), at(before, x, 10));
        EXPECT_EQ(at(vram, x, 12), at(before, x, 11));
        EXPECT_EQ(at(vram, x, 13), at(before, x, 12));
    }
}

}  // namespace

namespace {

// Under the 24-bit policy a transfer that carries the displayed picture stays off the GPU until the
// policy ends; other transfers are queued as usual.
TEST_F(VkCoherence, Depth24FrameTransfersAreWithheld) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    set_display(0, 0, true);
    ASSERT_EQ(vkb_depth24_upload_policy(), 1);
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    ASSERT_EQ(di.width, 320);  // band B = 480 words, D = 240 lines
    ASSERT_EQ(di.height, 240);
    struct Case {
        int x, y, w, h;
        bool withheld;
    };
    const Case cases[] = {
        {0, 0, 320, 240, true},      // 76,800 words: at least half the band
        {0, 0, 480, 240, true},      // a picture frame (the withheld box grows to it)
        {0, 0, 24, 240, false},      // neither side above 256
        {0, 0, 300, 100, false},     // 100 lines is outside 232..256, 30,000 < 57,600
        {600, 300, 480, 240, false}, // beside the band
        {0, 0, 1024, 512, false},    // the whole VRAM always goes up
    };
    const Vram words = pattern(21);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.x) + "," +
                     std::to_string(c.y));
        flush_cpu_upload();
        const VkRect before = s_depth24_withheld;
        vkb_vram_transfer_in(c.x, c.y, c.w, c.h, words.data());
        const VkRect& after = s_depth24_withheld;
        const bool grew = after.valid != before.valid || after.x1 != before.x1 || after.y1 != before.y1;
        EXPECT_EQ(grew, c.withheld);
        EXPECT_EQ(s_up_nrects == 0, c.withheld);
    }
    // Leaving the policy uploads what was withheld, so the GPU ends equal to the CPU VRAM.
    vkb_vram_transfer_in(0, 0, 480, 240, words.data());
    set_display(0, 0, false);
    EXPECT_EQ(vkb_depth24_upload_policy(), 0);
    EXPECT_EQ(s_depth24_withheld.valid, 0);
    EXPECT_EQ(first_difference(gpu_image(), vram), "");
}

}  // namespace
