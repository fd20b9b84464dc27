// mod_guest_services.cpp — the guest interface's services (see mod_guest_api.h): the SPU's sample
// banks and private voices, the current plugin's resources, the HD texture pack, features and the
// display.
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/config/host_paths.h"
#include "runtime/core/debug_services.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/textures/hd_textures.h"
#include "runtime/mods/mod_guest_api.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_record.h"

namespace {

using VessikV4::ModResolution;
using VessikV4::mod_runtime_state;

// Wraps the SPU, HD texture, mod plan and display services in C functions that plugins call. Calls
// that change sound state first ask gated(), and while a host-output scope is open they do
// nothing; those with a result then return 0. Sound queries skip that test because they change
// nothing. Resource lookups start from the plugin whose callback is running, so they find nothing
// outside a callback or without an accepted plan, and the texture pack call resolves its folder
// through the same lookup.
bool gated() { return psx_mod_host_output_scope() != 0; }

// The pointer serves purely as an identity and is not dereferenced here. A plugin has to pass the
// same pointer when it claims, plays and releases, since a different one gives a different key.
uint64_t owner_key(const void* owner) { return uint64_t(reinterpret_cast<uintptr_t>(owner)); }

bool plan_active() {
    const VessikV4::RuntimeMods& rt = mod_runtime_state();
    return rt.initialized && rt.plan.ok;
}

// The resources of the plugin whose callback runs, called `name`, in plan order; `accept` picks
// among them. Null outside a callback, without an active plan or a name.
template <typename Accept>
const ModResolution::Resource* current_resource(const char* name, Accept accept) {
    const VessikV4::RuntimeMods& rt = mod_runtime_state();
    if (!name || !*name || !plan_active() || !rt.current_plugin) return nullptr;
    const ModResolution::Plugin& plugin = *rt.current_plugin;
    // The first match in plan order wins. An entry that `accept` turns down does not end the
    // search, so a later one with the same name can still be found. The result points into the
    // plan and must not be kept once the plan is replaced.
    for (const ModResolution::Resource& r : rt.plan.resources)
        if (r.package == plugin.package && r.feature == plugin.feature && r.id == name && accept(r)) return &r;
    return nullptr;
}

}  // namespace

extern "C" {

// ---- Sound ---------------------------------------------------------------------------------------

int psx_mod_spu_sample_bank(uint32_t bank, const void* adpcm, uint32_t length) {
    return gated() ? 0 : spu_register_sample_bank(bank, static_cast<const uint8_t*>(adpcm), length);
}

uint32_t psx_mod_spu_sample_bank_epoch(void) { return spu_sample_bank_epoch(); }

int psx_mod_spu_bind_voice_bank(uint32_t voice, uint32_t bank) {
    return gated() ? 0 : spu_bind_next_voice_bank(voice, bank);
}

int psx_mod_spu_private_voice_play(uint32_t voice, uint32_t bank, const SpuPrivateVoiceParams* params, uint32_t mode) {
    return gated() ? 0 : spu_private_voice_play(voice, bank, params, mode);
}

void psx_mod_spu_private_voice_stop(uint32_t mask) {
    if (!gated()) spu_private_voice_stop(mask);
}

int psx_mod_spu_private_voice_volume(uint32_t voice, int16_t left, int16_t right) {
    // The casts keep the bit pattern of a negative volume: -1 is passed on as 0xFFFF and -0x4000
    // as 0xC000.
    return gated() ? 0 : spu_private_voice_volume(voice, uint16_t(left), uint16_t(right));
}

uint32_t psx_mod_spu_private_voice_active(void) { return spu_private_voice_active(); }

int psx_mod_spu_private_voice_claim(const void* owner, uint32_t mask) {
    return gated() ? 0 : spu_private_voice_claim(owner_key(owner), mask);
}

int psx_mod_spu_private_voice_release(const void* owner, uint32_t mask) {
    return gated() ? 0 : spu_private_voice_release(owner_key(owner), mask);
}

const void* psx_mod_spu_private_voice_owner(uint32_t voice) {
    // Undoes the casts of owner_key, so a plugin can compare the result with its own owner
    // pointer.
    return reinterpret_cast<const void*>(uintptr_t(spu_private_voice_owner(voice)));
}

int psx_mod_spu_private_voice_play_owned(const void* owner, uint32_t voice, uint32_t bank,
                                         const SpuPrivateVoiceParams* params, uint32_t mode) {
    return gated() ? 0 : spu_private_voice_play_owned(owner_key(owner), voice, bank, params, mode);
}

int psx_mod_spu_private_voice_stop_owned(const void* owner, uint32_t mask) {
    return gated() ? 0 : spu_private_voice_stop_owned(owner_key(owner), mask);
}

int psx_mod_spu_private_voice_volume_owned(const void* owner, uint32_t voice, int16_t left, int16_t right) {
    return gated() ? 0 : spu_private_voice_volume_owned(owner_key(owner), voice, uint16_t(left), uint16_t(right));
}

// ---- Resources of the current plugin -------------------------------------------------------------

int psx_mod_current_resource_path(const char* name, char* dst, uint32_t capacity) {
    if (!dst || capacity == 0) return 0;
    // Clearing the buffer first means that each failure below leaves an empty string instead of
    // old contents.
    dst[0] = '\0';
    const ModResolution::Resource* r = current_resource(name, [](const ModResolution::Resource&) { return true; });
    if (!r) return 0;
    const std::string path = psx_path::utf8(r->path);
    // The terminating NUL needs a byte too: a 9-byte path fits a capacity of 10 but is refused at
    // 9. Nothing is ever truncated.
    if (path.empty() || path.size() >= capacity) return 0;
    std::memcpy(dst, path.c_str(), path.size() + 1);
    return 1;
}

// Hands out a pointer to the plan's own bytes, not a copy, so it is good only while the plan keeps
// that resource. A resource that is loaded but empty still returns 1, with a size of 0.
int psx_mod_current_resource_bytes(const char* name, const uint8_t** data, uint64_t* size) {
    if (!data || !size) return 0;
    *data = nullptr;
    *size = 0;
    // Resources without loaded data are passed over, although psx_mod_current_resource_path can
    // still find them by path.
    const ModResolution::Resource* r =
        current_resource(name, [](const ModResolution::Resource& res) { return res.data != nullptr; });
    if (!r) return 0;
    *data = r->data->data();
    *size = r->data->size();
    return 1;
}

// ---- HD texture pack ----------------------------------------------------------------------------

int psx_mod_set_hd_texture_pack(const char* resource, int replacements, int dumping) {
    char path[4096];
    // The name is looked up among the running plugin's resources, so this call works only from a
    // plugin callback. With this buffer the longest usable path is 4095 bytes.
    if (!resource || !*resource || !psx_mod_current_resource_path(resource, path, sizeof path)) {
        std::fprintf(stderr, "vessik: HD textures require a selected pack folder\n");
        return 0;
    }
    char error[512] = "";
    if (!gpu_hd_textures_configure(path, replacements, dumping, error, sizeof error)) {
        std::fprintf(stderr, "vessik: HD textures: %s\n", error);
        return 0;
    }
    std::printf("vessik: HD textures: %s (replacements %s, dumping %s)\n", path, replacements ? "on" : "off",
                dumping ? "on" : "off");
    return 1;
}

int psx_mod_set_hd_texture_dump(int enable) {
    GpuHdTextureDiag diag{};
    gpu_hd_textures_get_diag(&diag);
    // Dumping can be switched only once a pack root is set; before that the call changes nothing
    // and returns 0.
    if (!diag.root || !*diag.root) return 0;
    gpu_hd_textures_set_dump_enabled(enable);
    return 1;
}

int psx_mod_reload_hd_texture_pack(void) {
    char error[512] = "";
    const int ok = gpu_hd_textures_reload(error, sizeof error);
    if (!ok) std::fprintf(stderr, "vessik: HD textures: %s\n", error);
    return ok;
}

// ---- Features and the display --------------------------------------------------------------------

int psx_mod_feature_selected(const char* package, const char* feature) {
    const VessikV4::RuntimeMods& rt = mod_runtime_state();
    if (!package || !feature || !rt.initialized) return 0;
    // Asks the manager for the selection and needs no accepted plan, unlike
    // psx_mod_feature_active.
    return rt.manager.feature_enabled(package, feature) ? 1 : 0;
}

int psx_mod_feature_active(const char* package, const char* feature) {
    if (!package || !feature || !plan_active()) return 0;
    // Only plugins count here: a selected feature that contributes just writes or resources to the
    // plan is reported as not active.
    for (const ModResolution::Plugin& p : mod_runtime_state().plan.plugins)
        if (p.package == package && p.feature == feature) return 1;
    return 0;
}

uint32_t psx_mod_display_width(void) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // A negative size would wrap in the conversion, -1 becoming 4294967295, so anything below 1 is
    // reported as 0.
    return info.width > 0 ? uint32_t(info.width) : 0;
}

uint32_t psx_mod_display_height(void) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return info.height > 0 ? uint32_t(info.height) : 0;
}

int psx_mod_game_started(void) { return fntrace_is_game_started(); }

}  // extern "C"
