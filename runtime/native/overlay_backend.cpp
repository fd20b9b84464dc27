// overlay_backend.cpp — backend choice, module file names, canonical paths and the hosting entry
// points (see overlay_backend.h).
#include "runtime/native/overlay_backend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "psx_overlay_callbacks.h"
#include "runtime/config/env/env_record.h"
#include "runtime/native/overlay_cache.h"
#include "runtime/platform/module.h"
#include "runtime/platform/path.h"

namespace {

// Written by overlay_backend_resolve, so it holds 0 until the first resolution and then
// OVERLAY_BACKEND_GCC or OVERLAY_BACKEND_TCC.
int s_active_backend = 0;

// Matching is exact and case-sensitive. Null, "auto" and unknown text all become
// OVERLAY_BACKEND_AUTO, so a caller that must tell "auto" from a misspelling has to compare the
// text itself, as overlay_backend_resolve does.
int backend_kind(const char* text) {
    if (!text) return OVERLAY_BACKEND_AUTO;
    if (std::strcmp(text, "gcc") == 0) return OVERLAY_BACKEND_GCC;
    if (std::strcmp(text, "tcc") == 0) return OVERLAY_BACKEND_TCC;
    if (std::strcmp(text, "auto-no-gcc") == 0) return OVERLAY_BACKEND_AUTO_NO_GCC;
    return OVERLAY_BACKEND_AUTO;
}

// An explicit GCC choice stands even when gcc_available is 0; availability matters just for the
// automatic kind. With gcc_available 1, "auto" gives GCC while "auto-no-gcc" still gives TCC.
int tier_of(int kind, int gcc_available) {
    switch (kind) {
    case OVERLAY_BACKEND_GCC: return OVERLAY_BACKEND_GCC;
    case OVERLAY_BACKEND_TCC:
    case OVERLAY_BACKEND_AUTO_NO_GCC: return OVERLAY_BACKEND_TCC;
    default: return gcc_available ? OVERLAY_BACKEND_GCC : OVERLAY_BACKEND_TCC;
    }
}

// Reads at most eight characters and stops at the first that is not a hex digit, a terminator
// included. *value is written on success alone.
bool parse_hex8(const char* p, uint32_t* value) {
    uint32_t v = 0;
    for (int i = 0; i < 8; ++i) {
        const char c = p[i];
        uint32_t d;
        if (c >= '0' && c <= '9') d = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f') d = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = uint32_t(c - 'A' + 10);
        else return false;
        // Eight digits of four bits fill the 32-bit value exactly. "0000001A" reaches 1 after the
        // seventh digit and (1 << 4) | 10 = 26 after the eighth.
        v = (v << 4) | d;
    }
    *value = v;
    return true;
}

// Copies the whole text or nothing: a 10-character path needs a size of at least 11, and on 0 the
// buffer is untouched.
int copy_out(const std::string& text, char* out, size_t size) {
    if (!out || size < 2 || text.size() + 1 > size) return 0;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 1;
}

}  // namespace

extern "C" {

int overlay_backend_resolve(const char* configured, int gcc_available) {
    int kind = backend_kind(configured);
    // The environment is applied after the configured text and so wins over it: configured "gcc"
    // with "tcc" in the environment resolves to TCC, and "auto" there cancels a configured "gcc".
    if (const char* env = vessik_env_record().native.overlay_backend.value_or(nullptr)) {
        // A text that names no kind leaves the configured choice standing.
        if (std::strcmp(env, "gcc") == 0 || std::strcmp(env, "tcc") == 0 || std::strcmp(env, "auto-no-gcc") == 0 ||
            std::strcmp(env, "auto") == 0)
            kind = backend_kind(env);
    }
    s_active_backend = tier_of(kind, gcc_available);
    return s_active_backend;
}

const char* overlay_backend_name(int kind) {
    switch (kind) {
    case OVERLAY_BACKEND_GCC: return "gcc";
    case OVERLAY_BACKEND_TCC: return "tcc";
    case OVERLAY_BACKEND_AUTO_NO_GCC: return "auto-no-gcc";
    default: return "auto";
    }
}

int overlay_backend_active(void) { return s_active_backend; }

int psx_overlay_cache_name_parse(const char* name, uint32_t* region, uint32_t* name_crc) {
    if (!name) return 0;
    const char* suffix = platform_module_suffix();
    const size_t suffix_len = std::strlen(suffix);
    const size_t len = std::strlen(name);
    // 17 is two 8-digit groups and one underscore; 26 adds another underscore and group. Fixing
    // the length first keeps the indexed reads below inside the string.
    const bool is_short = len == 17 + suffix_len;
    const bool is_long = len == 26 + suffix_len;
    if (!is_short && !is_long) return 0;
    if (name[8] != '_' || std::strcmp(name + len - suffix_len, suffix) != 0) return 0;
    uint32_t first, second, third;
    if (!parse_hex8(name, &first) || !parse_hex8(name + 9, &second)) return 0;
    if (is_long && (name[17] != '_' || !parse_hex8(name + 18, &third))) return 0;
    // Outputs are written after the last check, so a refused name leaves both untouched.
    if (region) *region = first;
    if (name_crc) *name_crc = second;
    return 1;
}

int overlay_path_canonicalize(const char* path, char* out, size_t size) {
    std::string canonical;
    if (!path || !*path || !platform_path_canonical(path, &canonical)) return 0;
    return copy_out(canonical, out, size);
}

int overlay_path_canonicalize_handle(int fd, char* out, size_t size) {
    std::string canonical;
    // The output buffer is checked before the descriptor is resolved, so an unusable buffer costs
    // no lookup.
    if (fd < 0 || !out || size < 2 || !platform_path_canonical_of_fd(fd, &canonical)) return 0;
    return copy_out(canonical, out, size);
}

int psx_overlay_posix_scan_cache_dir(const char* folder, int priority) {
    return folder ? scan_one_cache_dir(folder, priority) : 0;
}

int psx_overlay_posix_find_other_cache_tag(const char* tier, char* out, size_t size) {
    return tier ? overlay_cache_find_other_tag(tier, out, size) : 0;
}

PlatformModule* psx_overlay_posix_library_open(const char* path) {
    return path ? platform_module_open(path, nullptr) : nullptr;
}

void* psx_overlay_posix_library_symbol(PlatformModule* module, const char* name) {
    return platform_module_symbol(module, name);
}

void* psx_overlay_posix_library_entry(PlatformModule* module, uint32_t entry) {
    // "func_" and eight digits take 13 characters and a terminator, which fits 16. The entry is
    // formatted as passed, segment bits included: 0x80010000 looks up "func_80010000".
    char name[16];
    std::snprintf(name, sizeof name, PSX_OVERLAY_EXPORT_FUNC_FORMAT, entry);
    return platform_module_symbol(module, name);
}

void psx_overlay_posix_library_close(PlatformModule* module) { platform_module_close(module); }

}  // extern "C"
