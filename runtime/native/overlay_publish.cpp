// overlay_publish.cpp — publication of modules compiled while the game runs, rescans of the cache
// tree, code units and admission (see overlay_publish.h).
//
// Containment: a published path is made canonical and must lie inside the canonical cache root, and
// then the file is opened and made canonical again through the open descriptor, so that a link
// swapped in between (or a link that leads out of the cache) is caught before anything is mapped.
// The comparison is exact: on this host two paths that differ only in case are different files.
#include "runtime/native/overlay_publish.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>
#include <vector>

#include "runtime/debug/diagnostics.h"
#include "runtime/core/netplay_slots.h"
#include "runtime/native/overlay_backend.h"
#include "runtime/native/overlay_cache.h"
#include "runtime/native/overlay_dispatch.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/platform/file.h"
#include "runtime/platform/module.h"

namespace {

constexpr int kHostSpanCommit = 3;
constexpr int kHostSpanRescan = 4;
constexpr int kHostSpanDllLoad = 5;
// Longest unit line in characters; buffers add one for the terminator. overlay_loader_unit_line
// cuts a longer one, while overlay_loader_unit_local refuses it.
constexpr size_t kUnitMax = 767;

std::mutex s_root_lock;  // the root is computed once, by whichever thread needs it first
// Set only on success, so a root that does not canonicalize is tried again at the next call.
bool s_root_done;
char s_canonical_root[kOverlayPathMax + 1];

// Units in the local form that overlay_loader_unit_local gives, so that they compare with lines
// made from paths on this host.
std::vector<std::string> s_admitted;
bool s_admission;
// True only while overlay_loader_admit_rescan runs; it lets rescan_impl work although admission is
// on.
bool s_rescan_admitted;
OverlayCodeObserver s_observer;

// The canonical cache root, computed on first need; null (reported) when it does not canonicalize.
const char* canonical_root() {
    std::lock_guard<std::mutex> lock(s_root_lock);
    if (!s_root_done) {
        if (!overlay_path_canonicalize(overlay_cache_root(), s_canonical_root, sizeof s_canonical_root)) {
            overlay_loader_report("publication rejected: cache root %s does not canonicalize", overlay_cache_root());
            return nullptr;
        }
        // under_root expects the slash right after the root's last character, so a trailing one
        // must go: "/a/cache/" becomes "/a/cache".
        size_t n = std::strlen(s_canonical_root);
        while (n > 1 && s_canonical_root[n - 1] == '/') s_canonical_root[--n] = '\0';
        s_root_done = true;
    }
    return s_canonical_root;
}

// The slash test makes the prefix end at a whole component: with root "/a/cache", "/a/cache/m.so"
// passes, while "/a/cache2/m.so" and the root itself do not.
bool under_root(const char* path, const char* root) {
    const size_t n = std::strlen(root);
    return std::strncmp(path, root, n) == 0 && path[n] == '/';
}

bool module_name_ok(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return psx_overlay_cache_name_parse(slash ? slash + 1 : path, nullptr, nullptr) == 1;
}

// The canonical form of `path` when it lies inside the root under a module name.
bool contained(const char* path, const char* root, char* out, size_t size) {
    // Both checks look at the canonical result, not at the path given, so links and parent steps
    // are resolved before they are judged. Use out only when this returns true.
    return overlay_path_canonicalize(path, out, size) && under_root(out, root) && module_name_ok(out);
}

// Asked again at each stage, since the answer can change between preparing a module and committing
// it.
bool loading_refused() {
    return overlay_loader_load_frozen() || overlay_loader_session_interpreted_sealed() ||
           psx_netplay_hooked_resimulating();
}

// Gives a record that owns an open module, or null with nothing left open. The caller must hand
// the record to a commit or to overlay_loader_discard_prepared.
OverlayPreparedModule* prepare_impl(const char* path) {
    if (!overlay_loader_active() || !path || !*path) return nullptr;
    const char* root = canonical_root();
    if (!root) return nullptr;
    char first[kOverlayPathMax + 1];
    if (!contained(path, root, first, sizeof first)) return nullptr;
    const int fd = platform_file_open_read(first);
    if (fd < 0) return nullptr;
    // Zeroed, so module stays null when a check below fails, and that null is what tells failure
    // from success after the descriptor is closed.
    auto* record = static_cast<OverlayPreparedModule*>(std::calloc(1, sizeof(OverlayPreparedModule)));
    // Mapping a module runs its code: only a file that the player alone could have changed.
    if (record && overlay_path_canonicalize_handle(fd, record->path, sizeof record->path) &&
        under_root(record->path, root) && module_name_ok(record->path) && overlay_cache_path_private(record->path))
        record->module = platform_module_open(record->path, nullptr);
    platform_file_close(fd);
    if (record && !record->module) {
        std::free(record);
        record = nullptr;
    }
    return record;
}

// Opening the module happens under a hold on the session seal. A hold that was granted is released
// once, whether or not a record came back.
OverlayPreparedModule* prepare_held(const char* path) {
    if (!overlay_session_seal_hold()) return nullptr;
    OverlayPreparedModule* record = prepare_impl(path);
    overlay_session_seal_release();
    return record;
}

// The unit text lives in a stack buffer, so an observer that needs it after the call must copy it.
void tell(int kind, const char* path) {
    if (!s_observer) return;
    if (!path) {
        s_observer(kind, nullptr);
        return;
    }
    char unit[kUnitMax + 1];
    overlay_loader_unit_line(path, unit, sizeof unit);
    s_observer(kind, unit);
}

// Uses up the record in every case. Returns a positive value when the module was loaded, -2 when
// admission refuses it, and 0 otherwise. from_unit_load marks a call from
// overlay_loader_load_unit, the only way in while admission is on.
int commit_impl(OverlayPreparedModule* record, bool from_unit_load) {
    PlatformModule* module = record->module;
    // Ownership moves to the local pointer, so the module has one owner: either load_one_dll_impl
    // takes it or the close at the end does.
    record->module = nullptr;
    int result = 0;
    char canon[kOverlayPathMax + 1];
    const char* root = overlay_loader_active() && record->path[0] ? canonical_root() : nullptr;
    if (root && contained(record->path, root, canon, sizeof canon)) {
        if (overlay_loader_path_loaded(canon)) {
            // While admission is on, a published module is refused even if its unit is on the
            // list; a unit load passes only for an admitted path.
            result = s_admission ? -2 : 0;
        } else if (s_admission && (!from_unit_load || !overlay_loader_path_admitted(canon))) {
            result = -2;
        } else {
            const uint64_t span = host_span_begin();
            result = load_one_dll_impl(canon, module);  // takes the module, loaded or refused
            host_span_end(kHostSpanDllLoad, span, result);
            // Cleared because the loader now owns the module; the close below would otherwise
            // release it a second time.
            module = nullptr;
            if (result > 0) tell(OVERLAY_CODE_LOADED, canon);
            // Load failures become 0, which leaves -2 to mean refusal by admission alone.
            if (result < 0) result = 0;
        }
    }
    platform_module_close(module);
    std::free(record);
    return result;
}

int rescan_impl() {
    if (!overlay_loader_active() || loading_refused() || (s_admission && !s_rescan_admitted)) return 0;
    const uint64_t span = host_span_begin();
    // Records from this index on are the ones the scan added, and only those are announced as
    // indexed.
    const int before = overlay_cache_count();
    scan_cache_dir();
    for (int i = before; i < overlay_cache_count(); ++i) tell(OVERLAY_CODE_INDEXED, overlay_cache_record(i)->path);
    tell(OVERLAY_CODE_RESCANNED, nullptr);
    load_bios_resident_shards();
    overlay_loader_clear_lazy_miss();  // a new generation and no checked regions
    host_span_end(kHostSpanRescan, span, overlay_cache_count());
    return 1;
}

bool has_dotdot(const char* s) { return std::strstr(s, "..") != nullptr; }

// Ignores case, unlike the containment check, which compares paths exactly.
bool same_unit(const char* path, const char* unit) {
    char line[kUnitMax + 1];
    overlay_loader_unit_line(path, line, sizeof line);
    return strcasecmp(line, unit) == 0;
}

}  // namespace

extern "C" {

OverlayPreparedModule* overlay_loader_prepare_published(const char* path) { return prepare_held(path); }

// Takes the record over even when it returns 0, so the caller must not use or discard it
// afterwards.
int overlay_loader_commit_published(OverlayPreparedModule* record) {
    if (!record) return 0;
    if (loading_refused()) {
        overlay_loader_discard_prepared(record);
        return 0;
    }
    const uint64_t span = host_span_begin();
    const int result = commit_impl(record, false);
    host_span_end(kHostSpanCommit, span, result);
    return result;
}

void overlay_loader_discard_prepared(OverlayPreparedModule* record) {
    if (!record) return;
    platform_module_close(record->module);
    std::free(record);
}

int overlay_loader_rescan(void) { return rescan_impl(); }

int overlay_loader_admit_rescan(void) {
    s_rescan_admitted = true;
    const int done = rescan_impl();
    s_rescan_admitted = false;
    return done;
}

// Starts with an empty list: units admitted in an earlier round do not carry over.
void overlay_loader_admit_begin(void) {
    s_admitted.clear();
    s_admitted.reserve(256);
    s_admission = true;
}

int overlay_loader_admit(const char* unit) {
    if (!s_admission || !unit || !*unit) return 0;
    char local[kUnitMax + 1];
    if (!overlay_loader_unit_local(unit, local, sizeof local)) return 0;
    // A unit already listed counts as success and is not added twice. Because the local form is
    // compared, the same unit named for two platforms makes one entry.
    for (const std::string& u : s_admitted)
        if (strcasecmp(u.c_str(), local) == 0) return 1;
    // Running out of memory is answered with 0, as no exception may leave this C interface.
    try {
        s_admitted.emplace_back(local);
    } catch (...) {
        return 0;
    }
    return 1;
}

void overlay_loader_admit_end(void) {
    s_admitted.clear();
    s_admission = false;
}

int overlay_loader_admission_on(void) { return s_admission ? 1 : 0; }

int overlay_loader_path_admitted(const char* path) {
    if (!path) return 0;
    for (const std::string& u : s_admitted)
        if (same_unit(path, u.c_str())) return 1;
    return 0;
}

// Keeps what follows the last game-id component, or the whole path when there is none: with game
// id "G", "/c/G/x/linux-x64/m.so" gives "x/linux-x64/m.so". Returns 1 when the text was cut to
// fit, and 0 when it fits or the arguments are unusable, so 0 alone does not prove a line was
// written.
int overlay_loader_unit_line(const char* path, char* out, int size) {
    if (!out || size <= 0) return 0;
    out[0] = '\0';
    if (!path) return 0;
    const char* game = overlay_cache_game_id();
    const size_t glen = game ? std::strlen(game) : 0;
    const char* start = path;
    if (glen) {
        for (const char* p = path; *p; ++p)
            if ((*p == '/' || *p == '\\') && std::strncmp(p + 1, game, glen) == 0 && (p[1 + glen] == '/' || p[1 + glen] == '\\'))
                start = p + glen + 2;
    }
    const size_t cap = std::min(kUnitMax, size_t(size - 1));
    size_t n = 0;
    for (; start[n] && n < cap; ++n) out[n] = start[n] == '\\' ? '/' : start[n];
    out[n] = '\0';
    return start[n] != '\0' ? 1 : 0;
}

// Rewrites a unit built for another platform to this host's tag and module suffix:
// "a/win-x64/m.dll" becomes "a/linux-x64/m" plus the suffix. Anything else is copied unchanged.
// Returns 0 when the result does not fit, and out then holds a cut text that must not be used.
int overlay_loader_unit_local(const char* unit, char* out, int size) {
    if (!unit || !out || size <= 0) return 0;
    const char* first = std::strchr(unit, '/');
    const char* second = first ? std::strchr(first + 1, '/') : nullptr;
    const char* last = std::strrchr(unit, '/');
    const char* dot = last ? std::strrchr(last, '.') : nullptr;
    if (second && dot) {
        const char* tag = first + 1;
        const size_t tag_len = size_t(second - tag);
        auto starts = [&](const char* s) { return std::strncmp(tag, s, std::strlen(s)) == 0; };
        // The length tests ask for at least one character after the dash, so a bare "win-" or
        // "linux-" is not taken for a platform tag.
        const bool foreign = tag_len > 4 && (starts("win-") || (tag_len >= 7 && (starts("linux-") || starts("macos-"))));
        const bool module = std::strcmp(dot, ".dll") == 0 || std::strcmp(dot, ".so") == 0;
        if (foreign && module) {
            const int n = std::snprintf(out, size_t(size), "%.*s/%s%.*s%s", int(first - unit), unit, "linux-x64",
                                        int(dot - second), second, platform_module_suffix());
            return n >= 0 && n < size ? 1 : 0;
        }
    }
    const int n = std::snprintf(out, size_t(size), "%s", unit);
    return n >= 0 && n < size ? 1 : 0;
}

int overlay_loader_unit_present(const char* unit) {
    // A unit with ".." could name a file outside the game's directory, so it is refused before any
    // path is built; this also refuses two dots inside a name.
    if (!overlay_loader_active() || !unit || !*unit || has_dotdot(unit)) return 0;
    char local[kUnitMax + 1];
    if (!overlay_loader_unit_local(unit, local, sizeof local)) return 0;
    // A loaded module counts as present even if its file can no longer be opened.
    for (int i = 0; i < overlay_loader_loaded_path_count(); ++i)
        if (same_unit(overlay_loader_loaded_path(i), local)) return 1;
    char path[kOverlayPathMax + 1];
    const int n = std::snprintf(path, sizeof path, "%s/%s/%s", overlay_cache_root(), overlay_cache_game_id(), local);
    if (n < 0 || size_t(n) >= sizeof path) return 0;
    const int fd = platform_file_open_read(path);
    if (fd < 0) return 0;
    platform_file_close(fd);
    return 1;
}

// Returns 0 when the unit is not present, 1 when it is loaded, and -1 when it is present but could
// not be loaded now.
int overlay_loader_load_unit(const char* unit) {
    if (!overlay_loader_unit_present(unit)) return 0;
    char local[kUnitMax + 1];
    // The result needs no check: overlay_loader_unit_present has just made the same conversion
    // into a buffer of the same size.
    overlay_loader_unit_local(unit, local, sizeof local);
    // Comes before the refusal test, so a unit that is already loaded answers 1 even while loading
    // is refused.
    for (int i = 0; i < overlay_loader_loaded_path_count(); ++i)
        if (same_unit(overlay_loader_loaded_path(i), local)) return 1;
    if (loading_refused()) return -1;
    char path[kOverlayPathMax + 1];
    const int n = std::snprintf(path, sizeof path, "%s/%s/%s", overlay_cache_root(), overlay_cache_game_id(), local);
    if (n < 0 || size_t(n) >= sizeof path) return -1;
    OverlayPreparedModule* record = prepare_held(path);
    if (!record) return -1;
    if (loading_refused()) {
        overlay_loader_discard_prepared(record);
        return -1;
    }
    const uint64_t span = host_span_begin();
    const int result = commit_impl(record, true);
    host_span_end(kHostSpanCommit, span, result);
    return result > 0 ? 1 : -1;
}

// Returns one newline-ended line per unit, indexed files first and then loaded modules the index
// lacks. The caller releases the text with free. An empty set gives an empty string, whereas null
// means the loader is inactive or memory ran out; count is 0 in all three cases.
char* overlay_loader_code_set_lines(int* count) {
    if (count) *count = 0;
    if (!overlay_loader_active()) return nullptr;
    std::vector<std::string> lines;
    char unit[kUnitMax + 1];
    for (int i = 0; i < overlay_cache_count(); ++i) {
        overlay_loader_unit_line(overlay_cache_record(i)->path, unit, sizeof unit);
        lines.emplace_back(unit);
    }
    // Fixed before loaded modules are appended, so each of those is compared with the index lines
    // only and not with one another.
    const size_t indexed = lines.size();
    for (int i = 0; i < overlay_loader_loaded_path_count(); ++i) {
        overlay_loader_unit_line(overlay_loader_loaded_path(i), unit, sizeof unit);
        bool seen = false;
        for (size_t j = 0; j < indexed && !seen; ++j) seen = lines[j] == unit;
        if (!seen) lines.emplace_back(unit);
    }
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (!out) return nullptr;
    std::memcpy(out, text.c_str(), text.size() + 1);
    if (count) *count = int(lines.size());
    return out;
}

void overlay_loader_set_code_observer(OverlayCodeObserver observer) { s_observer = observer; }

void overlay_publish_test_reset(void) {
    // The lock covers the root alone. The admission state and the observer are used without it
    // elsewhere, so reset only while no other call here is running.
    std::lock_guard<std::mutex> lock(s_root_lock);
    s_root_done = false;
    s_canonical_root[0] = '\0';
    s_admitted.clear();
    s_admission = false;
    s_rescan_admitted = false;
    s_observer = nullptr;
}

}  // extern "C"
