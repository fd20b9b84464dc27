// bios_module.h — BIOS modules: native translations of a player's own console BIOS image, built
// once with the overlay toolchain beside the executable, cached there, loaded and registered as
// BIOS backends.
//
// The four console images with profiles are recognised by size and CRC-32 alone. A module for one
// lives at <root>/cache/bios/<arch>/bm3_<codegen hash>_f0/<PROFILE>_<CRC>.so; when it is missing
// (or fails to load, when it is deleted) and building is allowed, the toolchain's build script
// `bios_module_build.py` makes it, and its output is echoed to standard output and reported to the
// progress hook. A module must answer ABI 3 and the host's code-generator hash, accept the overlay
// callback record and the `BiosHostServices` record (runtime/include/psx_bios_host_services.h),
// and export a complete backend; it then stays loaded for the rest of the process. Like overlay
// modules, a module file that anyone but the player could have changed is refused before it is
// loaded, since loading runs its initialisers.
//
// Callers: BIOS resolution at start-up and the launcher's BIOS checks and preparation job (on the
// launcher's preparation thread or the start-up thread). The module state (progress hook, last
// message) has no lock: callers never run two acquisitions at once. Notes go to standard output as
// "psx_bios_module: ..." lines, flushed at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "psx_bios_backend.h"
#include "psx_bios_host_services.h"

extern "C" {

// True when a module could be built here: a built-in backend exists, the root is given, and its
// overlay toolchain holds Python, the build script, the BIOS recompiler and a compiler.
bool psx_bios_module_supported(const char* exe_dir);
// "SCPH-1001", "SCPH-5500", "SCPH-5501" or "SCPH-5552" for a known 524,288-byte image, else null.
const char* psx_bios_module_known_id(uint32_t crc32, uint32_t size);
// The cache path of the module for a profile and CRC-32; 1 when it was written and fits the
// buffer (and is shorter than 1400 bytes), else 0.
int psx_bios_module_cache_path(const char* exe_dir, const char* profile, uint32_t crc32, char* out,
                               size_t out_size);
// True when the image is a known one and its module file exists in the cache.
bool psx_bios_module_is_cached(const char* image_path, const char* exe_dir);
// Loads, checks and registers the module file; the backend, or null with the reason in `reason`.
const PsxBiosBackend* psx_bios_module_load(const char* module_path, char* reason, size_t reason_size);
// A backend for the image: one registered earlier in this process, the cached module, or (when
// `allow_build`) a freshly built one; null with the reason in `reason`.
const PsxBiosBackend* psx_bios_module_acquire(const char* image_path, const char* exe_dir, int allow_build,
                                              char* reason, size_t reason_size);
typedef void (*PsxBiosModuleProgressFn)(void* user, float fraction, const char* text);
// Installs (or, with nulls, removes) the progress hook of module builds.
void psx_bios_module_set_progress(PsxBiosModuleProgressFn fn, void* user);
// The last note line (empty before the first).
const char* psx_bios_module_last_message(void);
// Fills the host services record exactly as a load hands it to a module.
void psx_bios_module_fill_callbacks(BiosHostServices* services);

}  // extern "C"
