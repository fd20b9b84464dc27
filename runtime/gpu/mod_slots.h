// mod_slots.h — what the renderers ask of the mod runtime: its VBlank tick, its texture banks and
// its netplay profile, through hooks the mod library registers at start-up. Without it, or before
// it registered, every member is empty, and an empty member means no mod: no tick to run, no bank,
// no precision tail, no batching of banks, no mod netplay profile.
#pragma once

#include <cstdint>

extern "C" {

// Each member is the mod function of the same name (mod_runtime.h, mod_texture.h).
struct PsxModGpuHooks {
    void (*on_vblank)(void);  // mod_runtime_on_vblank
    uint32_t (*texture_packet_bank)(uint32_t source, const uint32_t* words, uint32_t count);
    int (*texture_packet_precision)(uint32_t source, float depths[3], float positions[6]);
    const uint16_t* (*texture_bank_pixels)(uint32_t bank, int32_t* width, int32_t* height);
    int (*texture_bank_batchable)(int bank_selected, int mask_check, uint32_t mode);
    int (*netplay_is_active)(void);               // psx_mod_netplay_is_active
    int (*netplay_requires_texture_banks)(void);  // psx_mod_netplay_requires_texture_banks
};
extern PsxModGpuHooks g_psx_mod_gpu_hooks;

}  // extern "C"
