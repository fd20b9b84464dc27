// overlay_backend.h — which compiler tier builds captured overlay code, the file-name grammar of
// compiled modules in the overlay cache, canonical paths, and the entry points that host the cache
// on this system.
//
// The backend choice: GCC (the "gcc" tier) or the Tiny C Compiler ("tcc"), from game.toml's
// [runtime] `overlay_backend`, then `PSX_OVERLAY_BACKEND`, then whether a GCC-class compiler is
// there. The name grammar: a module file is "RRRRRRRR_CCCCCCCC" or "RRRRRRRR_CCCCCCCC_XXXXXXXX"
// followed by the host's module suffix (".so" here, so 20 or 29 characters), R the region, C the
// name CRC, X further hex that is checked and not returned. Canonical paths let publication compare
// a module's real location with the cache root.
//
// Callers: the overlay start-up worker and the code provider (backend), the cache scan and the loader
// (names), publication (canonical paths). Nothing here prints; failures are results. The only state
// is the active backend, set by each resolution.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatformModule;

extern "C" {

enum : int {
    OVERLAY_BACKEND_AUTO = 0,
    OVERLAY_BACKEND_GCC = 1,
    OVERLAY_BACKEND_TCC = 3,
    OVERLAY_BACKEND_AUTO_NO_GCC = 4,
};

// OVERLAY_BACKEND_GCC or OVERLAY_BACKEND_TCC, which also becomes the active backend. `configured`
// may be null.
int overlay_backend_resolve(const char* configured, int gcc_available);
// "gcc", "tcc", "auto-no-gcc", and "auto" for every other value.
const char* overlay_backend_name(int kind);
// The active backend: 0 before the first resolution.
int overlay_backend_active(void);

// 1 when `name` is a module file name of either form; the region and name CRC are then written
// where asked (either pointer may be null). 0, with nothing written, otherwise.
int psx_overlay_cache_name_parse(const char* name, uint32_t* region, uint32_t* name_crc);

// 1 with the canonical form of an existing path in `out` (which must hold it and its terminator);
// 0 otherwise. The second form names an open file by its descriptor.
int overlay_path_canonicalize(const char* path, char* out, size_t size);
int overlay_path_canonicalize_handle(int fd, char* out, size_t size);

// ---- Hosting the cache on this system ----
// Indexes the module files of one cache folder at the given tier priority; the number of records
// added.
int psx_overlay_posix_scan_cache_dir(const char* folder, int priority);
// The name of the first code folder of the tier (under the cache root and game id) that holds
// modules but is not the one this build reads; 1 with the name in `out`, 0 when there is none.
int psx_overlay_posix_find_other_cache_tag(const char* tier, char* out, size_t size);
// Open a module (null on failure), find an export, find the native entry of guest function `entry`
// (its "func_%08X" export), close it.
PlatformModule* psx_overlay_posix_library_open(const char* path);
void* psx_overlay_posix_library_symbol(PlatformModule* module, const char* name);
void* psx_overlay_posix_library_entry(PlatformModule* module, uint32_t entry);
void psx_overlay_posix_library_close(PlatformModule* module);

}  // extern "C"
