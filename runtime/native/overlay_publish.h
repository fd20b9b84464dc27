// overlay_publish.h — overlay modules that appear while the game runs, and code units.
//
// Publication is two steps: the automatic compiler's publish worker prepares a freshly compiled
// module (checks that its real location lies inside the cache root and its name is a module name,
// then maps it), and the emulation thread commits it into the loader. A rescan indexes modules that
// arrived in the cache tree since the last scan.
//
// A code unit is a module path relative to the game's folder of the cache ("gcc/linux-x64/..."); the
// replay recorder learns through the code observer which units were indexed ('I'), loaded ('L') and
// when a rescan finished ('R'); the replay player turns admission on and lists its recorded units,
// and then nothing else is loaded (on demand, BIOS-resident, published) while it plays.
//
// Refusals are results: a path outside the cache root, a bad name or a module that does not map give
// no record and no message; only a cache root that cannot be made canonical is reported (last
// message). Preparation runs on the publish worker; everything else on the emulation thread.
#pragma once

struct PlatformModule;

// A prepared module, owned by the caller until committed or discarded.
struct OverlayPreparedModule {
    PlatformModule* module;
    char path[768];  // canonical
};

// Observer kinds.
enum : int { OVERLAY_CODE_INDEXED = 'I', OVERLAY_CODE_LOADED = 'L', OVERLAY_CODE_RESCANNED = 'R' };
typedef void (*OverlayCodeObserver)(int kind, const char* unit);

extern "C" {

// Null when refused (inactive loader, sealed session, outside the root, bad name, does not map).
OverlayPreparedModule* overlay_loader_prepare_published(const char* path);
// Candidates registered, 0 (refused or already loaded) or -2 (held back by admission); the record is
// freed in every case.
int overlay_loader_commit_published(OverlayPreparedModule* record);
void overlay_loader_discard_prepared(OverlayPreparedModule* record);

// 1 when the cache was scanned again.
int overlay_loader_rescan(void);

// ---- Admission ----
void overlay_loader_admit_begin(void);
int overlay_loader_admit(const char* unit);
void overlay_loader_admit_end(void);
int overlay_loader_admit_rescan(void);
// For the loader and the dispatcher: admission on, and whether a module path is admitted.
int overlay_loader_admission_on(void);
int overlay_loader_path_admitted(const char* path);

// ---- Units ----
// The unit as this host names it: units of other platforms ("win-…", "macos-…") become "linux-x64"
// with ".so". 1 when it fits in `out`.
int overlay_loader_unit_local(const char* unit, char* out, int size);
int overlay_loader_unit_present(const char* unit);
// 1 loaded (now or before), 0 not present, -1 refused or failed.
int overlay_loader_load_unit(const char* unit);
// The unit line of a module path (what follows "<game id>/"), '/' separators; 1 when it was cut.
int overlay_loader_unit_line(const char* path, char* out, int size);
// One unit line per line (indexed modules, then loaded ones not indexed); free() it. Null when the
// loader is inactive.
char* overlay_loader_code_set_lines(int* count);
void overlay_loader_set_code_observer(OverlayCodeObserver observer);

// Forgets admission, the observer and the canonical root (tests).
void overlay_publish_test_reset(void);

}  // extern "C"
