// mod_runtime.h — the mod runtime's state that the execution core consults.
#pragma once

#include <cstdint>
#include <string>

extern "C" {

// Nonzero while the mod runtime is inside a host-output scope (mod writes into the GPU-DMA arena
// are refused then).
int psx_mod_host_output_scope(void);

// Per-VBlank hook of the mod runtime (the GPU's VBlank calls it before raising the interrupt).
void mod_runtime_on_vblank(void);

// Adds `amount` to the named diagnostic counter (the GTE counts its render-pass NCLIP re-tests).
void psx_mod_counter_add(const char* name, uint32_t amount);

// A mod's request for another disc: the wanted disc (0: none) and its slot in *slot.
int mod_runtime_disc_request(int* slot);

// 0 only while the title's netplay profile is active and forbids save states; else 1.
int psx_mod_netplay_savestates_supported(void);
// Non-zero while a mod netplay profile is active, and while that profile requires texture banks.
int psx_mod_netplay_is_active(void);
int psx_mod_netplay_requires_texture_banks(void);

}  // extern "C"

namespace VessikV4 {
// The save-state scope of the active mod set: 64 lower-case hexadecimal characters, empty when no mod
// is active; false (with the reason) when the mod runtime cannot give a usable one.
bool mod_runtime_savestate_scope(std::string* scope, std::string* error);
// The fingerprint text of the active mods (any bytes); empty when no mod is active.
std::string mod_runtime_fingerprint();
}  // namespace VessikV4
