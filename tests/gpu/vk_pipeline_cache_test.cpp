// The Vulkan pipeline-cache file: its switches, its name and header checks, the first run that
// creates it and the second that loads it, and the files that must be ignored.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>

#include "runtime/gpu/vk/gpu_vk_pipeline_file.h"
#include "tests/gpu/vk_fixture.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"

using namespace gpu_vk;

// Inside the fixtures' namespace, so that the group's name means the fixture and not Vulkan's
// handle type of the same name.
namespace vk_test {
namespace {

// Sets or clears the three switches for the life of the object.
struct CacheEnv {
    CacheEnv(const char* cache, const std::string& dir, const char* trace = "1") {
        set("PSX_VK_PIPELINE_CACHE", cache);
        set("PSX_VK_PIPELINE_CACHE_DIR", dir.empty() ? nullptr : dir.c_str());
        set("PSX_VK_PIPELINE_TRACE", trace);
    }
    ~CacheEnv() {
        set_switch("PSX_VK_PIPELINE_CACHE", nullptr);
        set_switch("PSX_VK_PIPELINE_CACHE_DIR", nullptr);
        set_switch("PSX_VK_PIPELINE_TRACE", nullptr);
    }
    static void set(const char* name, const char* value) {
        if (value)
            set_switch(name, value);
        else
            set_switch(name, nullptr);
    }
};

std::vector<uint8_t> header(uint32_t vendor, uint32_t device, const uint8_t* uuid, size_t size) {
    std::vector<uint8_t> b(size, 0x5A);
    const uint32_t words[4] = {32, 1, vendor, device};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            if (size_t(i * 4 + k) < size) b[size_t(i * 4 + k)] = uint8_t(words[i] >> (8 * k));
    for (size_t i = 0; i < 16 && 16 + i < size; ++i) b[16 + i] = uuid[i];
    return b;
}

// The byte count of the last "vk_pipeline_cache initialized=..." line, or -1.
long long cache_bytes(const std::string& err, int* initialized = nullptr) {
    static const std::regex line("vk_pipeline_cache initialized=(\\d) bytes=(\\d+)");
    std::smatch m;
    long long bytes = -1;
    for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator(); ++it) {
        m = *it;
        bytes = std::stoll(m[2]);
        if (initialized) *initialized = std::stoi(m[1]);
    }
    return bytes;
}

TEST_F(VkPipelineCache, OnlyExactlyOneSwitchesItOn) {
    for (const char* value : {"true", "yes", "11", "0", "", " 1"}) {
        SCOPED_TRACE(std::string("\"") + value + "\"");
        CacheEnv env(value, "/nonexistent", value);
        testing::internal::CaptureStderr();
        create_driver_pipeline_cache();  // an off switch returns before the device is asked anything
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(s_driver_pipeline_cache, VK_NULL_HANDLE);
        EXPECT_EQ(s_pipeline_cache_directory, nullptr);
        EXPECT_EQ(s_trace_pipeline_creation, 0);
        EXPECT_EQ(err, "");
    }
}

TEST_F(VkPipelineCache, FileNameAndHeaderChecks) {
    uint8_t uuid[16];
    for (int i = 0; i < 16; ++i) uuid[i] = uint8_t(0x01 + 0x22 * i);
    char name[64];
    vk_pipeline_file_name(0x10de, 0x2684, uuid, name);
    EXPECT_STREQ(name, "000010de-00002684-0123456789abcdef1133557799bbddff");
    EXPECT_EQ(std::strlen(name), 50u);

    std::vector<uint8_t> other_uuid = header(0x10de, 0x2684, uuid, 32);
    other_uuid[31] ^= 1;
    std::vector<uint8_t> bad_size = header(0x10de, 0x2684, uuid, 64);
    bad_size[0] = 33;
    std::vector<uint8_t> bad_version = header(0x10de, 0x2684, uuid, 64);
    bad_version[4] = 2;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int usable;
    };
    const std::vector<Case> cases = {
        {"a whole header of this device", header(0x10de, 0x2684, uuid, 32), 1},
        {"header and driver data", header(0x10de, 0x2684, uuid, 4096), 1},
        {"31 bytes", header(0x10de, 0x2684, uuid, 31), 0},
        {"header size 33", bad_size, 0},
        {"header version 2", bad_version, 0},
        {"another vendor", header(0x1002, 0x2684, uuid, 64), 0},
        {"another device id, same UUID", header(0x10de, 0x2685, uuid, 64), 0},
        {"another UUID", other_uuid, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vk_pipeline_file_usable(c.bytes.data(), c.bytes.size(), 0x10de, 0x2684, uuid), c.usable) << c.name;

    // Reading: the whole file up to the capacity; a larger, empty or missing file reads as nothing.
    TempDir dir("vk-cache-read");
    const std::string base = dir.path().string();
    std::vector<uint8_t> buffer(kVkPipelineFileMax);
    struct Size {
        size_t bytes;
        uint64_t read;
    };
    for (const Size& s : {Size{31, 31}, Size{kVkPipelineFileMax, kVkPipelineFileMax}, Size{kVkPipelineFileMax + 1, 0},
                          Size{0, 0}}) {
        dir.write_bytes(std::filesystem::path("vulkan-pipelines") / "f", std::vector<uint8_t>(s.bytes, 7));
        EXPECT_EQ(vk_pipeline_file_read(base.c_str(), "f", buffer.data(), buffer.size()), s.read) << s.bytes;
    }
    EXPECT_EQ(vk_pipeline_file_read(base.c_str(), "missing", buffer.data(), buffer.size()), 0u);
}

TEST_F(VkPipelineCache, FirstRunCreatesTheFileTheSecondLoadsItBadFilesAreIgnored) {
    VK_TEST_WINDOW();
    TempDir dir("vk-cache");
    CacheEnv env("1", dir.path().string());

    // First run: no file yet; pipelines are traced; shutdown writes the file.
    testing::internal::CaptureStderr();
    const int started = start(1);
    vkb_copy_rect(0, 0, 8, 8, 4, 4);  // a blit: its graphics pipeline is made on first use
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(started, 1);
    int initialized = -1;
    EXPECT_EQ(cache_bytes(err, &initialized), 0) << err;
    EXPECT_EQ(initialized, 1);
    EXPECT_TRUE(std::regex_search(err, std::regex("vk_pipeline_create kind=pack present=0 us=\\d+\n"))) << err;
    EXPECT_TRUE(std::regex_search(err, std::regex("vk_pipeline_create kind=draw present=0 us=\\d+\n"))) << err;
    const std::string name = s_pipeline_cache_filename;
    EXPECT_TRUE(std::regex_match(name, std::regex("[0-9a-f]{8}-[0-9a-f]{8}-[0-9a-f]{32}"))) << name;
    vk_renderer_shutdown();
    const std::filesystem::path file = dir / "vulkan-pipelines" / name;
    ASSERT_TRUE(std::filesystem::exists(file));
    const uint64_t saved = std::filesystem::file_size(file);
    EXPECT_GE(saved, 32u);

    // Second run: the file seeds the cache.
    testing::internal::CaptureStderr();
    ASSERT_EQ(start(1), 1);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cache_bytes(err), (long long)saved) << err;

    // Other files, each tried by making the cache again on this device.
    VkPhysicalDeviceProperties props{};
    p_vkGetPhysicalDeviceProperties(s_phys, &props);
    const uint8_t* uuid = props.pipelineCacheUUID;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        long long used;
    };
    const std::vector<Case> cases = {
        {"31 bytes", header(props.vendorID, props.deviceID, uuid, 31), 0},
        {"another device id", header(props.vendorID, props.deviceID + 1, uuid, 4096), 0},
        {"exactly 16 MiB", header(props.vendorID, props.deviceID, uuid, kVkPipelineFileMax),
         (long long)kVkPipelineFileMax},
        {"16 MiB and one byte", header(props.vendorID, props.deviceID, uuid, kVkPipelineFileMax + 1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write_bytes(std::filesystem::path("vulkan-pipelines") / name, c.bytes);
        p_vkDestroyPipelineCache(s_dev, s_driver_pipeline_cache, nullptr);
        s_driver_pipeline_cache = VK_NULL_HANDLE;
        SDL_free(s_pipeline_cache_directory);
        s_pipeline_cache_directory = nullptr;
        testing::internal::CaptureStderr();
        create_driver_pipeline_cache();
        err = testing::internal::GetCapturedStderr();
        EXPECT_NE(s_driver_pipeline_cache, VK_NULL_HANDLE);
        EXPECT_EQ(cache_bytes(err), c.used) << err;
    }

    // A context that never became whole writes nothing at shutdown.
    std::filesystem::remove(file);
    s_ctx_ok = 0;
    save_and_destroy_driver_pipeline_cache();
    s_ctx_ok = 1;
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace vk_test
