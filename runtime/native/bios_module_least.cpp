// bios_module_least.cpp — LEAST FORM of the BIOS module builder (see bios_module.h).
#include "runtime/native/bios_module.h"

#include <cstdio>
#include <string>

namespace {

// Answers the BIOS module questions from a fixed table and a few stored values, without building
// or loading anything. psx_bios_module_least_configure sets the answers, and the supported, cached
// and acquire calls hand them back without looking at the image. Until it is called, an
// acquisition yields null with the default reason.
struct KnownImage {
    uint32_t crc32;
    const char* label;
};
// The CRC-32 of the whole retail image of each model.
constexpr KnownImage kKnown[] = {
    {0x37157331u, "SCPH-1001"}, {0xFF3EEB8Cu, "SCPH-5500"}, {0x8D8CB7E4u, "SCPH-5501"}, {0xD786F0B9u, "SCPH-5552"}};

bool s_supported = false;
bool s_cached = false;
const PsxBiosBackend* s_acquired = nullptr;
std::string s_reason = "BIOS modules cannot be built by this build";
PsxBiosModuleProgressFn s_progress = nullptr;
void* s_progress_user = nullptr;

}  // namespace

extern "C" {

bool psx_bios_module_supported(const char* exe_dir) { return s_supported && exe_dir && *exe_dir; }

const char* psx_bios_module_known_id(uint32_t crc32, uint32_t size) {
    if (size != 524288u) return nullptr;
    for (const KnownImage& k : kKnown)
        if (k.crc32 == crc32) return k.label;
    return nullptr;
}

bool psx_bios_module_is_cached(const char*, const char*) { return s_cached; }

const PsxBiosBackend* psx_bios_module_acquire(const char*, const char*, int, char* reason, size_t reason_size) {
    // The reason is written only when there is no backend to return; on success the caller's
    // buffer keeps its content.
    if (!s_acquired && reason && reason_size) std::snprintf(reason, reason_size, "%s", s_reason.c_str());
    return s_acquired;
}

void psx_bios_module_set_progress(PsxBiosModuleProgressFn fn, void* user) {
    s_progress = fn;
    s_progress_user = user;
}

void psx_bios_module_least_configure(bool supported, bool cached, const PsxBiosBackend* acquired, const char* reason) {
    s_supported = supported;
    s_cached = cached;
    s_acquired = acquired;
    // A null reason becomes an empty text, since std::string cannot be built from null.
    s_reason = reason ? reason : "";
}

}  // extern "C"
