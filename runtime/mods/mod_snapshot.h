// mod_snapshot.h — mods' own state in machine-state images: the snapshot registry of providers
// (one block of a mod's state each), guards (hold snapshots off; with a tag, accept records of a
// provider older images still carry) and loaded observers, the "MSNP" blob that packs the blocks of
// the active providers, and the blob's layout cookie.
//
// Mods and game modules register; the machine-state image's host wiring
// (runtime/host/machine_image_host.cpp) asks, on save: ready, cookie, capture; on load: ready, the
// cookie check, validate before any device is touched, read after every section was applied, then
// the notice. An owner (the registered name) is active while it is a package of the installed plan
// (or, with an active title netplay profile, its simulation plugin). Main thread only, no locks.
//
// MSNP blob (little-endian u32s): "MSNP", version 1, record count 1..64, 0; then per record the
// tag, the name length L (1..96), the payload size S, L name bytes, S payload bytes. Records stand
// in strictly ascending name order and end exactly at the blob's end; 16 bytes to 16 MiB in all.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// A provider's record, copied at registration. All members but `ready` are required; `tag` != 0.
typedef struct VUDEdeSnapshotProvider {
    uint32_t tag;                                  // format tag of the payload, compared on load
    uint32_t (*size)(void);                        // payload size the provider would write now
    int (*save)(void* dst, uint32_t size);         // writes exactly `size` bytes; nonzero on success
    int (*validate)(const void* src, uint32_t size); // nonzero when acceptable; changes nothing
    void (*load)(const void* src, uint32_t size);    // restores the provider's state
    int (*ready)(void);                            // may be null; 0 while no snapshot may be taken
} VUDEdeSnapshotProvider;

typedef int (*PsxModSnapshotReadyFn)(void);
typedef int (*PsxModSnapshotValidateFn)(const void* src, uint32_t size);
typedef void (*PsxModSnapshotObserverFn)(const void* image, uint32_t size);

// Names: 1 to 96 of a-z, 0-9, '-', '.', '_', neither first nor last a '.'. At most 64 providers and
// guards together (unique names), at most 8 of the guards with a tag, at most 64 observers (unique
// among observers). 1 when registered; 0, changing nothing, otherwise.
int psx_mod_register_snapshot_provider(const char* name, const VUDEdeSnapshotProvider* provider);
// `tag` and `validate` come together or not at all.
int psx_mod_register_snapshot_guard(const char* name, PsxModSnapshotReadyFn ready, uint32_t tag,
                                    PsxModSnapshotValidateFn validate);
int psx_mod_register_snapshot_loaded_observer(const char* name, PsxModSnapshotObserverFn observer);

// 0 while an active owner's `ready` answers 0.
int psx_mod_snapshot_ready(void);
// The blob of the active providers (a malloc buffer the caller frees; null and 0 when there is
// nothing to save); 0 on failure, with nothing allocated left behind.
int psx_mod_snapshot_capture(uint8_t** blob, uint32_t* length);
// FNV-1a of the active providers' names and tags; 0 when none.
uint32_t psx_mod_snapshot_layout_cookie(void);
// 1 when `cookie` is the active providers' cookie with some subset of the legacy guards counted.
int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie);
// 1 when the blob parses against the registry and every record's `validate` accepts it.
int psx_mod_snapshot_validate(const uint8_t* data, uint32_t size);
// Loads every provider record of the blob (legacy-guard records are skipped); 1 when done, 0 and
// nothing loaded when the blob does not parse.
int psx_mod_snapshot_read(const uint8_t* data, uint32_t size);
// Tells the active observers (each function once) that this whole image was just loaded.
void psx_mod_snapshot_notify_loaded(const uint8_t* image, size_t length);

// Tests: every provider, guard and observer forgotten, as at the start of the process.
void mod_snapshot_test_reset(void);

}  // extern "C"

namespace VessikV4 {
// Whether the owner `name` is active now (see above); false for null.
bool mod_runtime_snapshot_package_active(const char* name);
}  // namespace VessikV4
