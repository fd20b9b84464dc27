// disc_path.cpp — disc path resolution (see disc_path.h).
#include "runtime/devices/disc_path.h"

#include <system_error>

#include "runtime/config/host_paths.h"
#include "runtime/devices/cue_sheet.h"

namespace fs = std::filesystem;
using holvan_image::CueSheet;
using holvan_image::parse_cue_sheet;
using holvan_image::path_has_extension_ci;

namespace VessikV4 {
namespace {

// Turns a chosen path into the file to mount and the file that holds the data track. A cue sheet
// goes through resolve_cue, which uses it or falls back to a plain image; a bare track image goes
// through resolve_track_file, which looks for a sheet that lists it; other paths stay as they are,
// made absolute. Directory walks use error_code, so a failure ends the search without an
// exception. The order of this list is also the order of preference among images beside a sheet.
constexpr const char* kImageExtensions[] = {".bin", ".img", ".iso", ".car"};

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool has_image_extension(const fs::path& p) {
    for (const char* ext : kImageExtensions)
        if (path_has_extension_ci(p, ext)) return true;
    return false;
}

std::string name_of(const fs::path& p) { return psx_path::utf8(p.filename()); }

// A network path or a drive path with its root stays as it is; anything else is made absolute.
fs::path absolute_or_self(const fs::path& p) {
    const std::string text = p.string();
    // Two separators followed by something else mark a network path, as in "\\server\share". A
    // third separator does not count as one.
    if (text.size() > 2 && is_separator(text[0]) && is_separator(text[1]) && !is_separator(text[2])) return p;
    // On Windows "C:\x" has both parts and is kept, while "C:x" depends on the drive's current
    // folder and is made absolute below.
    if (p.has_root_name() && p.has_root_directory()) return p;
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    return ec ? p : abs;
}

bool exists_quietly(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::status(p, ec));
}

// fs::equivalent sees through links and different spellings but needs both files to exist. The
// comparison by text covers missing files, so "a/./b.bin" still equals "a/b.bin".
bool same_file_path(const fs::path& a, const fs::path& b) {
    if (exists_quietly(a) && exists_quietly(b)) {
        std::error_code ec;
        const bool same = fs::equivalent(a, b, ec);
        if (!ec && same) return true;
    }
    return a.lexically_normal() == b.lexically_normal();
}

bool sheet_owns(const CueSheet& sheet, const fs::path& track) {
    if (!sheet.usable()) return false;
    for (const holvan_image::CueFile& f : sheet.files)
        if (same_file_path(f.path, track)) return true;
    return false;
}

// Tries the sheet of the same name first, so "game.bin" finds "game.cue" without walking the
// folder. The walk is needed for names such as "game (Track 1).bin". A sheet counts only if it is
// usable and lists the track; when several do, the first in directory order is taken.
fs::path find_owning_cue(const fs::path& track) {
    fs::path candidate = track;
    candidate.replace_extension(".cue");
    if (exists_quietly(candidate) && sheet_owns(parse_cue_sheet(candidate), track)) return candidate;
    std::error_code ec;
    const fs::path folder = track.parent_path();
    if (!fs::is_directory(folder, ec)) return {};
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& entry = it->path();
        // The sheet of the same name has already been tested above, so it is not parsed a second
        // time.
        if (!path_has_extension_ci(entry, ".cue") || same_file_path(entry, candidate)) continue;
        if (sheet_owns(parse_cue_sheet(entry), track)) return entry;
    }
    return {};
}

// Tries the sheet's name with each extension in turn. The walk afterwards also finds an extension
// in other letter case, such as "game.BIN" on a case-sensitive file system; the stem must still
// match exactly.
fs::path find_sibling_image(const fs::path& cue) {
    for (const char* ext : kImageExtensions) {
        fs::path p = cue;
        p.replace_extension(ext);
        std::error_code ec;
        const fs::file_status st = fs::status(p, ec);
        if (fs::exists(st) && !fs::is_directory(st)) return p;
    }
    std::error_code ec;
    const fs::path folder = cue.parent_path();
    if (!fs::is_directory(folder, ec)) return {};
    const fs::path stem = cue.stem();
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& entry = it->path();
        if (entry.stem() == stem && has_image_extension(entry)) return entry;
    }
    return {};
}

fs::path data_file_of(const CueSheet& sheet, const fs::path& otherwise) {
    const size_t i = sheet.data_file_index();
    // An index past the end of the list means there is no data file, and the caller's alternative
    // is used.
    return i < sheet.files.size() ? sheet.files[i].path : otherwise;
}

// Why a sheet cannot be mounted, as the end of a sentence about it: "The sheet ..." + this + ".".
std::string unusable_reason(const CueSheet& sheet) {
    const std::string q = "\"";
    // The tests run from the most basic cause to the most specific, and the last sentence is
    // reached only when all of them have passed.
    if (!sheet.opened) return " could not be read";
    if (sheet.has_non_binary_file())
        return " references a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry and cannot "
               "be mounted";
    if (sheet.files.empty()) return " names no FILE";
    std::string missing;
    for (const holvan_image::CueFile& f : sheet.files) {
        if (f.exists) continue;
        if (!missing.empty()) missing += ", ";
        missing += q + f.name + q;
    }
    if (!missing.empty()) return " references files that are not next to it: " + missing;
    if (!sheet.well_formed)
        return " does not parse: a FILE, TRACK, INDEX, PREGAP or POSTGAP line in it breaks the cue sheet rules";
    return " describes no track (no TRACK with an INDEX 01 line)";
}

void resolve_cue(DiscPathResolution& r) {
    const CueSheet sheet = parse_cue_sheet(r.requested);
    // mount_path already names the sheet here, so only the data file has to be filled in.
    if (sheet.usable()) {
        r.uses_cue = true;
        r.data_path = data_file_of(sheet, r.requested);
        return;
    }
    fs::path replacement;
    const size_t di = sheet.data_file_index();
    // The replacement is sought in order: the sheet's own data file, then the first binary file it
    // lists that exists, then an image beside the sheet.
    if (di < sheet.files.size() && sheet.files[di].binary && sheet.files[di].exists) replacement = sheet.files[di].path;
    for (size_t i = 0; replacement.empty() && i < sheet.files.size(); ++i)
        if (sheet.files[i].binary && sheet.files[i].exists) replacement = sheet.files[i].path;
    if (replacement.empty()) replacement = find_sibling_image(r.requested);
    const std::string q = "\"";
    if (!replacement.empty()) {
        // Which file is mounted instead, and why the sheet was passed over.
        r.mount_path = absolute_or_self(replacement);
        r.data_path = r.mount_path;
        // uses_cue stays false on this path, which lets callers tell a fallback from a sheet that
        // is really mounted.
        r.cue_fallback = true;
        r.note = "The cue sheet " + q + name_of(r.requested) + q +
                 " does not resolve to a usable BINARY payload; falling back to " + q + name_of(r.mount_path) + q +
                 ". CD audio tracks described by the cue will not be available. The sheet" + unusable_reason(sheet) +
                 ".";
        return;
    }
    // With no replacement both paths still name the sheet, and the note is the only sign of the
    // problem.
    r.note = "The cue sheet " + q + name_of(r.requested) + q + unusable_reason(sheet) + ".";
}

void resolve_track_file(DiscPathResolution& r) {
    const fs::path owner = find_owning_cue(r.requested);
    if (owner.empty()) return;
    const CueSheet sheet = parse_cue_sheet(owner);
    r.mount_path = absolute_or_self(owner);
    r.data_path = data_file_of(sheet, r.requested);
    r.uses_cue = true;
    r.redirected_to_cue = true;
    // The note is written only when the redirect gains further tracks; a sheet with one track is
    // mounted without it.
    if (sheet.tracks.size() >= 2) {
        const std::string q = "\"";
        r.note = "Mounting " + q + name_of(r.mount_path) + q + " instead of " + q + name_of(r.requested) + q +
                 " so the disc's " + std::to_string(sheet.tracks.size()) + " tracks (including CD audio) are available.";
    }
}

}  // namespace

DiscPathResolution resolve_disc_path(const fs::path& chosen) {
    DiscPathResolution r;
    // An empty choice is kept empty here and not passed to fs::absolute.
    r.requested = chosen.empty() ? chosen : absolute_or_self(chosen);
    // All three paths start out equal, so a helper that finds nothing better can simply return.
    r.mount_path = r.data_path = r.requested;
    if (r.requested.empty() || path_has_extension_ci(r.requested, ".chd")) return r;
    if (path_has_extension_ci(r.requested, ".cue")) {
        resolve_cue(r);
    } else if (has_image_extension(r.requested)) {
        resolve_track_file(r);
    }
    return r;
}

}  // namespace VessikV4
