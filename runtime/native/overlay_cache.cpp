// overlay_cache.cpp — the cache tree, its index and the lazy manifest index (see overlay_cache.h).
//
// Index:
//   1. state
//   2. configuration and paths
//   3. trust
//   4. scanning folders, the ABI sweep
//   5. the lazy manifest index
//   6. queries
#include "runtime/native/overlay_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "psx_overlay_callbacks.h"
#include "runtime/config/env/env_record.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/memory.h"
#include "runtime/native/overlay_backend.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/platform/file.h"
#include "runtime/platform/file_info.h"
#include "runtime/platform/module.h"

namespace {

// ---------------------------------------------------------------------------------------------
// 1. State

constexpr uint32_t kCodegenHash = PSX_OVERLAY_CODEGEN_HASH;
constexpr char kArch[] = "linux-x64";
constexpr char kResidentMarker[] = "vessik bios resident shard v1";
// Limits in characters without the terminator, hence the + 1 on the buffers.
constexpr size_t kRootMax = 511, kGameIdMax = 63;

char s_root[kRootMax + 1];
char s_game_id[kGameIdMax + 1];
uint32_t s_config_hash;

// The first s_record_count records are live. A record's index is its identity in the rows and
// module chains, but remove_record moves records, so those indexes hold until the next removal and
// must then be rebuilt.
OverlayCacheRecord s_records[kOverlayCacheCap];
int s_record_count;

// Filled from the front and emptied as a whole by rebuild_lazy_manifest_index; single rows are
// never freed.
OverlayLazyRow s_rows[kOverlayLazyRowCap];
int s_row_count;
int s_lazy_overflow;
// Rows are pushed at the head of a hash chain, so the head is the newest row and the tail the
// oldest. Page chains below work the other way: links are appended at the tail and the walk goes
// from oldest to newest.
int32_t s_hash_head[kOverlayEntryHashSlots], s_hash_tail[kOverlayEntryHashSlots];
int32_t s_module_head[kOverlayCacheCap];
int32_t s_page_head[kOverlayPages], s_page_tail[kOverlayPages];
// One pool of links serves the chains of all pages. A row takes one link for each distinct RAM
// page it covers.
OverlayPageLink s_links[kOverlayLazyLinkCap];
int s_link_count;
// The index is a view of the arrays above. It holds the address of s_link_count, so resetting that
// counter in a rebuild also resets the view.
const OverlayPageIndex s_lazy_pages{s_page_head, s_page_tail, s_links, &s_link_count, kOverlayLazyLinkCap};

// One bit for each aligned 4-byte word of guest RAM, 32 words to an element.
uint32_t s_entry_bits[kOverlayRamLimit / 4 / 32];

// -1 ends every list.
void empty_chains() {
    std::fill(std::begin(s_hash_head), std::end(s_hash_head), -1);
    std::fill(std::begin(s_hash_tail), std::end(s_hash_tail), -1);
    std::fill(std::begin(s_module_head), std::end(s_module_head), -1);
    std::fill(std::begin(s_page_head), std::end(s_page_head), -1);
    std::fill(std::begin(s_page_tail), std::end(s_page_tail), -1);
}
// Empty chains before the first scan, whatever the order of static setup.
[[maybe_unused]] const bool s_chains_ready = (empty_chains(), true);

// ---------------------------------------------------------------------------------------------
// 2. Configuration and paths

// "<a>/<b>" into `out`; false when it would not fit `size` (nothing is ever cut short).
bool join(char* out, size_t size, const char* a, const char* b) {
    // snprintf returns the length the full text needs, so a result equal to size already means a
    // cut. With size 8, "abc" and "defg" need 8 characters and a terminator: n is 8 and the answer
    // is false. The buffer then holds cut text that callers must not use.
    const int n = std::snprintf(out, size, "%s/%s", a, b);
    return n >= 0 && size_t(n) < size;
}

bool ends_with(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// The name shape of module files: "*_*" with the host's module suffix, and the cache grammar.
bool module_file_name(const std::string& name) {
    return name.find('_') != std::string::npos && ends_with(name, platform_module_suffix()) &&
           psx_overlay_cache_name_parse(name.c_str(), nullptr, nullptr);
}

void report_long_path(const char* folder, const char* name) {
    overlay_loader_report("cache path too long (over %zu characters), skipped: %s/%s", kOverlayPathMax, folder, name);
}

// The file names of one folder in byte order (the scan order must not depend on the file system),
// regular files or folders as asked.
std::vector<std::string> folder_names(const char* folder, bool folders) {
    // A folder that cannot be opened gives an empty list, and an error during the walk ends it
    // with the names found so far; neither is reported.
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // Each entry has its own error code, so one entry whose kind cannot be read is left out
        // without ending the walk through ec.
        std::error_code kind_ec;
        const bool wanted = folders ? it->is_directory(kind_ec) : it->is_regular_file(kind_ec);
        if (wanted) names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// ---------------------------------------------------------------------------------------------
// 3. Trust

bool report_untrusted(const char* path, uint32_t mode) {
    // The constant false lets callers return this call directly as their own refusal.
    overlay_loader_report("untrusted module %s (mode %o) -- left to interpreter", path, unsigned(mode));
    return false;
}

// The folder chain from `folder` up to the cache root, root included; or only `folder` itself when
// it lies outside the root.
bool folders_trusted(const std::string& folder, bool report = true) {
    const std::string root(s_root);
    // The character after the root must be a slash; otherwise "/cache2/x" would count as lying
    // under "/cache".
    const bool under_root = !root.empty() && (folder == root || (folder.size() > root.size() &&
                                              folder.compare(0, root.size(), root) == 0 && folder[root.size()] == '/'));
    std::string at = folder;
    for (;;) {
        uint32_t mode = 0;
        // Both outcomes are false; `report` just decides whether the refusal is also logged.
        if (!platform_path_private_to_user(at.c_str(), &mode)) return report && report_untrusted(at.c_str(), mode);
        // With root "/c" and folder "/c/g/gcc" the loop checks "/c/g/gcc", "/c/g" and "/c", then
        // stops here because the path is no longer than the root.
        if (!under_root || at.size() <= root.size()) return true;
        at.resize(at.rfind('/'));
    }
}

std::string parent_of(const char* path) {
    // "a/b" gives "a", "/b" gives "/" rather than an empty string, and a bare name gives ".".
    const char* slash = std::strrchr(path, '/');
    if (!slash) return ".";
    return slash == path ? std::string("/") : std::string(path, size_t(slash - path));
}

// ---------------------------------------------------------------------------------------------
// 4. Scanning folders, the ABI sweep

void remove_record(int index) {
    // The last record fills the gap, so removal is cheap but changes that record's index and the
    // order. Rows and module chains that name records by index are wrong until
    // rebuild_lazy_manifest_index runs.
    s_records[index] = s_records[s_record_count - 1];
    --s_record_count;
}

// Whether the folder holds at least one module file (the glob "*_*" with the module suffix).
bool folder_has_modules(const char* folder) {
    // Looser than module_file_name: the hex grammar is not checked, so a folder whose modules are
    // named differently still counts.
    for (const std::string& name : folder_names(folder, false))
        if (name.find('_') != std::string::npos && ends_with(name, platform_module_suffix())) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// 5. The lazy manifest index

// Rows of one record's manifest; false when the index is exhausted (the rebuild then stops).
bool index_record(int ci) {
    // A missing, rejected or mismatched manifest returns true, because it concerns this module
    // alone and the rebuild should go on to the next record. False is kept for a full row table or
    // link pool.
    OverlayCacheRecord& rec = s_records[ci];
    // Cleared before the first early return, so a record whose manifest is refused does not keep
    // counts from an earlier rebuild.
    rec.manifest_entries = rec.indexed_entries = 0;
    rec.manifest_parsed = 0;
    char manifest_path[kOverlayPathMax + 16];
    if (!overlay_manifest_path(rec.path, manifest_path, sizeof manifest_path)) return true;
    OverlayManifest manifest;
    OverlayManifestError why;
    if (!parse_manifest(manifest_path, &manifest, &why)) {
        if (why.unreadable) return true;  // a module without manifest is refused when it is loaded
        if (why.line > 0)
            overlay_loader_report("manifest %s rejected at line %d (%s) -- left to the interpreter", manifest_path,
                                  why.line, why.reason);
        else
            overlay_loader_report("manifest %s rejected (%s) -- left to the interpreter", manifest_path, why.reason);
        return true;
    }
    // The segment comes from the folder name (cache_seg_from_path), and a manifest that disagrees
    // adds no rows at all.
    if (manifest.segment != rec.segment) {
        overlay_loader_report("manifest %s names segment 0x%08X, its directory 0x%08X -- left to the interpreter",
                              manifest_path, manifest.segment, rec.segment);
        return true;
    }
    rec.manifest_parsed = 1;
    rec.manifest_entries = int32_t(manifest.entries.size());
    for (const OverlayManifestEntry& fn : manifest.entries) {
        // Skipped entries still count in manifest_entries, so indexed_entries can be the smaller
        // of the two.
        if (!fn.valid || fn.range_count < 1) continue;
        // The bit is set ahead of the capacity test, so the entry that finds the table full is
        // still marked although it gets no row.
        overlay_entry_bit_set(fn.entry & kOverlayPhysMask);
        if (s_row_count == kOverlayLazyRowCap) return false;
        const int32_t row = s_row_count++;
        s_rows[row] = OverlayLazyRow{ci, fn, 0, OVERLAY_LAZY_UNTESTED, -1, -1, -1};
        // Pushing at the head reverses the manifest order: the module chain starts at the last
        // entry indexed.
        s_rows[row].next_same_module = s_module_head[ci];
        s_module_head[ci] = row;
        // Lookups in overlay_lazy_hash_head use the same hash. Records are indexed in ascending
        // order and rows pushed at the head, so a walk meets rows of higher record indexes first;
        // chain order says nothing about tier priority.
        const uint32_t h = overlay_entry_hash(fn.entry);
        s_rows[row].next_same_hash = s_hash_head[h];
        s_hash_head[h] = row;
        if (s_hash_tail[h] < 0) s_hash_tail[h] = row;
        ++rec.indexed_entries;
        // Ranges outside RAM are not watched. For the others the address loses its segment bits
        // and is then folded by the RAM mask in force.
        for (int r = 0; r < fn.range_count; ++r)
            if (overlay_range_in_ram(fn.range_start[r], fn.range_len[r]))
                overlay_watch_set_range(fn.range_start[r] & kOverlayPhysMask & g_psx_ram_mask, fn.range_len[r]);
        // On failure the row stays counted and in its hash and module chains, but may be linked to
        // just some of its pages. s_lazy_overflow tells callers that the index is incomplete.
        if (!overlay_page_index_link(s_lazy_pages, row, fn.range_start, fn.range_len, fn.range_count)) return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// 2. Configuration and paths

bool overlay_cache_configure(const char* root, const char* game_id, uint32_t config_hash) {
    root = root ? root : "";
    game_id = game_id ? game_id : "";
    // Both lengths are checked before either copy, so a refusal leaves the previous configuration
    // whole and the strcpy calls below cannot overrun.
    if (std::strlen(root) > kRootMax || std::strlen(game_id) > kGameIdMax) {
        overlay_loader_report("overlay cache root or game id too long (%zu, %zu characters; at most %zu and %zu)",
                              std::strlen(root), std::strlen(game_id), kRootMax, kGameIdMax);
        return false;
    }
    std::strcpy(s_root, root);
    std::strcpy(s_game_id, game_id);
    s_config_hash = config_hash;
    return true;
}

// This and the next getter return the static buffers themselves, so the text behind a kept pointer
// changes with the next configure or reset.
const char* overlay_cache_root() { return s_root; }
const char* overlay_cache_game_id() { return s_game_id; }
uint32_t overlay_cache_config_hash() { return s_config_hash; }

// The generation, code generator hash and config hash are part of the folder name, so changing one
// of them makes the scan read another folder instead of mixing modules. A config hash of 0x1A
// appears as "gc0000001a".
bool overlay_cache_code_folder(const char* tier, char* out, size_t size) {
    const int n = std::snprintf(out, size, "%s/%s/%s/%s/cg%d_%08x_gc%08x_f%u", s_root, s_game_id, tier, kArch,
                                kOverlayCodegenGeneration, kCodegenHash, s_config_hash, 0u);
    return n >= 0 && size_t(n) < size;
}

// "/c/x.so" becomes "/c/x.ranges". That is longer than the module path, which is why index_record
// gives its buffer room beyond kOverlayPathMax. On false nothing is written.
bool overlay_manifest_path(const char* module_path, char* out, size_t size) {
    const std::string path(module_path ? module_path : "");
    const char* suffix = platform_module_suffix();
    if (!ends_with(path, suffix)) return false;
    const std::string manifest = path.substr(0, path.size() - std::strlen(suffix)) + ".ranges";
    if (manifest.size() + 1 > size) return false;
    std::memcpy(out, manifest.c_str(), manifest.size() + 1);
    return true;
}

// The marker sits beside the module: "/c/x.so" is resident when "/c/x.resident" contains the
// marker text within its first 255 bytes. An empty or unrelated file of that name is not enough.
int cache_path_is_bios_resident(const char* module_path) {
    const std::string path(module_path ? module_path : "");
    const char* suffix = platform_module_suffix();
    if (!ends_with(path, suffix)) return 0;
    const std::string marker = path.substr(0, path.size() - std::strlen(suffix)) + ".resident";
    std::FILE* f = std::fopen(marker.c_str(), "rb");
    if (!f) return 0;
    char head[256];
    const size_t n = std::fread(head, 1, 255, f);
    std::fclose(f);
    // The view carries the length actually read, so the buffer needs no terminator and a short
    // file is searched just as far as it goes.
    const std::string_view text(head, n);
    return text.find(kResidentMarker) != std::string_view::npos ? 1 : 0;
}

// Expects a path to a file and looks at the folder holding it: "/c/seg-kseg1/x.so" gives
// 0xA0000000. Other folder names, and a null path, give 0x80000000.
uint32_t cache_seg_from_path(const char* module_path) {
    const std::string folder = parent_of(module_path ? module_path : "");
    const size_t slash = folder.rfind('/');
    const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
    // File names are case-sensitive here, so the segment folders are matched exactly.
    if (name == "seg-kuseg") return 0x00000000;
    if (name == "seg-kseg1") return 0xA0000000;
    return 0x80000000;
}

// ---------------------------------------------------------------------------------------------
// 3. Trust

bool overlay_cache_path_trusted(const char* path) {
    uint32_t mode = 0;
    // A null path is refused and reported as an empty name with mode 0.
    if (!path || !platform_path_private_to_user(path, &mode)) return report_untrusted(path ? path : "", mode);
    if (!folders_trusted(parent_of(path))) return false;
    // A link is judged where it leads, up to the top.
    std::string where;
    return platform_path_folders_trusted(path, &where, &mode) || report_untrusted(where.c_str(), mode);
}

// The same three checks as overlay_cache_path_trusted, in the same order but without reports, for
// callers to whom a refusal is an ordinary answer.
bool overlay_cache_path_private(const char* path) {
    uint32_t mode = 0;
    return path && platform_path_private_to_user(path, &mode) && folders_trusted(parent_of(path), false) &&
           platform_path_folders_trusted(path, nullptr, nullptr);
}

bool overlay_cache_create_folder(const char* path) { return platform_folder_create_private(path); }

// ---------------------------------------------------------------------------------------------
// 4. Scanning folders, the ABI sweep

int scan_one_cache_dir(const char* folder, int priority) {
    std::error_code ec;
    // A missing folder is normal, for instance a segment folder that was never created. Testing it
    // first keeps it from being reported as a refusal by the next check.
    if (!std::filesystem::is_directory(folder, ec)) return 0;
    if (!folders_trusted(folder)) return 0;
    // cache_seg_from_path drops the last component, so a dummy file name is added to make it look
    // at this folder.
    const uint32_t segment = cache_seg_from_path((std::string(folder) + "/x").c_str());
    int added = 0;
    for (const std::string& name : folder_names(folder, false)) {
        if (!module_file_name(name)) continue;
        char path[kOverlayPathMax + 1];
        if (!join(path, sizeof path, folder, name.c_str())) {
            report_long_path(folder, name.c_str());
            continue;
        }
        // Scanning a folder again adds just its new files. A known path keeps its record,
        // including the priority and write time from the scan that added it.
        if (overlay_cache_find(path) >= 0) continue;
        // Tested after the duplicate check, so rescanning known files with a full index does not
        // raise this report.
        if (s_record_count == kOverlayCacheCap) {
            overlay_loader_report("*** CACHE INDEX FULL (%d): further DLLs in %s are being IGNORED — their "
                                  "regions will run interpreted. Raise CACHE_IDX_CAP.",
                                  kOverlayCacheCap, folder);
            break;
        }
        uint32_t mode = 0;
        if (!platform_path_private_to_user(path, &mode)) {
            report_untrusted(path, mode);
            continue;
        }
        // The record is built in the first free slot and becomes visible when the count is raised
        // at the end.
        OverlayCacheRecord& rec = s_records[s_record_count];
        rec = OverlayCacheRecord{};
        psx_overlay_cache_name_parse(name.c_str(), &rec.region, &rec.name_crc);
        rec.segment = segment;
        // An unreadable write time is stored as 0 and does not keep the module out of the index.
        if (!platform_file_write_time(path, &rec.last_write)) rec.last_write = 0;
        rec.priority = uint8_t(priority);
        rec.loaded_stamp = -1;
        std::memcpy(rec.path, path, std::strlen(path) + 1);
        rec.bios_resident = cache_path_is_bios_resident(path);
        ++s_record_count;
        ++added;
    }
    return added;
}

void abi_preflight_sweep(const char* folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec) || !folders_trusted(folder)) return;
    char marker[kOverlayPathMax + 32];
    char marker_name[32];
    // The ABI version is part of the marker name, so a build with another version finds no marker
    // and opens the modules again.
    std::snprintf(marker_name, sizeof marker_name, ".abi_%08x.ok", unsigned(PSX_OVERLAY_ABI_VERSION));
    if (!join(marker, sizeof marker, folder, marker_name)) return;
    if (std::filesystem::exists(marker, ec)) return;
    int rejected = 0, kept = 0;
    for (const std::string& name : folder_names(folder, false)) {
        if (!module_file_name(name)) continue;
        char path[kOverlayPathMax + 1];
        if (!join(path, sizeof path, folder, name.c_str())) continue;
        // Only indexed modules are mapped: the scan has already refused the untrusted ones.
        const int index = overlay_cache_find(path);
        if (index < 0) continue;
        PlatformModule* module = platform_module_open(path, nullptr);
        const auto abi = reinterpret_cast<OverlayAbiFn>(platform_module_symbol(module, PSX_OVERLAY_EXPORT_ABI));
        // The function lives inside the module, so it has to be called before the module is
        // closed. A module without the export counts as stale.
        const bool current = abi && abi() == PSX_OVERLAY_ABI_VERSION;
        platform_module_close(module);
        if (current) {
            ++kept;
        } else {
            // The loop goes by file name and looks up the index afresh each time, so the record
            // moved into this slot is still found. The file itself stays on disk.
            remove_record(index);
            ++rejected;
        }
    }
    if (rejected) overlay_loader_report("abi preflight: rejected %d stale DLL(s), kept %d in %s", rejected, kept, folder);
    // Failing to create the marker is harmless: the next sweep opens the modules again.
    const int fd = platform_file_create_new(marker);
    if (fd >= 0) platform_file_close(fd);
}

void scan_tier_cache_dirs(const char* tier, int priority) {
    char folder[kOverlayPathMax + 1];
    if (!overlay_cache_code_folder(tier, folder, sizeof folder)) {
        overlay_loader_report("cache path too long (over %zu characters), skipped: %s/%s/%s/...", kOverlayPathMax,
                              s_root, s_game_id, tier);
        return;
    }
    // The empty name stands for the code folder itself, whose modules get segment 0x80000000; the
    // two subfolders hold the other segments.
    for (const char* sub : {"", "seg-kuseg", "seg-kseg1"}) {
        char path[kOverlayPathMax + 1];
        if (!*sub) std::strcpy(path, folder);
        else if (!join(path, sizeof path, folder, sub)) {
            report_long_path(folder, sub);
            continue;
        }
        // The scan has to come before the sweep, which opens just the modules it finds in the
        // index.
        scan_one_cache_dir(path, priority);
        abi_preflight_sweep(path);
    }
}

namespace {

// Calls `found` (the name this build reads, the other name) for every code folder of the tier that
// holds modules and is not the one this build reads, in name order, until it answers false.
template <typename Found>
void for_each_other_tag(const char* tier, Found found) {
    char expected[kOverlayPathMax + 1], tier_folder[kOverlayPathMax + 1];
    if (!overlay_cache_code_folder(tier, expected, sizeof expected)) return;
    const int n = std::snprintf(tier_folder, sizeof tier_folder, "%s/%s/%s/%s", s_root, s_game_id, tier, kArch);
    if (n < 0 || size_t(n) >= sizeof tier_folder) return;
    // The folder format always contains slashes, so strrchr cannot return null here.
    const char* expected_name = std::strrchr(expected, '/') + 1;
    for (const std::string& name : folder_names(tier_folder, true)) {
        // Folders whose names do not start with "cg" are not code folders and are passed over.
        if (name.compare(0, 2, "cg") != 0 || name == expected_name) continue;
        char folder[kOverlayPathMax + 1];
        if (!join(folder, sizeof folder, tier_folder, name.c_str()) || !folder_has_modules(folder)) continue;
        if (!found(expected_name, name)) return;
    }
}

}  // namespace

int overlay_cache_find_other_tag(const char* tier, char* out, size_t size) {
    int result = 0;
    // Answering false stops the walk at the first match. If that name does not fit, the result
    // stays 0 and later folders are not tried.
    for_each_other_tag(tier, [&](const char*, const std::string& name) {
        if (name.size() + 1 <= size) {
            std::memcpy(out, name.c_str(), name.size() + 1);
            result = 1;
        }
        return false;
    });
    return result;
}

void warn_on_cgtag_mismatch(const char* tier) {
    for_each_other_tag(tier, [&](const char* expected, const std::string& name) {
        overlay_loader_report("*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under %s/%s. "
                              "The autocompile is writing to a DIFFERENT codegen/config hash than this runtime reads "
                              "-> ALL overlays run INTERPRETED (slow). Fix overlay_autocompile_cmd's "
                              "--recompiler/--runtime-include to match THIS build's framework.",
                              tier, expected, tier, name.c_str());
        // Answering true continues the walk, so each mismatched folder gets its own report.
        return true;
    });
}

void scan_cache_dir() {
    // The gcc tier is scanned first, so when the index fills up it is tcc modules that find no
    // room. Its priority number is also the higher one.
    scan_tier_cache_dirs("gcc", 2);
    scan_tier_cache_dirs("tcc", 1);
    // Records kept from an earlier scan are skipped by scan_one_cache_dir, so their resident flag
    // is refreshed here in case a marker file came or went.
    for (int i = 0; i < s_record_count; ++i) s_records[i].bios_resident = cache_path_is_bios_resident(s_records[i].path);
    // Must follow both tier scans: their sweeps may have moved records, and the function counts
    // printed below are filled in here.
    rebuild_lazy_manifest_index();
    // Other code folders are worth a warning just when nothing was indexed; one usable module in
    // either tier silences it.
    if (s_record_count == 0) {
        warn_on_cgtag_mismatch("gcc");
        warn_on_cgtag_mismatch("tcc");
    }
    if (vessik_env_record().native.overlay_cache_inventory.on) {
        std::fprintf(stderr, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n", s_record_count, kArch);
        for (int i = 0; i < s_record_count; ++i) {
            const OverlayCacheRecord& rec = s_records[i];
            const char* slash = std::strrchr(rec.path, '/');
            std::fprintf(stderr, "  [%d] %s (region=0x%08X, functions=%d%s)\n", i, slash ? slash + 1 : rec.path,
                         rec.region, rec.indexed_entries, rec.bios_resident ? ", BIOS-resident" : "");
        }
        std::fflush(stderr);
    }
}

// ---------------------------------------------------------------------------------------------
// 5. The lazy manifest index

void rebuild_lazy_manifest_index() {
    // Rows are rebuilt from nothing, so validation results are lost and each row starts again as
    // OVERLAY_LAZY_UNTESTED. Row and link numbers held from before a rebuild no longer mean the
    // same thing.
    std::memset(s_entry_bits, 0, sizeof s_entry_bits);
    s_row_count = s_link_count = 0;
    s_lazy_overflow = 0;
    empty_chains();
    for (int ci = 0; ci < s_record_count; ++ci) {
        if (!index_record(ci)) {
            // Rows made so far stay usable; the remaining records simply have none.
            s_lazy_overflow = 1;
            break;
        }
    }
    // Runs last, also after an overflow, because the memset above cleared all entry bits,
    // including those set from outside this index.
    overlay_loader_mark_candidate_entries();
}

// False means the pool ran out; links made before that stay in place. Ranges outside RAM and empty
// ranges are skipped without counting as failures.
bool overlay_page_index_link(const OverlayPageIndex& index, int32_t item, const uint32_t* starts,
                             const uint32_t* lengths, int count) {
    for (int r = 0; r < count; ++r) {
        const uint32_t start = starts[r] & kOverlayPhysMask;
        if (start >= kOverlayRamLimit || lengths[r] == 0) continue;
        const uint32_t first = start >> 12;
        // The sum is taken in 64 bits so that a huge length cannot wrap, and the result is clamped
        // to the last page. Start 0x10FF0 with length 0x20 ends at 0x1100F, covering pages 0x10
        // and 0x11; a second range at 0x11800 then finds the item already at the tail of page
        // 0x11.
        const uint32_t last = std::min<uint32_t>((uint64_t(start) + lengths[r] - 1) >> 12, kOverlayPages - 1);
        for (uint32_t page = first; page <= last; ++page) {
            // Items are linked one at a time, so one already in this page is its newest link: two
            // ranges that share a page, however many pages the item covers, link it there once.
            if (index.tail[page] >= 0 && index.links[index.tail[page]].item == item) continue;
            if (*index.count == index.cap) return false;
            const int32_t link = (*index.count)++;
            index.links[link] = OverlayPageLink{item, -1};
            // Appending at the tail keeps items in link order and puts the newest where the
            // duplicate check above looks.
            if (index.tail[page] < 0) index.head[page] = link;
            else index.links[index.tail[page]].next = link;
            index.tail[page] = link;
        }
    }
    return true;
}

int overlay_lazy_row_validate(int row) {
    if (row < 0 || row >= s_row_count) return 0;
    OverlayLazyRow& r = s_rows[row];
    // The stored state goes in, so the check can take an earlier result into account. Just the two
    // rehash outcomes change it below; other outcomes leave the state as it was.
    const OverlayCheck check = overlay_ranges_validate(r.fn.range_start, r.fn.range_len, r.fn.range_count, r.fn.crc,
                                                       r.state, &r.gen_sum, nullptr, &r.delay_rule);
    if (check == OVERLAY_CHECK_REHASH_VALID) r.state = OVERLAY_LAZY_MATCH;
    else if (check == OVERLAY_CHECK_REHASH_STALE) r.state = OVERLAY_LAZY_STALE;
    return overlay_check_valid(check) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// 6. Queries

int overlay_cache_count() { return s_record_count; }
// The pointer leads into the record array, and remove_record may put another record in that slot,
// so it should not be kept across a scan.
OverlayCacheRecord* overlay_cache_record(int index) {
    return index >= 0 && index < s_record_count ? &s_records[index] : nullptr;
}
// Compares the text exactly, without canonicalizing: two spellings of one file are two different
// paths here.
int overlay_cache_find(const char* path) {
    if (!path) return -1;
    for (int i = 0; i < s_record_count; ++i)
        if (std::strcmp(s_records[i].path, path) == 0) return i;
    return -1;
}

int overlay_lazy_row_count() { return s_row_count; }
OverlayLazyRow* overlay_lazy_row(int row) { return row >= 0 && row < s_row_count ? &s_rows[row] : nullptr; }
int overlay_lazy_overflow() { return s_lazy_overflow; }
int overlay_lazy_link_count() { return s_link_count; }
// Gives the head of a bucket, -1 when empty. Different entries can share a bucket, so a caller
// walking next_same_hash has to compare each row's entry.
int overlay_lazy_hash_head(uint32_t entry) { return s_hash_head[overlay_entry_hash(entry)]; }
// Bounded by capacity rather than by the live count; slots without a record hold -1 after a
// rebuild.
int overlay_lazy_module_head(int cache_index) {
    return cache_index >= 0 && cache_index < kOverlayCacheCap ? s_module_head[cache_index] : -1;
}
int overlay_lazy_page_head(uint32_t page) { return page < uint32_t(kOverlayPages) ? s_page_head[page] : -1; }
const OverlayPageLink* overlay_lazy_link(int link) { return link >= 0 && link < s_link_count ? &s_links[link] : nullptr; }

// Expects a physical address; misaligned or out-of-RAM ones are ignored. Address 0x10084 is word
// 0x4021, which is bit 1 of element 0x201.
void overlay_entry_bit_set(uint32_t phys) {
    if ((phys & 3) || phys >= kOverlayRamLimit) return;
    s_entry_bits[phys >> 7] |= 1u << ((phys >> 2) & 31);
}

// Uses the same mapping as overlay_entry_bit_set, and the two must change together. Addresses that
// setter ignores read as 0.
int overlay_entry_bit_test(uint32_t phys) {
    if ((phys & 3) || phys >= kOverlayRamLimit) return 0;
    return (s_entry_bits[phys >> 7] >> ((phys >> 2) & 31)) & 1;
}

void overlay_cache_reset() {
    // The count goes to zero first, so the rebuild below finds no records and just clears the
    // rows, chains and entry bits.
    s_record_count = 0;
    s_root[0] = s_game_id[0] = '\0';
    s_config_hash = 0;
    rebuild_lazy_manifest_index();
}

extern "C" uint32_t overlay_loader_codegen_hash(void) { return kCodegenHash; }
extern "C" const char* overlay_loader_arch_abi(void) { return kArch; }
