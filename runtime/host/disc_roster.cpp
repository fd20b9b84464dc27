// disc_roster.cpp — the disc roster of multi-disc games (see disc_roster.h).
#include "runtime/host/disc_roster.h"

#include <algorithm>
#include <system_error>

#include "runtime/config/host_paths.h"

namespace fs = std::filesystem;

namespace VessikV4 {
namespace {

// Changes only ASCII a to z; other bytes, such as those of UTF-8 accents, pass through, so names
// differing in the case of such letters do not match.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Purely lexical apart from the current directory: the file need not exist and links are not
// followed. On a POSIX path, /g/x/../Disc1.cue gives /G/DISC1, the same key as /g/disc1.bin. If
// the absolute path cannot be formed, the path is keyed as given.
std::string disc_roster_key(fs::path path) {
    std::error_code ec;
    fs::path abs = fs::absolute(path, ec);
    if (!ec) path = abs;
    path = path.lexically_normal();
    path.replace_extension();
    return upper(psx_path::utf8(fs::path(path.generic_string())));
}

// Full keys are tried over the whole roster before any stem, so an exact location beats a file
// that merely shares the name.
int disc_roster_index(const DiscRoster& roster, const fs::path& path) {
    if (path.empty()) return -1;
    const std::string key = disc_roster_key(path);
    for (size_t i = 0; i < roster.size(); ++i)
        if (disc_roster_key(roster[i]) == key) return int(i);
    const std::string stem = upper(psx_path::utf8(path.stem()));
    int found = -1;
    for (size_t i = 0; i < roster.size(); ++i) {
        if (upper(psx_path::utf8(roster[i].stem())) != stem) continue;
        if (found >= 0) return -1;  // an ambiguous stem never picks a disc
        found = int(i);
    }
    return found;
}

// SCES_123.45;1 loses the part from the semicolon, then the punctuation, and becomes SCES-12345.
std::string disc_roster_serial_key(const std::string& serial) {
    const std::string part = serial.substr(0, serial.find(';'));
    std::string kept;
    for (char c : part)
        if (is_letter(c) || is_digit(c)) kept += upper(std::string(1, c));
    static const char* const kPrefixes[] = {"SCUS", "SLUS", "SCES", "SLES", "SCED", "SLED",
                                            "SCPS", "SLPS", "SLPM", "SCPM", "ESPM"};
    for (const char* p : kPrefixes) {
        if (kept.compare(0, 4, p) != 0) continue;
        // Drops an extra letter after a known prefix: SLESP12345 becomes SLES12345, which then
        // passes the shape test below.
        if (kept.size() == 10 && is_letter(kept[4])) kept.erase(4, 1);
        break;
    }
    // The length test keeps the nine-character ranges in bounds; characters after the ninth are
    // dropped.
    if (kept.size() > 8 && std::all_of(kept.begin(), kept.begin() + 4, is_letter) &&
        std::all_of(kept.begin() + 4, kept.begin() + 9, is_digit))
        return kept.substr(0, 4) + "-" + kept.substr(4, 5);
    return upper(serial);
}

std::string disc_roster_serial_list(const std::vector<std::string>& serials) {
    std::string list;
    for (const std::string& s : serials) {
        if (s.empty()) continue;
        const std::string key = disc_roster_serial_key(s);
        if (!list.empty()) list += ", ";
        list += key.size() == 10 && key[4] == '-' ? key : s;
    }
    return list;
}

DiscRoster disc_roster_program_subset(const DiscRoster& roster, const std::vector<int32_t>& program_discs) {
    if (program_discs.empty()) return roster;
    DiscRoster subset;
    // Numbers outside the roster are skipped: {2, 5} with three discs yields just disc 2.
    for (int32_t d : program_discs)
        if (d >= 1 && size_t(d) <= roster.size()) subset.push_back(roster[size_t(d) - 1]);
    return subset;
}

std::string disc_roster_expected_serial(const DiscRoster& roster, const std::vector<std::string>& serials,
                                        const std::vector<int32_t>& program_discs, const fs::path& path,
                                        const std::string& fallback) {
    if (serials.empty()) return fallback;
    const int i = disc_roster_index(roster, path);
    // The index is 0-based and the program's numbers 1-based, hence i + 1.
    if (!program_discs.empty() && i >= 0 &&
        std::find(program_discs.begin(), program_discs.end(), i + 1) == program_discs.end())
        return fallback;
    // The serial list may be shorter than the roster, so the index is checked again.
    if (i >= 0 && size_t(i) < serials.size() && !serials[size_t(i)].empty()) return serials[size_t(i)];
    return {};
}

}  // namespace VessikV4
