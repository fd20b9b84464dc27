// The Vulkan renderer's context: the ready lines on lavapipe, a machine without a usable driver, the
// choice of device and queue family over injected device lists, shutdown and a second start.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "tests/gpu/vk_fixture.h"
#include "tests/support/test_files.h"

using namespace vk_test;
using namespace gpu_vk;

namespace {

// Success is read three ways here: the return value, the printed lines and the globals the start
// leaves behind.
TEST_F(VkContext, ReadyOnLavapipePrintsDeviceAndReadyLines) {
    VK_TEST_WINDOW();
    testing::internal::CaptureStdout();
    const int ok = start(1);
    // stdio may still hold printed text in its buffer; the flush moves it to the captured
    // descriptor before the text is read back.
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    // An assertion, not an expectation: the checks below describe a finished context, so after a
    // failed start they would only add noise to the printed output.
    ASSERT_EQ(ok, 1) << out;
    // Matched as a substring, so whatever follows llvmpipe in the reported device name does not
    // matter.
    EXPECT_NE(out.find("vessik: vulkan: device = llvmpipe"), std::string::npos) << out;
    EXPECT_TRUE(has_line(out, "vessik: vulkan: instance/device/swapchain/VRAM + raw mirror/pipelines ready")) << out;
    EXPECT_EQ(s_ctx_ok, 1);
    EXPECT_EQ(s_ready, 1);
    EXPECT_GE(s_sc_count, 1u);
}

// Without any driver the loader has no device to give: init reports why and answers 0, on which the
// start-up code takes the software renderer (the backend table itself exists either way).
TEST_F(VkContext, NoDriverFailsWithItsText) {
    // VK_ICD_FILENAMES makes the loader take its drivers from the listed manifests instead of
    // searching the system. An empty file is not valid JSON, so that list yields no driver, even
    // on a machine that has one installed.
    TempDir dir("vk-no-icd");
    const std::string manifest = dir.write("empty_icd.json", "").string();
    // Set before the window is opened, because opening a Vulkan window can already load the Vulkan
    // loader. The last argument replaces a value that is already in the environment.
    ASSERT_EQ(setenv("VK_ICD_FILENAMES", manifest.c_str(), 1), 0);
    // SDL refuses a Vulkan window when its loader finds no driver; a plain window still lets the
    // renderer try (and fail) on its own.
    if (!win.open() && !win.open(0)) GTEST_SKIP() << "no display for a window (" << win.error << ")";
    testing::internal::CaptureStdout();
    const int ok = start(1);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    unsetenv("VK_ICD_FILENAMES");
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(s_ctx_ok, 0);
    // SDL's loader itself refuses to load without a driver.
    EXPECT_TRUE(has_line(out, "vessik: vulkan: SDL_Vulkan_LoadLibrary failed (no Vulkan ICD?)")) << out;
    EXPECT_EQ(out.find("pipelines ready"), std::string::npos) << out;
    // Shutdown must also cope with a start that failed, and leave no instance handle behind.
    vk_renderer_shutdown();
    EXPECT_EQ(s_instance, VK_NULL_HANDLE);
}

TEST_F(VkContext, ShutdownTwiceThenInitAgainBuildsAWholeNewContext) {
    VK_TEST_WINDOW();
    vk_renderer_shutdown();  // nothing exists yet: nothing happens
    ASSERT_EQ(start(2), 1);
    // The first context gets contents and a scale (2) that differ from those of the second start,
    // so anything carried over shows up in the final comparisons.
    const Vram first = pattern(3);
    overwrite(vram, first);
    vk_renderer_restage_vram_after_savestate();
    vk_renderer_shutdown();
    EXPECT_EQ(s_dev, VK_NULL_HANDLE);
    EXPECT_EQ(s_ctx_ok, 0);
    EXPECT_EQ(s_vram_img, VK_NULL_HANDLE);
    EXPECT_EQ(s_swapchain, VK_NULL_HANDLE);
    EXPECT_EQ(s_pipe_pack, VK_NULL_HANDLE);
    // The caches are walked in full, since a single stale handle in them would belong to a
    // destroyed device.
    for (VkPipeline p : s_pipe_cache) EXPECT_EQ(p, VK_NULL_HANDLE);
    for (const VkStagingEntry& e : s_staging_cache) EXPECT_EQ(e.buffer, VK_NULL_HANDLE);
    // The loaded entry points are reset along with the objects; this one stands for them.
    EXPECT_EQ(p_vkQueueSubmit, nullptr);
    vk_renderer_shutdown();  // a second call finds nothing to release

    // The new context starts from the CPU VRAM as it stands, at the scale asked now.
    const Vram second = pattern(4);
    // Written while no context exists, so the new image can only match it if the start itself
    // uploads the CPU VRAM.
    overwrite(vram, second);
    ASSERT_EQ(start(1), 1);
    EXPECT_EQ(vkb_scale(), 1);
    EXPECT_EQ(first_difference(gpu_image(), second), "");
}

// --- Device choice over injected device lists ------------------------------------------------------

struct FakeFamily {
    VkQueueFlags flags;
    bool present;
};
struct FakeDevice {
    VkPhysicalDeviceType type;
    std::vector<FakeFamily> families;
};

// The device list that the fake entry points below answer from; each case replaces it before the
// choice runs.
std::vector<FakeDevice> g_fake;
std::set<size_t> g_props_asked;                      // devices whose properties were read
std::map<size_t, std::set<uint32_t>> g_present_asked;  // families asked about presenting, per device

// Handles are the list index plus one, so that device 0 does not become VK_NULL_HANDLE: index 0 is
// handle 1, index 8 is handle 9.
size_t fake_index(VkPhysicalDevice d) { return size_t(reinterpret_cast<uintptr_t>(d)) - 1; }

// Follows Vulkan's two-call pattern: a null array asks for the count, otherwise at most *count
// handles are written.
VKAPI_ATTR VkResult VKAPI_CALL fake_enumerate(VkInstance, uint32_t* count, VkPhysicalDevice* out) {
    if (!out) {
        *count = uint32_t(g_fake.size());
        return VK_SUCCESS;
    }
    // With nine devices and room for eight, eight handles are written and the result is
    // VK_INCOMPLETE, which a caller has to accept as usable.
    const uint32_t n = std::min<uint32_t>(*count, uint32_t(g_fake.size()));
    for (uint32_t i = 0; i < n; ++i) out[i] = reinterpret_cast<VkPhysicalDevice>(uintptr_t(i) + 1);
    *count = n;
    return n < g_fake.size() ? VK_INCOMPLETE : VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL fake_properties(VkPhysicalDevice d, VkPhysicalDeviceProperties* p) {
    g_props_asked.insert(fake_index(d));
    *p = VkPhysicalDeviceProperties{};
    p->deviceType = g_fake.at(fake_index(d)).type;
    // The printed number is 1-based like ChoiceCase::chosen, so index 1 reads "fake 2".
    std::snprintf(p->deviceName, sizeof p->deviceName, "fake %zu", fake_index(d) + 1);
}
VKAPI_ATTR void VKAPI_CALL fake_families(VkPhysicalDevice d, uint32_t* count, VkQueueFamilyProperties* out) {
    const auto& fams = g_fake.at(fake_index(d)).families;
    if (!out) {
        *count = uint32_t(fams.size());
        return;
    }
    // This query returns void, so a shortened list shows only in the count: 17 families with room
    // for 16 report 16.
    const uint32_t n = std::min<uint32_t>(*count, uint32_t(fams.size()));
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = VkQueueFamilyProperties{};
        out[i].queueFlags = fams[i].flags;
        out[i].queueCount = 1;
    }
    *count = n;
}
VKAPI_ATTR VkResult VKAPI_CALL fake_support(VkPhysicalDevice d, uint32_t family, VkSurfaceKHR, VkBool32* ok) {
    // Recorded before the lookup, so the test can check afterwards which families were considered.
    g_present_asked[fake_index(d)].insert(family);
    *ok = g_fake.at(fake_index(d)).families.at(family).present ? VK_TRUE : VK_FALSE;
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL fake_memory(VkPhysicalDevice, VkPhysicalDeviceMemoryProperties* m) {
    *m = VkPhysicalDeviceMemoryProperties{};
}

constexpr VkPhysicalDeviceType kDiscrete = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
constexpr VkPhysicalDeviceType kIntegrated = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
constexpr VkPhysicalDeviceType kCpu = VK_PHYSICAL_DEVICE_TYPE_CPU;
// These three families separate the two conditions: one meets both, one only draws, one only
// presents. A device qualifies only through a single family that does both.
constexpr FakeFamily kGfxPresent{VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT, true};
constexpr FakeFamily kGfxOnly{VK_QUEUE_GRAPHICS_BIT, false};
constexpr FakeFamily kComputePresent{VK_QUEUE_COMPUTE_BIT, true};

struct ChoiceCase {
    const char* name;
    std::vector<FakeDevice> devices;
    int chosen;  // 1-based device, 0 when the choice fails
    // Compared only when a device is chosen.
    uint32_t family;
    const char* line;
};

TEST_F(VkContext, DeviceAndFamilyOverInjectedLists) {
    // Eight integrated devices precede a discrete one. Discrete outranks integrated, so device 1
    // can win only if the ninth is left out.
    std::vector<FakeDevice> nine(8, FakeDevice{kIntegrated, {kGfxPresent}});
    nine.push_back(FakeDevice{kDiscrete, {kGfxPresent}});
    // Sixteen families that present but lack graphics, then a suitable one at index 16;
    // considering it would turn the expected failure into a success.
    std::vector<FakeFamily> seventeen(16, FakeFamily{VK_QUEUE_TRANSFER_BIT, true});
    seventeen.push_back(kGfxPresent);
    const std::vector<ChoiceCase> cases = {
        {"discrete enumerated second wins", {{kIntegrated, {kGfxPresent}}, {kDiscrete, {kGfxPresent}}}, 2, 0,
         "vessik: vulkan: device = fake 2"},
        {"of two discrete the first wins", {{kDiscrete, {kGfxPresent}}, {kDiscrete, {kGfxPresent}}}, 1, 0,
         "vessik: vulkan: device = fake 1"},
        {"a CPU device (lavapipe) scores like an integrated one", {{kCpu, {kGfxPresent}}, {kIntegrated, {kGfxPresent}}},
         1, 0, "vessik: vulkan: device = fake 1"},
        {"second graphics family used when the first cannot present", {{kDiscrete, {kGfxOnly, kGfxPresent}}}, 1, 1,
         "vessik: vulkan: device = fake 1"},
        {"presenting without graphics does not count", {{kDiscrete, {kGfxOnly, kComputePresent}}, {kCpu, {kGfxPresent}}},
         2, 0, "vessik: vulkan: device = fake 2"},
        {"no graphics family that presents", {{kDiscrete, {kGfxOnly, kComputePresent}}}, 0, 0,
         "vessik: vulkan: no graphics+present queue family"},
        {"a ninth device is never seen", nine, 1, 0, "vessik: vulkan: device = fake 1"},
        {"a seventeenth family is never seen", {{kDiscrete, seventeen}}, 0, 0,
         "vessik: vulkan: no graphics+present queue family"},
        {"no devices", {}, 0, 0, "vessik: vulkan: no Vulkan physical devices"},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_fake = c.devices;
        // Emptied for each case, or queries from an earlier device list would count against this
        // one.
        g_props_asked.clear();
        g_present_asked.clear();
        // The choice calls Vulkan through these pointers. The fakes ignore the instance and
        // surface they are given, so neither has to be real.
        p_vkEnumeratePhysicalDevices = fake_enumerate;
        p_vkGetPhysicalDeviceProperties = fake_properties;
        p_vkGetPhysicalDeviceQueueFamilyProperties = fake_families;
        p_vkGetPhysicalDeviceSurfaceSupportKHR = fake_support;
        p_vkGetPhysicalDeviceMemoryProperties = fake_memory;
        s_phys = VK_NULL_HANDLE;
        // No case has a family 99, so a choice that succeeds without storing its family fails the
        // comparison.
        s_qfam = 99;
        testing::internal::CaptureStdout();
        const int ok = choose_physical_device();
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, c.chosen ? 1 : 0);
        EXPECT_TRUE(has_line(out, c.line)) << out;
        if (c.chosen) {
            EXPECT_EQ(fake_index(s_phys) + 1, size_t(c.chosen));
            EXPECT_EQ(s_qfam, c.family);
        }
        // Indices are 0-based: 8 is the ninth device, and 16 below is the seventeenth family.
        EXPECT_EQ(g_props_asked.count(8), 0u) << "the ninth device was looked at";
        for (const auto& [device, families] : g_present_asked) EXPECT_EQ(families.count(16), 0u) << device;
    }
    // The pointers and the chosen device are globals that outlive this test, so no fake function
    // or fake handle may stay in them.
    p_vkEnumeratePhysicalDevices = nullptr;
    p_vkGetPhysicalDeviceProperties = nullptr;
    p_vkGetPhysicalDeviceQueueFamilyProperties = nullptr;
    p_vkGetPhysicalDeviceSurfaceSupportKHR = nullptr;
    p_vkGetPhysicalDeviceMemoryProperties = nullptr;
    s_phys = VK_NULL_HANDLE;
    s_qfam = 0;
}

}  // namespace
