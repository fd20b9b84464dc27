// savestate_store.cpp — the save-state slots and their files (see savestate_store.h), and the pieces
// the poll and rewind share with it (savestate_internal.h).
#include "runtime/state/savestate_store.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "runtime/config/atomic_file.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/file.h"
#include "runtime/platform/file_info.h"
#include "runtime/platform/path.h"
#include "runtime/state/savestate_internal.h"
#include "runtime/state/savestate_requests.h"
#include "vessik_byte_order.h"

namespace fs = std::filesystem;

namespace savestate {

namespace {

// Size of the root, folder and working path buffers. copy_text cuts longer text to 511 characters
// and a terminator instead of overrunning them.
constexpr size_t kPathBytes = 512;
constexpr size_t kTokenBytes = 32;
// 6 + 64 + 1 = 71, the last byte being the terminator. valid_scope insists on exactly 64
// characters, so the snprintf of the token never cuts it.
constexpr size_t kContentTokenBytes = 71;  // "_mods_" and 64 characters
constexpr int kRosterMax = 8;
constexpr uint32_t kThumbMagic = 0x48545350;  // "PSTH"
// Three little-endian words (magic, width, height) make the 12-byte header, then come four bytes
// for each pixel.
constexpr size_t kThumbBytes = 12 + 4 * kThumbPixels;
constexpr uint32_t kImageMagic = 0x50535842;  // "BXSP"
constexpr size_t kMaxSlotFile = 16u << 20;
constexpr const char* kMigrationMarker = ".pst_bios_isolated";

// The one shared record behind every function here. savestate_configure fills identity and
// folders, while the disc and content setters change their own fields independently, so a
// configure leaves disc, roster and content scope as they were. `content_valid` starts at 1
// because a run without mods never has to set a scope; `cross_disc_off` is stored negated, so a
// zeroed record allows states of other discs.
struct Store {
    uint32_t configured = 0;
    uint32_t bios = 0, entry = 0;
    char root[kPathBytes] = "";
    char token[kTokenBytes] = "";
    uint32_t wordsum = 0;
    char dir[kPathBytes] = "";
    int disc = 0;
    int roster[kRosterMax] = {};
    int roster_count = 0;
    uint32_t cross_disc_off = 0;
    char content_token[kContentTokenBytes] = "";
    uint32_t content_valid = 1;
};
Store s;

// Stands in while no host is registered, so calls() can return a reference in every case and
// callers only have to test the single function pointers.
const MachineImageSaveStateCalls kNoCalls{};

// Copies `text` into a fixed buffer, cut to fit.
void copy_text(char* out, size_t size, const char* text) {
    // A null text becomes the empty string, and the result is terminated even when it is cut.
    std::snprintf(out, size, "%s", text ? text : "");
}

// Drops trailing slashes and backslashes, keeping at least `keep` characters.
void trim_separators(char* path, size_t keep) {
    size_t n = std::strlen(path);
    while (n > keep && (path[n - 1] == '/' || path[n - 1] == '\\')) path[--n] = '\0';
}

fs::path fs_path(const char* utf8) { return platform_path_from_utf8(utf8); }

// Every prefix of the path that ends before a separator (a drive prefix such as "C:" left alone),
// then the whole path; errors, an existing folder among them, are ignored.
void ensure_dir(const char* path) {
    char p[kPathBytes];
    copy_text(p, sizeof p, path);
    // Keeping two characters leaves a bare drive such as "C:" whole.
    trim_separators(p, 2);
    if (!p[0]) return;
    std::error_code ec;
    const size_t n = std::strlen(p);
    // Starts at 1 so that a leading slash is not cut to an empty path. For "C:/a/b" the separator
    // at 2 is passed over, "C:/a" is made at the next one, and the call after the loop makes
    // "C:/a/b". Parents have to come first because create_directory makes one level only.
    for (size_t i = 1; i < n; ++i) {
        if (p[i] != '/' && p[i] != '\\') continue;
        if (i == 2 && p[1] == ':') continue;
        const char saved = p[i];
        p[i] = '\0';
        fs::create_directory(fs_path(p), ec);
        p[i] = saved;
    }
    fs::create_directory(fs_path(p), ec);
}

// The folder part of a file path ("" when it has none).
void folder_of(const char* file, char* out, size_t size) {
    copy_text(out, size, file);
    char* cut = std::strrchr(out, '/');
    char* back = std::strrchr(out, '\\');
    // The later of the two separators wins, so "a/b\c" gives "a/b" and mixed paths are cut at the
    // right place.
    if (back && (!cut || back > cut)) cut = back;
    if (cut) *cut = '\0';
    else out[0] = '\0';
}

// An empty file counts as absent. A write time that cannot be read is reported as 0 and the file
// still counts as present, so callers must not take time 0 for a missing file.
bool file_nonempty(const char* path, uint64_t* mtime_ns = nullptr) {
    std::error_code ec;
    const fs::path p = fs_path(path);
    if (!fs::is_regular_file(p, ec)) return false;
    const uintmax_t n = fs::file_size(p, ec);
    if (ec || n == 0) return false;
    if (mtime_ns && !platform_file_write_time(path, mtime_ns)) *mtime_ns = 0;
    return true;
}

// Up to `max` bytes from the start of the file, and its length; false when it cannot be read.
bool read_prefix(const char* path, size_t max, std::vector<uint8_t>& out, uint64_t* file_size) {
    out.clear();
    const int fd = platform_file_open_read(path);
    if (fd < 0) return false;
    uint64_t size = 0;
    bool ok = platform_file_size(fd, &size);
    if (ok) {
        // Reads the smaller of the file and `max`, yet `file_size` receives the full length, which
        // lets callers tell a cut read from a complete one. An empty file succeeds with an empty
        // buffer.
        out.resize(size < max ? size_t(size) : max);
        ok = out.empty() || platform_file_read(fd, out.data(), out.size()) == int64_t(out.size());
    }
    platform_file_close(fd);
    if (!ok) out.clear();
    if (file_size) *file_size = size;
    return ok;
}

// The slot's file with `ext` for the disc it resolves to; `current_when_none` names the current
// disc's file when nothing resolves (else there is no name then).
bool resolved_file(int slot, const char* ext, char* out, bool current_when_none) {
    // Without a disc scope there is nothing to resolve, and the name carries no disc part.
    if (s.disc <= 0) return slot_file(slot, 0, ext, out);
    const int disc = resolve_disc(slot);
    if (disc == 0 && !current_when_none) {
        out[0] = '\0';
        return false;
    }
    return slot_file(slot, disc ? disc : s.disc, ext, out);
}

// ---- Migration of states from before the per-BIOS folders -------------------------------------

// "state_", 1 to 8 hexadecimal digits, "_slot", two decimal digits, ".pst": a numbered slot with no
// disc part, mod token or quick slot.
bool legacy_name(const std::string& name) {
    // compare from position 0 copes with names shorter than six characters, so no length test is
    // needed first.
    if (name.compare(0, 6, "state_") != 0) return false;
    size_t i = 6, digits = 0;
    while (i < name.size() && std::isxdigit(static_cast<unsigned char>(name[i]))) ++i, ++digits;
    if (digits < 1 || digits > 8) return false;
    // The 11 characters after the digits are "_slot" (5), two digits and ".pst" (4). In
    // "state_80010000_slot03.pst" the digits end at 14 and 14 + 11 = 25 is the whole length. This
    // test comes first and keeps the indexing after it in range.
    return name.size() == i + 11 && name.compare(i, 5, "_slot") == 0 &&
           std::isdigit(static_cast<unsigned char>(name[i + 5])) &&
           std::isdigit(static_cast<unsigned char>(name[i + 6])) && name.compare(i + 7, 4, ".pst") == 0;
}

// "state_*.pst" with no disc part after the entry PC.
bool unscoped_state_name(const std::string& name) {
    // 10 is "state_" plus ".pst", the shortest name in which the two do not overlap.
    if (name.size() < 10 || name.compare(0, 6, "state_") != 0 || name.compare(name.size() - 4, 4, ".pst") != 0)
        return false;
    size_t i = 6;
    while (i < name.size() && std::isxdigit(static_cast<unsigned char>(name[i]))) ++i;
    return name.compare(i, 5, "_disc") != 0;
}

// The BIOS folder a legacy state belongs to, by the BIOS checksum in its header.
const char* legacy_token(const fs::path& file, uint32_t vesbios_wordsum) {
    // The first 12 bytes are magic, version and BIOS checksum. A file that is unreadable, shorter
    // or of another version falls through to the default folder, as does every file when
    // `vesbios_wordsum` is 0.
    std::vector<uint8_t> head;
    if (vesbios_wordsum != 0 && read_prefix(platform_path_to_utf8(file).c_str(), 12, head, nullptr) &&
        head.size() == 12) {
        const uint32_t version = vessik_le32(&head[4]);
        if (vessik_le32(&head[0]) == kImageMagic && (version == 13 || version == 14) &&
            vessik_le32(&head[8]) == vesbios_wordsum)
            return "vesbios";
    }
    return "scph1001";
}

// Only the marker's existence is tested later; the counts are for a reader. If it cannot be
// stored, the next configure simply scans the root again.
void write_marker(const std::string& root, int moved, int skipped) {
    char text[128];
    const int n = std::snprintf(text, sizeof text, "vessik-pst-bios-isolated-v1\nmoved=%d\nskipped=%d\n", moved, skipped);
    holvan_atomic_file_store((root + "/" + kMigrationMarker).c_str(), text, uint64_t(n));
}

// Moves numbered states lying directly in the root into a folder per BIOS. The marker is tested
// before anything else, so a root that has one is not scanned again.
void migrate_legacy_pst_by_bios(const char* root, uint32_t vesbios_wordsum) {
    if (!root[0]) return;
    const std::string root_text = root;
    std::error_code ec;
    if (fs::exists(fs_path((root_text + "/" + kMigrationMarker).c_str()), ec)) return;
    ensure_dir(root);
    int moved = 0, skipped = 0;
    std::vector<fs::path> files;
    // The names are collected before any rename, because what a directory iterator shows is
    // unspecified once entries are added or removed under it.
    for (fs::directory_iterator it(fs_path(root), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = platform_path_to_utf8(it->path().filename());
        std::error_code kind;
        if (legacy_name(name) && it->is_regular_file(kind)) files.push_back(it->path());
    }
    for (const fs::path& file : files) {
        const std::string folder = root_text + "/" + legacy_token(file, vesbios_wordsum);
        ensure_dir(folder.c_str());
        const std::string to = folder + "/" + platform_path_to_utf8(file.filename());
        // Never overwrites: when the BIOS folder already holds that name, the old file stays in
        // the root and is counted as skipped.
        if (platform_file_rename_no_replace(platform_path_to_utf8(file).c_str(), to.c_str()))
            ++moved;
        else
            ++skipped;
    }
    // Written even when files were skipped or none were found, so skipped files are not tried
    // again at the next start.
    write_marker(root_text, moved, skipped);
    if (moved || skipped)
        std::printf("vessik: savestate BIOS isolate \xE2\x80\x94 migrated %d legacy .pst (skipped %d) under %s\n", moved,
                    skipped, root);
}

// Only counts and prints; the files are neither moved nor renamed, and slot names built for a disc
// will not match them.
void note_unscoped_legacy_states() {
    int count = 0;
    std::error_code ec;
    for (fs::directory_iterator it(fs_path(s.dir), ec), end; !ec && it != end; it.increment(ec))
        if (unscoped_state_name(platform_path_to_utf8(it->path().filename()))) ++count;
    if (count > 0)
        std::printf("vessik: %d savestate(s) in %s predate per-disc naming and are not listed; nothing in them says "
                    "which disc they were taken on, so rename with the disc token to use one.\n",
                    count, s.dir);
}

// Accepts exactly 64 lower-case hexadecimal digits. Upper case is refused, so one scope cannot
// appear under two spellings, and no separator can get into a file name.
bool valid_scope(const char* scope) {
    if (std::strlen(scope) != 64) return false;
    for (const char* p = scope; *p; ++p)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return false;
    return true;
}

}  // namespace

// ---- Shared with the poll and rewind ------------------------------------------------------------

const MachineImageSaveStateCalls& calls() {
    const MachineImageHost* h = machine_image_host();
    return h ? h->save_states : kNoCalls;
}

// The host's clock takes precedence when it offers one; otherwise platform nanoseconds are divided
// down to milliseconds.
double now_ms() {
    if (calls().now_ms) return calls().now_ms();
    return double(platform_clock_ns()) / 1e6;
}

void osd_push(const char* text, int ms) { call_if(calls().osd_push, text, ms); }

// Shrinks the display by picking one source pixel per thumbnail pixel, without blending. Every
// entry of `pixels` is written on both paths: with the display off or no pixel callback, all of
// them take `blanked`.
void sample_thumbnail(uint32_t* pixels, uint32_t blanked) {
    MachineImageDisplay d{0, 0, 1};
    call_if(calls().display_info, &d);
    if (d.disabled || !calls().display_pixel) {
        for (uint32_t i = 0; i < kThumbPixels; ++i) pixels[i] = blanked;
        return;
    }
    // A host that reports a zero width or height gets 320 by 240 instead, so the scaling below
    // still covers a picture.
    const uint32_t w = d.width ? d.width : 320, h = d.height ? d.height : 240;
    for (uint32_t r = 0; r < kThumbHeight; ++r) {
        // Integer scaling keeps the source row below `h`, since `r` is below kThumbHeight; the
        // column works the same way. The top byte is forced to 0xFF on each pixel.
        const uint32_t y = r * h / kThumbHeight;
        for (uint32_t c = 0; c < kThumbWidth; ++c)
            *pixels++ = calls().display_pixel(c * w / kThumbWidth, y) | 0xFF000000u;
    }
}

// The single place where slot names are built, so every reader and writer agrees on them. Entry PC
// 0x80010000, disc 2, slot 3 and no mods give "state_80010000_disc2_slot03.pst" under the state
// folder. A disc of 0 leaves the disc part out. On refusal `out` is empty; an invalid content
// scope refuses every slot.
bool slot_file(int slot, int disc, const char* ext, char* out) {
    out[0] = '\0';
    if (!s.configured || !s.content_valid || slot < 0 || slot > kQuickSlot) return false;
    const char* sep = s.dir[0] ? "/" : "";
    char disc_part[24] = "";
    if (disc > 0) std::snprintf(disc_part, sizeof disc_part, "_disc%d", disc);
    const int n = slot == kQuickSlot
                      ? std::snprintf(out, kNameBytes, "%s%sstate_%08X%s%s_quick.%s", s.dir, sep, s.entry, disc_part,
                                      s.content_token, ext)
                      : std::snprintf(out, kNameBytes, "%s%sstate_%08X%s%s_slot%02d.%s", s.dir, sep, s.entry,
                                      disc_part, s.content_token, slot, ext);
    // A cut name could lack its slot number or extension and stand for a different file, so it is
    // dropped whole.
    if (n < 0 || size_t(n) >= kNameBytes) {
        out[0] = '\0';
        return false;
    }
    return true;
}

int current_disc() { return s.disc; }

// Picks the disc whose state a slot shows. The current disc's own file wins whatever its age;
// otherwise the newest file among the roster's other discs is taken, unless cross-disc use is off
// or netplay is active. With disc 1 current and empty, disc 2 saved at time 100 and disc 3 at 200,
// the result is 3. It returns 0 when nothing is found or no disc is set.
int resolve_disc(int slot) {
    if (s.disc <= 0) return 0;
    char name[kNameBytes];
    if (!slot_file(slot, s.disc, "pst", name)) return 0;
    if (file_nonempty(name)) return s.disc;
    if (s.cross_disc_off || netplay_active()) return 0;
    int best = 0;
    uint64_t best_time = 0;
    for (int i = 0; i < s.roster_count; ++i) {
        const int disc = s.roster[i];
        uint64_t t = 0;
        if (disc == s.disc || !slot_file(slot, disc, "pst", name) || !file_nonempty(name, &t)) continue;
        // `best == 0` lets the first file in even when its time is 0. On equal times the earlier
        // roster entry stays.
        if (best == 0 || t > best_time) {
            best = disc;
            best_time = t;
        }
    }
    return best;
}

// Counts from 1, leaving 0 to mean that the disc is not in the roster.
int roster_position(int disc) {
    for (int i = 0; i < s.roster_count; ++i)
        if (s.roster[i] == disc) return i + 1;
    return 0;
}

uint32_t bios_checksum() { return s.bios; }
uint32_t entry_pc() { return s.entry; }
bool configured() { return s.configured != 0; }
bool content_scope_valid() { return s.content_valid != 0; }

// Reads a whole file or nothing. The real size is compared with `max`, so a longer file is refused
// instead of being returned cut.
bool read_file(const char* path, size_t min, size_t max, std::vector<uint8_t>& out) {
    uint64_t size = 0;
    if (!path || !read_prefix(path, max, out, &size) || size < min || size > max) {
        out.clear();
        return false;
    }
    return true;
}

void ensure_folder_of(const char* file) {
    char folder[kPathBytes];
    folder_of(file, folder, sizeof folder);
    if (folder[0]) ensure_dir(folder);
}

// Unlike read_file, accepts a file longer than `max` and returns its start; an empty file is a
// failure.
bool read_head(const char* path, size_t max, std::vector<uint8_t>& out) {
    if (!path || !read_prefix(path, max, out, nullptr) || out.empty()) {
        out.clear();
        return false;
    }
    return true;
}

bool store_file(const char* path, const void* data, size_t length) {
    ensure_folder_of(path);
    return holvan_atomic_file_update(path, data, length) != 0;
}

void remove_file(const char* path) { platform_file_remove(path); }

namespace {

// Slot saves, thumbnails and the migration marker of a run that was killed mid-write leave their
// temporary files in the state folders: they go when the folder is taken into use.
void remove_orphaned_temporaries() {
    // With no BIOS token the state folder is the root itself, and the comparison keeps it from
    // being swept twice.
    int removed = holvan_atomic_file_remove_orphans(s.dir);
    if (std::strcmp(s.dir, s.root) != 0) removed += holvan_atomic_file_remove_orphans(s.root);
    if (removed)
        std::fprintf(stderr, "savestate: removed %d temporary file%s of interrupted saves in %s\n", removed,
                     removed == 1 ? "" : "s", s.dir);
}

}  // namespace

}  // namespace savestate

using namespace savestate;

extern "C" {

// Builds the state folder from root and BIOS token; until it has run, slot_file refuses every
// slot. An empty root still counts as configured and leaves `dir` empty, which makes slot names
// relative to the working directory.
void savestate_configure(const char* root, uint32_t bios_checksum, uint32_t entry_pc, const char* bios_token,
                         uint32_t vesbios_wordsum) {
    s.configured = 1;
    s.bios = bios_checksum;
    s.entry = entry_pc;
    copy_text(s.root, sizeof s.root, root);
    trim_separators(s.root, 1);
    copy_text(s.token, sizeof s.token, bios_token);
    s.wordsum = vesbios_wordsum;
    s.dir[0] = '\0';
    if (!s.root[0]) return;
    // Without a token the states live directly in the root, so there is no BIOS folder to migrate
    // into.
    if (!s.token[0]) {
        copy_text(s.dir, sizeof s.dir, s.root);
        ensure_dir(s.dir);
        remove_orphaned_temporaries();
        return;
    }
    // Has to run before the folder is used, so that migrated states are already in place when
    // slots are first looked up.
    migrate_legacy_pst_by_bios(s.root, s.wordsum);
    const int n = std::snprintf(s.dir, sizeof s.dir, "%s/%s", s.root, s.token);
    // If root and token do not fit together in the buffer, the root is used rather than a cut
    // folder name.
    if (n < 0 || size_t(n) >= sizeof s.dir) copy_text(s.dir, sizeof s.dir, s.root);
    ensure_dir(s.dir);
    remove_orphaned_temporaries();
    // Tests the disc scope as it stands now, so the note appears only if the scope was set before
    // this call.
    if (s.disc > 0) note_unscoped_legacy_states();
}

// Reduces an image name to lower-case letters and digits for use as a folder: "SCPH-1001.BIN"
// becomes "scph1001bin". A name that leaves nothing, or that would spell "vesbios", gets
// "scph1001", so another image never shares the folder kept for `is_vesbios`.
void savestate_bios_token_for_image(const char* image_name, int is_vesbios, char* out, size_t size) {
    if (!out || size == 0) return;
    if (is_vesbios) {
        copy_text(out, size, "vesbios");
        return;
    }
    size_t n = 0;
    for (const char* p = image_name ? image_name : ""; *p && n + 1 < size; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) out[n++] = char(std::tolower(static_cast<unsigned char>(*p)));
    out[n] = '\0';
    if (n == 0 || !std::strcmp(out, "vesbios")) copy_text(out, size, "scph1001");
}

void savestate_set_disc_scope(int disc) { s.disc = disc > 0 ? disc : 0; }
int savestate_disc_scope(void) { return s.disc; }

// Replaces the whole roster. Entries of 0 or below are skipped, those past the eighth kept one are
// dropped, and a null list empties it.
void savestate_set_disc_roster(const int* discs, int count) {
    s.roster_count = 0;
    for (int i = 0; discs && i < count && s.roster_count < kRosterMax; ++i)
        if (discs[i] > 0) s.roster[s.roster_count++] = discs[i];
}

void savestate_set_cross_disc(int allowed) { s.cross_disc_off = allowed ? 0 : 1; }

// Sets the mod part of all slot names. No scope means plain names; a malformed one turns every
// slot off instead of falling back to the plain names, which would mix modded and unmodded states.
int savestate_set_content_scope(const char* scope) {
    const uint32_t was_valid = s.content_valid;
    char was_token[kContentTokenBytes];
    copy_text(was_token, sizeof was_token, s.content_token);
    if (!scope || !*scope) {
        s.content_valid = 1;
        s.content_token[0] = '\0';
    } else if (valid_scope(scope)) {
        s.content_valid = 1;
        std::snprintf(s.content_token, sizeof s.content_token, "_mods_%s", scope);
    } else {
        s.content_valid = 0;
        s.content_token[0] = '\0';
    }
    // Slots now lead to other files, so requests made under the old scope must not be served.
    // Setting the same scope again leaves pending requests alone.
    if (s.content_valid != was_valid || std::strcmp(was_token, s.content_token) != 0) cancel_pending_states();
    return int(s.content_valid);
}

// This and the next two getters return pointers into the shared record; a later
// savestate_configure rewrites the text under them.
const char* savestate_dir(void) { return s.dir; }
const char* savestate_root_dir(void) { return s.root; }
const char* savestate_bios_token(void) { return s.token; }
uint32_t savestate_vesbios_wordsum(void) { return s.wordsum; }

void savestate_get_integrity(uint32_t* bios_checksum, uint32_t* entry_pc) {
    if (bios_checksum) *bios_checksum = s.bios;
    if (entry_pc) *entry_pc = s.entry;
}

// Gives the current disc's name without looking at other discs or checking that the file exists. A
// name that does not fit with its terminator yields 0 and an empty string, never a cut path.
int savestate_slot_path(int slot, char* out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = '\0';
    char name[kNameBytes];
    if (!slot_file(slot, s.disc, "pst", name) || std::strlen(name) >= size) return 0;
    std::memcpy(out, name, std::strlen(name) + 1);
    return 1;
}

int savestate_slot_disc(int slot) { return resolve_disc(slot); }

// Goes through resolve_disc, so a slot also counts as filled when only another disc of the roster
// has a state in it.
int savestate_slot_exists(int slot) {
    char name[kNameBytes];
    return resolved_file(slot, "pst", name, false) && file_nonempty(name) ? 1 : 0;
}

// Returns whole seconds, rounded down. A result of 1 with a time of 0 means that the file is there
// but its time could not be read.
int savestate_slot_mtime(int slot, int64_t* mtime) {
    if (mtime) *mtime = 0;
    char name[kNameBytes];
    uint64_t ns = 0;
    if (!resolved_file(slot, "pst", name, false) || !file_nonempty(name, &ns)) return 0;
    if (mtime) *mtime = int64_t(ns / 1000000000u);
    return 1;
}

// Writes the current display as the slot's thumbnail for the current disc. Both buffers are
// static, which keeps them off the stack but means that two calls must not overlap.
int savestate_capture_thumb(int slot) {
    char name[kNameBytes];
    if (!slot_file(slot, s.disc, "thumb", name)) return 0;
    static uint32_t pixels[kThumbPixels];
    sample_thumbnail(pixels, 0xFF000000u);
    static uint8_t bytes[kThumbBytes];
    vessik_put_le32(bytes, kThumbMagic);
    vessik_put_le32(bytes + 4, kThumbWidth);
    vessik_put_le32(bytes + 8, kThumbHeight);
    for (uint32_t i = 0; i < kThumbPixels; ++i) vessik_put_le32(bytes + 12 + 4 * i, pixels[i]);
    ensure_folder_of(name);
    HolvanAtomicFile* f = holvan_atomic_file_begin_update(name, kThumbBytes);
    if (!f) return 0;
    // Header and pixels together make exactly the kThumbBytes announced at the start. If either
    // write fails, the file is aborted and not committed.
    if (!holvan_atomic_file_write(f, bytes, 12) || !holvan_atomic_file_write(f, bytes + 12, kThumbBytes - 12)) {
        holvan_atomic_file_abort(f);
        return 0;
    }
    return holvan_atomic_file_commit(f) ? 1 : 0;
}

// Names the current disc directly, so a thumbnail belonging to another disc's state is left alone.
void savestate_remove_thumb(int slot) {
    char name[kNameBytes];
    if (slot_file(slot, s.disc, "thumb", name)) remove_file(name);
}

int savestate_read_thumb(int slot, uint32_t* pixels, int width, int height) {
    if (!pixels || width != int(kThumbWidth) || height != int(kThumbHeight)) return 0;
    char name[kNameBytes];
    std::vector<uint8_t> bytes;
    // The minimum of kThumbBytes guarantees that every index below lies inside the buffer; extra
    // bytes at the end are ignored. When no state resolves, the current disc's thumbnail name is
    // tried.
    if (!resolved_file(slot, "thumb", name, true) || !read_file(name, kThumbBytes, kMaxSlotFile, bytes)) return 0;
    if (vessik_le32(&bytes[0]) != kThumbMagic || vessik_le32(&bytes[4]) != kThumbWidth ||
        vessik_le32(&bytes[8]) != kThumbHeight)
        return 0;
    for (uint32_t i = 0; i < kThumbPixels; ++i) pixels[i] = vessik_le32(&bytes[12 + 4 * i]);
    return 1;
}

// Tells from the first 256 bytes whether a slot's state fits this BIOS and entry PC, without
// loading the image. `reason` is optional and is cleared first, so it carries no stale text.
int savestate_slot_compatible(int slot, char* reason, size_t size) {
    if (reason && size) reason[0] = '\0';
    if (!s.configured) {
        if (reason && size) copy_text(reason, size, "not_configured");
        return 0;
    }
    char name[kNameBytes];
    std::vector<uint8_t> head;
    uint64_t file_size = 0;
    // A bad slot, an unresolved disc, an unreadable file and an empty file all report "missing".
    if (!resolved_file(slot, "pst", name, false) || !read_prefix(name, 256, head, &file_size) || head.empty()) {
        if (reason && size) copy_text(reason, size, "missing");
        return 0;
    }
    if (file_size > kMachineImageMaxBytes) {
        if (reason && size) copy_text(reason, size, "too_large");
        return 0;
    }
    return boot_state_check_buffer(head.data(), head.size(), s.bios, s.entry, reason, size);
}

// Reads the current disc's file only, with no fallback to other discs. Both outputs are cleared
// first, so a failure leaves null and 0; on success the buffer comes from malloc and the caller
// must free() it.
int savestate_read_slot(int slot, uint8_t** data, size_t* length) {
    if (data) *data = nullptr;
    if (length) *length = 0;
    char name[kNameBytes];
    std::vector<uint8_t> bytes;
    if (!data || !length || !slot_file(slot, s.disc, "pst", name) || !read_file(name, 1, kMaxSlotFile, bytes)) return 0;
    *data = static_cast<uint8_t*>(std::malloc(bytes.size()));
    if (!*data) return 0;
    std::memcpy(*data, bytes.data(), bytes.size());
    *length = bytes.size();
    return 1;
}

// Stores a finished image under the current disc's name, creating the folder when needed. Null or
// empty data is refused before the file is touched.
int savestate_write_slot(int slot, const uint8_t* data, size_t length) {
    char name[kNameBytes];
    if (!slot_file(slot, s.disc, "pst", name)) {
        std::fprintf(stderr, "savestate: write_slot=%d failed (not configured / bad slot) dir='%s' configured=%d\n", slot,
                     s.dir, int(s.configured));
        return 0;
    }
    if (!data || length == 0 || !store_file(name, data, length)) {
        std::fprintf(stderr, "savestate: write_slot publish('%s') failed: %s\n", name,
                     data && length ? std::strerror(errno) : "no data");
        return 0;
    }
    return 1;
}

}  // extern "C"
