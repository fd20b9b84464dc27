// overlay_cache.h — the overlay cache tree on disk, the index of the modules found in it, and the
// lazy manifest index through which the dispatcher finds a not-yet-loaded module by guest address.
//
// The tree: below the cache root, per tier ("gcc", priority 2, then "tcc", priority 1) exactly three
// folders are read,
//     <root>/<game id>/<tier>/linux-x64/cg18_fb52c83d_gc<config hash>_f0/
//     ... and its subfolders seg-kuseg (KUSEG modules) and seg-kseg1 (KSEG1); KSEG0 modules lie in
//     the code folder itself.
// Each module file (name grammar in overlay_backend.h) has its manifest (".ranges") beside it and
// maybe a ".resident" marker (the module then serves the BIOS and is loaded eagerly). A folder whose
// ".abi_00000028.ok" marker exists has had its modules' ABI checked once; a folder without it is
// swept first: modules that do not report ABI 40 leave the index (the files stay). Nothing is ever
// deleted from the cache. Modules and folders that someone other than the player could have changed
// are refused before anything of them is mapped ("untrusted module ..."), and the cache's own folders
// are made private (`overlay_cache_create_folder`).
//
// The index holds at most 4096 records in scan order; the lazy index holds one row per indexed
// manifest function (at most 65,536), chained by entry hash, by module and by every 4 KiB page its
// ranges touch, in fixed static tables, so lookups allocate nothing. The exact-entry bitmap marks
// every guest word that is the entry of an indexed function or a registered candidate.
//
// Reports go to the loader's last-message buffer; only the inventory (PSX_OVERLAY_CACHE_INVENTORY)
// goes to standard error. Callers: the loader (initialisation, loads) and the dispatcher (lookups).
// The overlay start-up worker runs the first scan; everything later runs on the emulation thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "overlay_codegen_hash.h"
#include "runtime/native/overlay_manifest.h"

inline constexpr int kOverlayCacheCap = 4096;
inline constexpr size_t kOverlayPathMax = 767;
inline constexpr int kOverlayLazyRowCap = 65536;
inline constexpr int kOverlayLazyLinkCap = 524288;
inline constexpr int kOverlayPages = 2048;  // 4 KiB pages of the 8 MiB that compiled code may cover
inline constexpr int kOverlayEntryHashSlots = 65536;
inline constexpr int kOverlayCodegenGeneration = PSX_OVERLAY_CODEGEN_GENERATION;

// The hash of entry-keyed tables: the low 16 bits of entry x 0x9E3779B1 (segment bits do not change it).
inline uint32_t overlay_entry_hash(uint32_t entry) { return (entry * 0x9E3779B1u) & 0xFFFFu; }

struct OverlayCacheRecord {
    uint32_t region;    // first group of the file name: where the module's range of written RAM begins
    uint32_t name_crc;  // second group
    uint32_t segment;   // from the parent folder
    uint64_t last_write;  // nanoseconds since 1970
    int32_t manifest_entries;  // functions its manifest lists
    int32_t indexed_entries;   // of them, rows in the lazy index
    uint8_t priority;          // 2 gcc, 1 tcc
    uint8_t manifest_parsed;
    uint8_t load_failed;       // set by the dispatcher's on-demand loader
    int32_t bios_resident;
    int32_t suppressed;        // the candidate table could not take it; never loaded in this run
    int32_t loaded_stamp;      // loaded-path count when `loaded_answer` was worked out; -1 none
    int32_t loaded_answer;
    char path[kOverlayPathMax + 1];  // "<folder>/<file name>"
};

enum : uint8_t { OVERLAY_LAZY_MATCH = 0, OVERLAY_LAZY_STALE = 1, OVERLAY_LAZY_UNTESTED = 255 };

struct OverlayLazyRow {
    int32_t cache_index;
    OverlayManifestEntry fn;
    uint32_t gen_sum;  // page-generation sum at the last test (0 at build)
    uint8_t state;     // OVERLAY_LAZY_*
    int32_t next_same_hash;    // older row of the same entry hash, -1 ends
    int32_t next_same_module;  // older row of the same module, -1 ends
    int8_t delay_rule;         // the delay-slot rule on the bytes of the CRC: -1 not worked out yet
};

// A link of a page list: an item (lazy row or candidate) and the next link, -1 ends.
struct OverlayPageLink {
    int32_t item;
    int32_t next;
};

// A page index: per 4 KiB page the first and last link of its items (oldest first) in a pool.
struct OverlayPageIndex {
    int32_t* head;
    int32_t* tail;
    OverlayPageLink* links;
    int* count;  // links used
    int cap;
};
// Links `item` once into every page its ranges touch (the last page capped at 2047); false when the
// pool runs out.
bool overlay_page_index_link(const OverlayPageIndex& index, int32_t item, const uint32_t* starts,
                             const uint32_t* lengths, int count);

// ---- Configuration (loader initialisation) ----
// Stores the cache root (at most 511 characters), the game id (at most 63) and the configuration
// hash; false, with a report, when either text is too long.
bool overlay_cache_configure(const char* root, const char* game_id, uint32_t config_hash);
const char* overlay_cache_root();
const char* overlay_cache_game_id();
uint32_t overlay_cache_config_hash();
// The code folder of a tier: "<root>/<game id>/<tier>/linux-x64/cg18_fb52c83d_gc%08x_f0"; false when
// it would not fit `size`.
bool overlay_cache_code_folder(const char* tier, char* out, size_t size);

// ---- Scans ----
// The full scan: both tiers, the resident flags, the lazy index, then (with nothing indexed) the
// hash-mismatch warnings and (when asked) the inventory.
void scan_cache_dir();
void scan_tier_cache_dirs(const char* tier, int priority);
// Indexes the module files of one folder; the number of records added.
int scan_one_cache_dir(const char* folder, int priority);
void abi_preflight_sweep(const char* folder);
void warn_on_cgtag_mismatch(const char* tier);
// The first code folder of the tier that holds modules and is not the one this build reads.
int overlay_cache_find_other_tag(const char* tier, char* out, size_t size);
void rebuild_lazy_manifest_index();

// ---- Files and folders ----
int cache_path_is_bios_resident(const char* module_path);
// 0x00000000 for a module in "seg-kuseg", 0xA0000000 in "seg-kseg1", else 0x80000000.
uint32_t cache_seg_from_path(const char* module_path);
// The manifest path of a module (its suffix replaced by ".ranges"); false when it would not fit.
bool overlay_manifest_path(const char* module_path, char* out, size_t size);
// Whether only the player could have changed the module and every folder from it up to the cache
// root (or, outside the root, its own folder); false with the "untrusted module" report.
bool overlay_cache_path_trusted(const char* path);
// The same check without a report, for publication off the emulation thread.
bool overlay_cache_path_private(const char* path);
// Creates a cache folder and its missing parents, private to the player; true when it exists.
bool overlay_cache_create_folder(const char* path);

// ---- The index ----
int overlay_cache_count();
OverlayCacheRecord* overlay_cache_record(int index);
// The record of a module path (exact comparison), or -1.
int overlay_cache_find(const char* path);

// ---- The lazy manifest index ----
int overlay_lazy_row_count();
OverlayLazyRow* overlay_lazy_row(int row);
int overlay_lazy_overflow();
int overlay_lazy_link_count();
// The newest row whose entry has this entry hash (then follow next_same_hash), or -1.
int overlay_lazy_hash_head(uint32_t entry);
// The newest row of a cache record (then follow next_same_module), or -1.
int overlay_lazy_module_head(int cache_index);
// The first link of a page's rows (oldest first), or -1; pages are physical address >> 12.
int overlay_lazy_page_head(uint32_t page);
const OverlayPageLink* overlay_lazy_link(int link);
// Tests a row against live RAM with its own stored sum and state; 1 when it matches.
int overlay_lazy_row_validate(int row);

// ---- The exact-entry bitmap (one bit per guest word below 8 MiB) ----
void overlay_entry_bit_set(uint32_t phys);
int overlay_entry_bit_test(uint32_t phys);

// Forgets the index, the lazy index, the bitmap and the configuration (tests).
void overlay_cache_reset();

extern "C" {
uint32_t overlay_loader_codegen_hash(void);   // 0xFB52C83D
const char* overlay_loader_arch_abi(void);    // "linux-x64"
}
