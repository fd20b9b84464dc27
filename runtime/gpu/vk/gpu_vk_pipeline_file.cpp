// gpu_vk_pipeline_file.cpp — the pipeline-cache file: naming, reading, header checks, atomic write.
#include "runtime/gpu/vk/gpu_vk_pipeline_file.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include "runtime/config/atomic_file.h"
#include "runtime/platform/path.h"
#include "vessik_byte_order.h"

// Builds the name and path of a GPU's pipeline cache file, moves its bytes to and from disk and
// checks their header, keeping no state between calls. Reader and writer both go through
// vk_pipeline_cache_path, so they agree on the place. Reading does not look at the header:
// vk_pipeline_file_usable is a separate step on the bytes read.
void vk_pipeline_file_name(uint32_t vendor_id, uint32_t device_id, const uint8_t uuid[16], char out[64]) {
    int n = std::snprintf(out, 64, "%08x-%08x-", vendor_id, device_id);
    // The prefix is 18 characters, so byte i lands at 18 + 2*i and the last ends at 50; the n < 62
    // bound keeps room for two digits and the NUL.
    for (int i = 0; i < 16 && n > 0 && n < 62; ++i) n += std::snprintf(out + n, size_t(64 - n), "%02x", uuid[i]);
}

std::filesystem::path vk_pipeline_cache_path(const char* base_dir, const char* name) {
    return platform_path_from_utf8(base_dir ? base_dir : "") / "vulkan-pipelines" / platform_path_from_utf8(name ? name : "");
}

uint64_t vk_pipeline_file_read(const char* base_dir, const char* name, void* buffer, uint64_t capacity) {
    if (!base_dir || !name || !buffer) return 0;
    try {
        std::ifstream in(vk_pipeline_cache_path(base_dir, name), std::ios::binary | std::ios::ate);
        if (!in) return 0;
        // Opened with ate, the stream already stands at the end, so tellg gives the size; it gives
        // -1 on failure, which the next test rejects before the unsigned cast.
        const std::streamoff size = in.tellg();
        if (size <= 0 || uint64_t(size) > capacity) return 0;
        in.seekg(0);
        if (!in.read(static_cast<char*>(buffer), size)) return 0;
        return uint64_t(size);
    } catch (...) {
        return 0;
    }
}

void vk_pipeline_file_write(const char* base_dir, const char* name, const void* data, uint64_t size) {
    if (!base_dir || !name || !data || size == 0) return;
    try {
        const std::filesystem::path path = vk_pipeline_cache_path(base_dir, name);
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        // Folders that already exist set no error here.
        if (ec || !path.has_filename()) return;
        (void)holvan_atomic_file_store(platform_path_to_utf8(path).c_str(), data, size);
    } catch (...) {
    }
}

int vk_pipeline_file_usable(const void* data, uint64_t size, uint32_t vendor_id, uint32_t device_id,
                            const uint8_t uuid[16]) {
    // The size test comes first because the UUID compare reads up to byte 16 + 16 = 32.
    if (!data || size < kVkPipelineHeaderSize) return 0;
    const auto* p = static_cast<const uint8_t*>(data);
    return vessik_le32(p) == kVkPipelineHeaderSize && vessik_le32(p + 4) == 1 && vessik_le32(p + 8) == vendor_id &&
           vessik_le32(p + 12) == device_id && std::memcmp(p + 16, uuid, 16) == 0;
}
