// mod_guest_api_least.cpp — LEAST FORM (see mod_guest_api_least.h).
#include "runtime/mods/mod_guest_api_least.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/gpu/textures/hd_textures.h"
#include "runtime/mods/mod_runtime_record.h"
#include "runtime/platform/path.h"

extern "C" {

int psx_mod_current_resource_path(const char* name, char* dst, uint32_t capacity) {
    if (dst != nullptr && capacity > 0) dst[0] = 0;
    const VessikV4::RuntimeMods& rt = VessikV4::mod_runtime_state();
    const VessikV4::ModResolution::Plugin* p = rt.current_plugin;
    if (name == nullptr || dst == nullptr || capacity == 0 || p == nullptr) return 0;
    for (const auto& r : rt.plan.resources) {
        // All three must match, so features may reuse a resource id without clashing. The first
        // match decides: if its path is empty or too long, the search does not go on.
        if (r.package != p->package || r.feature != p->feature || r.id != name) continue;
        const std::string path = platform_path_to_utf8(r.path);
        // The extra byte is for the NUL: a path of 9 bytes needs a capacity of 10.
        if (path.empty() || path.size() + 1 > capacity) return 0;
        std::memcpy(dst, path.c_str(), path.size() + 1);
        return 1;
    }
    return 0;
}

int psx_mod_set_hd_texture_pack(const char* resource_name, int replacements, int dumping) {
    char path[4096];
    // The lookup depends on the running plugin, so this call fails outside a plugin callback. The
    // buffer admits paths of up to 4095 bytes.
    if (resource_name == nullptr || *resource_name == 0 || !psx_mod_current_resource_path(resource_name, path, sizeof path)) {
        std::fprintf(stderr, "vessik: HD textures require a selected pack folder\n");
        return 0;
    }
    // Zeroed so that the message below prints as an empty string if no error text is written.
    char error[512] = {0};
    if (!gpu_hd_textures_configure(path, replacements, dumping, error, sizeof error)) {
        std::fprintf(stderr, "vessik: HD textures: %s\n", error);
        return 0;
    }
    std::printf("vessik: HD textures: %s (replacements %s, dumping %s)\n", path, replacements ? "on" : "off",
                dumping ? "on" : "off");
    return 1;
}

}  // extern "C"
