// gpu_vk_pipeline_file.h — the Vulkan renderer's pipeline-cache file: where it lives, its name, the
// checks its bytes pass before a driver sees them, and its atomic write.
//
// The file holds exactly what the driver's vkGetPipelineCacheData returned (at most 16 MiB): the
// standard 32-byte header (header size, header version, vendor id, device id, 16-byte cache UUID,
// little-endian) and the driver's own data. It lives at <base>/vulkan-pipelines/<name>, the name
// built from the vendor id, device id and cache UUID of the GPU, so another GPU or driver build
// never reads it. Called by the Vulkan renderer when its context is created and when it shuts down.
// Every failure is silent: an unusable file reads as nothing, a failed write leaves the old file.
#pragma once

#include <cstdint>
#include <filesystem>

inline constexpr uint64_t kVkPipelineFileMax = 16u * 1024u * 1024u;  // bytes read or written at most
inline constexpr uint32_t kVkPipelineHeaderSize = 32;

// "%08x-%08x-" of vendor and device, then the 16 UUID bytes as "%02x": 50 characters and a NUL.
void vk_pipeline_file_name(uint32_t vendor_id, uint32_t device_id, const uint8_t uuid[16], char out[64]);
// <base>/vulkan-pipelines/<name>; the base directory is UTF-8.
std::filesystem::path vk_pipeline_cache_path(const char* base_dir, const char* name);
// The file's size after reading it whole into buffer, or 0 when it is missing, empty, larger than
// capacity or unreadable.
uint64_t vk_pipeline_file_read(const char* base_dir, const char* name, void* buffer, uint64_t capacity);
// Creates the folders and stores the bytes through the atomic file writer; failures are silent.
void vk_pipeline_file_write(const char* base_dir, const char* name, const void* data, uint64_t size);
// 1 when the bytes may be handed to the driver: at least a whole header, header size 32, header
// version 1, and the vendor id, device id and UUID of this device.
int vk_pipeline_file_usable(const void* data, uint64_t size, uint32_t vendor_id, uint32_t device_id,
                            const uint8_t uuid[16]);
