// launcher_start_from.cpp — the start-from list (see launcher_start_from.h).
#include "launcher/model/launcher_start_from.h"

#include "launcher/model/launcher_media.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "runtime/platform/environment.h"
#include "runtime/platform/file_info.h"
#include "runtime/platform/path.h"
#include "vessik_byte_order.h"

namespace fs = std::filesystem;

namespace {

// Builds the list of save states and replays a game can start from, and hands the chosen one over
// through environment variables. A scan reads the two BIOS folders and the replays folder under
// the saves root, checks file headers, compares codegen hashes, and keeps the newest entries of
// each kind. psx_start_from_load copies the result into the model, where one entry may be
// selected. Recording a replay and a chosen start exclude each other. psx_start_from_apply then
// sets one variable and clears the other, so it belongs after the selection is final.
constexpr int kKeptPerKind = 24;
// Valid slots are 0 to 11, shown to the player as Slot 1 to Slot 12.
constexpr int kSlots = 12;
constexpr uint32_t kStateMagic = 0x50535842;  // "BXSP"
constexpr uint32_t kThumbMagic = 0x48545350;  // "PSTH"
constexpr uint64_t kReplayMagic = 0x3349544B535356ull;  // "VSSKTI3" and a NUL
// Counts the closing NUL, so a replay path of up to 519 bytes can be handed over.
constexpr size_t kHandoverValue = 520;

// Folder names under the saves root; StateCandidate::bios is an index into this list.
const char* const kBios[] = {"scph1001", "vesbios"};

// Whether this process set each variable, so that it removes only its own.
bool s_set_slot = false, s_set_replay = false;

// Up to `n` bytes from `offset`; the count read.
size_t read_at(const fs::path& path, uint64_t offset, uint8_t* out, size_t n) {
    std::ifstream f(path, std::ios::binary);
    if (!f || !f.seekg(std::streamoff(offset))) return 0;
    f.read(reinterpret_cast<char*>(out), std::streamsize(n));
    // A file shorter than asked for gives a smaller count and no error, so callers that need a
    // whole header compare the count with its size.
    return size_t(f.gcount());
}

int64_t mtime_seconds(const fs::path& path) {
    uint64_t ns = 0;
    // A time that cannot be read becomes 0, which sorts the file as the oldest.
    return platform_file_write_time(platform_path_to_utf8(path).c_str(), &ns) ? int64_t(ns / 1000000000u) : 0;
}

// The regular files of a folder (links followed), in directory order; none when it cannot be read.
std::vector<fs::path> files_of(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code, so that one entry whose type cannot be read is passed over
        // without ending the walk.
        std::error_code type_ec;
        if (it->is_regular_file(type_ec)) out.push_back(it->path());
    }
    return out;
}

// Cuts text that is too long and terminates it. The size must be at least 1, because size - 1
// would wrap at 0. Callers copying a path check its length first, since a cut path would name
// another file.
void copy_text(char* out, size_t size, std::string_view text) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// "PSX_OVERLAY_CODEGEN_HASH", a blank, then a hexadecimal number in the first 2,047 bytes.
bool codegen_hash_in(const fs::path& file, uint32_t& hash) {
    uint8_t buf[2047];
    const size_t n = read_at(file, 0, buf, sizeof buf);
    const std::string text(reinterpret_cast<const char*>(buf), n);
    static constexpr std::string_view kName = "PSX_OVERLAY_CODEGEN_HASH";
    for (size_t at = text.find(kName); at != std::string::npos; at = text.find(kName, at + 1)) {
        size_t i = at + kName.size();
        // The blank rules out a longer name that merely begins with this one, and a guard line
        // where the name ends the line. The search then goes on to the next occurrence.
        if (i >= text.size() || (text[i] != ' ' && text[i] != '\t')) continue;
        const size_t from = i;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
        uint64_t v = 0;
        size_t digits = 0;
        // Reading stops at the first character that is no hexadecimal digit, so " 0x1A2Bu" gives
        // 0x1A2B.
        while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])) && digits < 16) {
            const char c = text[i++];
            v = v * 16 + uint64_t(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
            ++digits;
        }
        if (digits == 0 || i - from <= 2) continue;
        // Up to 16 digits are read, but only the low 32 bits are kept, as for the hash in a
        // replay.
        hash = uint32_t(v);
        return true;
    }
    return false;
}

// "state_%8X_disc%d_slot%2d.pst" (disc above 0) or "state_%8X_slot%2d.pst", matched whole.
bool parse_state_name(const std::string& name, uint32_t& key, int& disc, int& slot) {
    unsigned k = 0;
    int d = 0, s = 0, end = 0;
    // sscanf already returns 3 once the slot is read, before ".pst" is compared. Only %n, which
    // then stays unwritten, shows whether the ending matched, so end must start at 0.
    // "state_0000ABCD_disc2_slot03.pst" gives key 0xABCD, disc 2 and slot 3.
    if (std::sscanf(name.c_str(), "state_%8X_disc%d_slot%2d.pst%n", &k, &d, &s, &end) == 3 && size_t(end) == name.size() &&
        d > 0) {
        key = k, disc = d, slot = s;
        return true;
    }
    // Reset so that a position left by the first pattern cannot pass for a match of the second.
    end = 0;
    if (std::sscanf(name.c_str(), "state_%8X_slot%2d.pst%n", &k, &s, &end) == 2 && size_t(end) == name.size()) {
        key = k, disc = 0, slot = s;
        return true;
    }
    return false;
}

// A state file that passed the name and header checks. Candidates from both BIOS folders are
// gathered first, because the newest of them decides which ones are listed.
struct StateCandidate {
    int bios;
    uint32_t key;
    int disc, slot;
    int64_t mtime;
    fs::path path;
    uint32_t hash;
};

// Newest first. Times are whole seconds, so ties are likely enough to matter, and the path then
// gives a fixed order that does not depend on the directory walk.
bool newer(const LauncherStartEntry& a, const LauncherStartEntry& b) {
    if (a.mtime != b.mtime) return a.mtime > b.mtime;
    return std::strcmp(a.path, b.path) < 0;
}

// The state's thumbnail file, when its header is sound and the pixels are all there.
void state_thumbnail(const fs::path& state, LauncherStartEntry& e) {
    fs::path thumb = state;
    thumb.replace_extension(".thumb");
    uint8_t head[12];
    if (read_at(thumb, 0, head, sizeof head) != sizeof head || vessik_le32(head) != kThumbMagic) return;
    const uint32_t w = vessik_le32(head + 4), h = vessik_le32(head + 8);
    std::error_code ec;
    const uintmax_t size = fs::file_size(thumb, ec);
    // The pixels take four bytes each after a 12-byte header, so 320 by 240 needs at least 307,212
    // bytes. Extra bytes at the end are accepted. A failed check leaves the thumbnail fields at
    // zero and the state stays in the list.
    if (ec || w < 1 || w > 512 || h < 1 || h > 512 || size < uintmax_t(w) * h * 4 + 12) return;
    const std::string utf8 = platform_path_to_utf8(thumb);
    if (utf8.size() >= sizeof e.thumb_path) return;
    copy_text(e.thumb_path, sizeof e.thumb_path, utf8);
    e.thumb_offset = 12;
    e.thumb_width = int32_t(w);
    e.thumb_height = int32_t(h);
}

std::vector<LauncherStartEntry> state_entries(const fs::path& root, bool hash_known, uint32_t hash,
                                              LauncherStartSummary& summary) {
    std::vector<StateCandidate> candidates;
    for (int b = 0; b < int(std::size(kBios)); ++b)
        for (const fs::path& file : files_of(root / kBios[b])) {
            // The values follow the member order of StateCandidate, so reordering its members
            // means changing this line too.
            StateCandidate c{b, 0, 0, 0, 0, file, 0};
            if (!parse_state_name(platform_path_to_utf8(file.filename()), c.key, c.disc, c.slot)) continue;
            std::error_code ec;
            const uintmax_t size = fs::file_size(file, ec);
            uint8_t head[36];
            // A full 36-byte header must be present, although only the magic at 0 and the codegen
            // hash at 16 are used.
            if (c.slot < 0 || c.slot >= kSlots || ec || size == 0 || read_at(file, 0, head, sizeof head) != sizeof head ||
                vessik_le32(head) != kStateMagic)
                continue;
            c.hash = vessik_le32(head + 16);
            c.mtime = mtime_seconds(file);
            candidates.push_back(std::move(c));
        }
    std::vector<LauncherStartEntry> out;
    if (candidates.empty()) return out;
    // Points into the vector, which must not grow from here on. On equal times the earlier
    // candidate stays.
    const StateCandidate* newest = &candidates[0];
    for (const StateCandidate& c : candidates)
        if (c.mtime > newest->mtime) newest = &c;
    for (const StateCandidate& c : candidates) {
        // Only states sharing the newest one's BIOS folder and key are listed. The others are
        // counted, so the summary can tell that they exist.
        if (c.bios != newest->bios || c.key != newest->key) {
            ++summary.other_states_skipped;
            continue;
        }
        const std::string utf8 = platform_path_to_utf8(c.path);
        if (utf8.size() >= sizeof(LauncherStartEntry::path)) continue;
        LauncherStartEntry e{};
        e.kind = LAUNCHER_START_KIND_STATE;
        e.slot = c.slot;
        e.disc = c.disc;
        e.mtime = c.mtime;
        // 0 means the hashes cannot be compared, 1 that they match, 2 that the state came from
        // different generated code. A mismatch does not remove the entry.
        e.status = hash_known ? (c.hash == hash ? 1 : 2) : 0;
        std::snprintf(e.label, sizeof e.label, "Slot %d", c.slot + 1);
        copy_text(e.path, sizeof e.path, utf8);
        state_thumbnail(c.path, e);
        out.push_back(e);
    }
    return out;
}

// title "-boot-" 8 digits '-' 6 digits 'Z', then optionally '-' and 1..9 or two digits not led by 0.
bool replay_name(const std::string& name) {
    static constexpr std::string_view kExt = ".psxrpl", kBoot = "-boot-";
    if (name.size() < 8 || name.compare(name.size() - kExt.size(), kExt.size(), kExt) != 0) return false;
    const std::string stem = name.substr(0, name.size() - kExt.size());
    const size_t boot = stem.find(kBoot);
    if (boot == std::string::npos || boot == 0) return false;
    // The part before "-boot-" takes letters, digits and underscores only, so a further hyphen
    // there refuses the name.
    for (size_t i = 0; i < boot; ++i)
        if (!std::isalnum(static_cast<unsigned char>(stem[i])) && stem[i] != '_') return false;
    const std::string rest = stem.substr(boot + kBoot.size());
    if (rest.size() < 16) return false;
    for (size_t i = 0; i < 16; ++i) {
        const char c = rest[i];
        // In these 16 characters index 8 is the hyphen and index 15 the Z; the rest are digits.
        // "GAME-boot-00000000-000000Z-12.psxrpl" passes, while the endings "-0" and "-05" do not.
        const bool ok = i == 8 ? c == '-' : i == 15 ? c == 'Z' : std::isdigit(static_cast<unsigned char>(c)) != 0;
        if (!ok) return false;
    }
    const std::string suffix = rest.substr(16);
    if (suffix.empty()) return true;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (suffix[0] != '-') return false;
    if (suffix.size() == 2) return suffix[1] >= '1' && suffix[1] <= '9';
    return suffix.size() == 3 && suffix[1] >= '1' && suffix[1] <= '9' && digit(suffix[2]);
}

// What read_replay learns from a file. Apart from the frame count, the fields are optional and
// keep these defaults when their chunk is absent or unusable; a thumb_width of 0 means no
// thumbnail.
struct ReplayInfo {
    bool power_on = false;
    uint32_t frames = 0;
    std::string title;
    bool hash_known = false;
    uint32_t hash = 0;
    int64_t thumb_offset = 0;
    int thumb_width = 0, thumb_height = 0;
};

// The header, the chunk headers and the small chunks of a replay; false when it fails a check.
bool read_replay(const fs::path& path, ReplayInfo& info) {
    std::ifstream f(path, std::ios::binary);
    uint8_t head[28];
    if (!f.read(reinterpret_cast<char*>(head), sizeof head)) return false;
    const uint64_t magic = vessik_le64(head);
    const uint32_t version = vessik_le32(head + 8), record = vessik_le32(head + 12), frames = vessik_le32(head + 16),
                   reserved = vessik_le32(head + 20), block = vessik_le32(head + 24);
    if (magic != kReplayMagic || version != 3 || record != 12 || frames < 1 || frames > 1000000 || reserved != 0 ||
        block == 0 || block % 4 != 0 || block > 16777216)
        return false;
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    // The size must match exactly: a block of 16 bytes and 100 frames give 28 + 16 + 1,200 =
    // 1,244. A file cut short or with bytes appended is refused.
    if (ec || size != 28 + uintmax_t(block) + uintmax_t(frames) * 12) return false;
    info.frames = frames;
    int identities = 0;
    uint64_t at = 28;
    const uint64_t end = 28 + uint64_t(block);
    while (at < end) {
        uint8_t ch[8];
        if (end - at < 8 || !f.seekg(std::streamoff(at)) || !f.read(reinterpret_cast<char*>(ch), 8)) return false;
        const uint32_t tag = vessik_le32(ch), length = vessik_le32(ch + 4);
        // Chunk data is padded to a multiple of four, so a length of 5 occupies 8 bytes. The
        // 64-bit sum keeps a length near the 32-bit limit from wrapping to a small number.
        const uint64_t padded = (uint64_t(length) + 3) & ~uint64_t(3);
        // At least 8 bytes remain at this point, so the subtraction cannot go below zero.
        if (padded > end - at - 8) return false;
        const uint64_t data = at + 8;
        auto read_data = [&](uint8_t* out, size_t n) {
            return f.seekg(std::streamoff(data)) && f.read(reinterpret_cast<char*>(out), std::streamsize(n));
        };
        if (tag == 0x301 || tag == 0x306) {
            // Tags 0x301 and 0x306 both identify the start of the replay, and the file must hold
            // exactly one of them. 0x306 also marks a start from power-on.
            ++identities;
            if (tag == 0x306) info.power_on = true;
        } else if (tag == 0x302 || tag == 0x303 || tag == 0x307) {
        } else if (tag <= 0x7FFFFFFF) {
            // An unknown tag with the top bit clear refuses the file, whereas most unknown tags
            // with the top bit set are skipped by their length.
            return false;
        } else if (tag >= 0x80000100 && tag <= 0x800001FF) {
            // This range is the exception among the tags with the top bit set: only the seven
            // listed here are accepted.
            if (!((tag >= 0x80000101 && tag <= 0x80000105) || tag == 0x80000110 || tag == 0x80000111)) return false;
        } else if (tag == 0x80000305) {
            uint8_t text[96];
            // Control characters drop the title, but bytes from 0x80 upward pass, so UTF-8 titles
            // are kept.
            if (length >= 1 && length <= 96 && read_data(text, length) &&
                std::none_of(text, text + length, [](uint8_t c) { return c < 0x20 || c == 0x7F; }))
                info.title.assign(reinterpret_cast<const char*>(text), length);
            // A failed read leaves the stream in an error state in which the next seek would fail.
            // Clearing it keeps an optional chunk from refusing the whole replay.
            f.clear();
        } else if (tag == 0x80000308) {
            uint8_t text[1024];
            // A longer chunk is not an error; a codegen line beyond the first 1,024 bytes is
            // simply not found.
            const size_t n = std::min<size_t>(length, sizeof text);
            if (read_data(text, n)) {
                const std::string s(reinterpret_cast<const char*>(text), n);
                static constexpr std::string_view kKey = "codegen=";
                for (size_t p = s.find(kKey); p != std::string::npos; p = s.find(kKey, p + 1)) {
                    // The key counts only at the start of a line, so the same letters inside
                    // another value are ignored. The first such line ends the search, even if no
                    // number follows it.
                    if (p != 0 && s[p - 1] != '\n') continue;
                    char* stop = nullptr;
                    const std::string digits = s.substr(p + kKey.size(), 16);
                    const unsigned long long v = std::strtoull(digits.c_str(), &stop, 16);
                    if (stop != digits.c_str()) info.hash_known = true, info.hash = uint32_t(v);
                    break;
                }
            }
            f.clear();
        } else if (tag == 0x80000304 && length > 3) {
            uint8_t dims[4];
            if (read_data(dims, 4)) {
                const int w = vessik_le16(dims), h = vessik_le16(dims + 2);
                // The chunk must be exactly the two dimensions plus four bytes per pixel: 80 by 60
                // needs a length of 19,204.
                if (w >= 1 && w <= 256 && h >= 1 && h <= 256 && uint64_t(length) == uint64_t(w) * h * 4 + 4) {
                    // Skips the 8-byte chunk header and the 4 bytes of dimensions, so the offset
                    // points at the first pixel.
                    info.thumb_offset = int64_t(at) + 12;
                    info.thumb_width = w;
                    info.thumb_height = h;
                }
            }
            f.clear();
        }
        // Advances by at least 8 bytes, even for an empty chunk, so the loop ends.
        at = data + padded;
    }
    return identities == 1;
}

std::vector<LauncherStartEntry> replay_entries(const fs::path& root, bool hash_known, uint32_t hash) {
    std::error_code ec;
    // Makes the listed paths independent of the current folder, since a path may be used later
    // through the environment. If that fails, the path is used as given.
    fs::path folder = fs::absolute(root / "replays", ec);
    if (ec) folder = root / "replays";
    std::vector<LauncherStartEntry> out;
    for (const fs::path& file : files_of(folder)) {
        if (!replay_name(platform_path_to_utf8(file.filename()))) continue;
        const std::string utf8 = platform_path_to_utf8(file);
        std::error_code size_ec;
        const uintmax_t size = fs::file_size(file, size_ec);
        ReplayInfo info;
        // The cheap checks run first, so that read_replay opens only files that could be listed.
        if (utf8.size() > 511 || size_ec || size == 0 || !read_replay(file, info)) continue;
        LauncherStartEntry e{};
        e.kind = LAUNCHER_START_KIND_REPLAY;
        e.slot = -1;
        e.power_on = info.power_on;
        e.frames = int32_t(info.frames);
        e.mtime = mtime_seconds(file);
        // Both sides need a hash before they can be compared; otherwise the status stays 0.
        e.status = hash_known && info.hash_known ? (info.hash == hash ? 1 : 2) : 0;
        copy_text(e.label, sizeof e.label,
                  !info.title.empty() ? info.title : info.power_on ? "Replay from power-on" : "Replay");
        copy_text(e.path, sizeof e.path, utf8);
        if (info.thumb_width) {
            // The picture lies inside the replay itself, so the thumbnail path is the replay's own
            // path. Unlike a state's, its offset varies; the 16 MiB limit on the block keeps it
            // within 32 bits.
            copy_text(e.thumb_path, sizeof e.thumb_path, utf8);
            e.thumb_offset = int32_t(info.thumb_offset);
            e.thumb_width = info.thumb_width;
            e.thumb_height = info.thumb_height;
        }
        out.push_back(e);
    }
    return out;
}

// The newest 24 in order; the count of the rest.
int keep_newest(std::vector<LauncherStartEntry>& list) {
    std::sort(list.begin(), list.end(), newer);
    // With 30 entries the newest 24 stay and 6 is returned; with 24 or fewer nothing is dropped.
    const int dropped = std::max(0, int(list.size()) - kKeptPerKind);
    if (dropped) list.resize(kKeptPerKind);
    return dropped;
}

bool enabled(const LauncherModel* m) { return m && m->start_from_enabled; }

// An empty value means removal, which touches only a variable this process set, so one given from
// outside survives. The flag changes only after the call succeeds, so a failed removal is tried
// again next time.
int set_or_clear(const char* name, const char* value, bool& ours) {
    if (*value) {
        const bool ok = platform_environment_set(name, value);
        if (ok) ours = true;
        return ok ? 0 : -1;
    }
    if (!ours) return 0;
    const bool ok = platform_environment_set(name, nullptr);
    if (ok) ours = false;
    return ok ? 0 : -1;
}

}  // namespace

int launcher_model_start_from_available(const LauncherModel* m) { return enabled(m) ? 1 : 0; }

void launcher_model_set_start_entries(LauncherModel* m, const LauncherStartEntry* entries, int count,
                                      const LauncherStartSummary* summary) {
    if (!m) return;
    // A null list or a count of zero or less empties the list, and a larger count is cut to the
    // model's capacity.
    const int n = entries && count > 0 ? std::min(count, int(LAUNCHER_START_ENTRIES)) : 0;
    if (n) std::memcpy(m->start_entries, entries, sizeof(LauncherStartEntry) * size_t(n));
    m->start_count = n;
    // The old index referred to the previous list and could now mean a different entry.
    m->start_selected = -1;
    m->start_summary = summary ? *summary : LauncherStartSummary{};
}

int launcher_model_start_count(const LauncherModel* m) { return enabled(m) ? m->start_count : 0; }

void launcher_model_select_start(LauncherModel* m, int index) {
    if (!m) return;
    const LauncherStartEntry* e = launcher_model_start_entry(m, index);
    // An index without a usable entry clears the selection, which is also how a caller goes back
    // to a normal start.
    if (!e || (e->kind != LAUNCHER_START_KIND_STATE && e->kind != LAUNCHER_START_KIND_REPLAY)) {
        m->start_selected = -1;
        return;
    }
    // A save state of a numbered disc starts with that disc in the drive.
    if (e->kind == LAUNCHER_START_KIND_STATE && e->disc > 0)
        for (int i = 0; i < m->disc_count; ++i)
            if (launcher_model_disc_number(m, i) == e->disc) launcher_model_select_disc(m, i);
    // A chosen start is no power-on, so no replay is recorded from it.
    m->settings.record_replay = 0;
    // Set last, so the choice stands whatever selecting the disc did to the selection.
    m->start_selected = index;
}

// The other half of the rule in launcher_model_select_start: there a choice turns recording off,
// here recording turned on drops the choice. It has to run after the setting changes.
void launcher_model_start_sync(LauncherModel* m) {
    if (m && m->settings.record_replay) m->start_selected = -1;
}

// Returns 0 for a normal start, 1 with a slot for a state, and 2 with a path for a replay. Both
// outputs are reset first, so the one that does not apply reads -1 or null. The path points into
// the entry and must be used before the entries change.
int launcher_model_start_handover(const LauncherModel* m, int32_t* slot, const char** path) {
    if (slot) *slot = -1;
    if (path) *path = nullptr;
    const LauncherStartEntry* e = launcher_model_start_entry(m, launcher_model_start_selected(m));
    if (!e) return 0;
    if (e->kind == LAUNCHER_START_KIND_REPLAY && e->path[0]) {
        if (path) *path = e->path;
        return 2;
    }
    if (e->kind == LAUNCHER_START_KIND_STATE && e->slot >= 0) {
        if (slot) *slot = e->slot;
        return 1;
    }
    return 0;
}

int psx_start_codegen_hash(const char* game_folder, uint32_t* hash) {
    if (!game_folder || !hash) return 0;
    const fs::path game = platform_path_from_utf8(game_folder);
    uint32_t h = 0;
    // The header in overlay_toolchain wins; the one directly in the game folder is read only when
    // the first yields no hash. The output is left untouched on failure.
    if (codegen_hash_in(game / "overlay_toolchain" / "include" / "overlay_codegen_hash.h", h) ||
        codegen_hash_in(game / "overlay_codegen_hash.h", h)) {
        *hash = h;
        return 1;
    }
    return 0;
}

int psx_start_scan(const char* saves_root, const char* game_folder, LauncherStartEntry* entries, int capacity,
                   LauncherStartSummary* summary) {
    LauncherStartSummary sum{};
    uint32_t hash = 0;
    // Without a hash the scan still lists everything, with status 0 on the entries.
    const bool hash_known = psx_start_codegen_hash(game_folder, &hash) == 1;
    sum.codegen_known = hash_known;
    int written = 0;
    if (saves_root && *saves_root && entries && capacity > 0) {
        const fs::path root = platform_path_from_utf8(saves_root);
        std::vector<LauncherStartEntry> states = state_entries(root, hash_known, hash, sum);
        sum.states_dropped = keep_newest(states);
        std::vector<LauncherStartEntry> replays = replay_entries(root, hash_known, hash);
        sum.replays_dropped = keep_newest(replays);
        // States come before replays, so a small capacity cuts replays first: room for 30 with 24
        // of each kind holds 24 states and 6 replays.
        for (const auto* list : {&states, &replays})
            for (const LauncherStartEntry& e : *list)
                if (written < capacity) entries[written++] = e;
    }
    if (summary) *summary = sum;
    return written;
}

void psx_start_from_load(LauncherModel* m, const char* game_folder, const char* saves_root) {
    if (!enabled(m)) return;
    // Shared by all calls and overwritten by each, which works because
    // launcher_model_set_start_entries copies the entries. Calls must not overlap.
    static LauncherStartEntry s_entries[LAUNCHER_START_ENTRIES];
    std::string root = saves_root && *saves_root ? saves_root : "";
    // The game's own saves folder stands in when no root is given. With neither folder the scan
    // finds nothing, and the model's list is emptied.
    if (root.empty() && game_folder && *game_folder)
        root = platform_path_to_utf8(platform_path_from_utf8(game_folder) / "saves");
    LauncherStartSummary summary{};
    const int n = psx_start_scan(root.c_str(), game_folder, s_entries, LAUNCHER_START_ENTRIES, &summary);
    launcher_model_set_start_entries(m, s_entries, n, &summary);
}

void psx_start_from_vars(const LauncherModel* m, int clear, PsxStartFromVars* out) {
    if (!out) return;
    out->slot_name = "PSX_LOAD_SLOT";
    out->replay_name = "PSX_REPLAY_FILE";
    out->slot_value[0] = out->replay_value[0] = '\0';
    // Empty values ask for removal, so clearing needs no look at the model, and m may then be
    // null.
    if (clear) return;
    int32_t slot = -1;
    const char* path = nullptr;
    const int chosen = launcher_model_start_handover(m, &slot, &path);
    // At most one of the two values is filled, as the handover names one kind. A path too long for
    // the buffer leaves its value empty instead of being cut.
    if (chosen == 1) std::snprintf(out->slot_value, sizeof out->slot_value, "%d", int(slot));
    if (chosen == 2 && std::strlen(path) < kHandoverValue) copy_text(out->replay_value, sizeof out->replay_value, path);
}

// Handles both variables on every call, so changing from a state to a replay also removes the slot
// set earlier. With clear set, it takes back what this process had set.
int psx_start_from_apply(const LauncherModel* m, int clear) {
    PsxStartFromVars vars;
    psx_start_from_vars(m, clear, &vars);
    set_or_clear(vars.slot_name, vars.slot_value, s_set_slot);
    return set_or_clear(vars.replay_name, vars.replay_value, s_set_replay);
}
