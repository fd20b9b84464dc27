// bios_module.h — BIOS modules: native translations of a player's retail BIOS image, built once
// with the toolchain and cached beside the executable, then registered as BIOS backends.
//
// LEAST FORM (bios_module_least.cpp) until the module builder is written: no module can be built or
// loaded here, so `psx_bios_module_supported` is false everywhere and `psx_bios_module_acquire`
// refuses with a reason; `psx_bios_module_known_id` already recognises the four known retail
// images by size and CRC-32. Callers: BIOS resolution at start-up and the launcher's BIOS checks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "psx_bios_backend.h"

extern "C" {

bool psx_bios_module_supported(const char* exe_dir);
// "SCPH-1001", "SCPH-5500", "SCPH-5501" or "SCPH-5552" for a known 524,288-byte image, else null.
const char* psx_bios_module_known_id(uint32_t crc32, uint32_t size);
bool psx_bios_module_is_cached(const char* image_path, const char* exe_dir);
// A backend for the image, or null with the reason in `reason`.
const PsxBiosBackend* psx_bios_module_acquire(const char* image_path, const char* exe_dir, int allow_build,
                                              char* reason, size_t reason_size);
typedef void (*PsxBiosModuleProgressFn)(void* user, float fraction, const char* text);
// Installs (or, with nulls, removes) the progress hook of module builds.
void psx_bios_module_set_progress(PsxBiosModuleProgressFn fn, void* user);

// Test seam of the least form: what the four calls above answer (supported, cached, the backend an
// acquire returns, and its refusal reason).
void psx_bios_module_least_configure(bool supported, bool cached, const PsxBiosBackend* acquired, const char* reason);

}  // extern "C"
