// disc_launch.cpp — disc resolution and validation for a launch (see disc_launch.h).
#include "runtime/host/disc_launch.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "runtime/config/env/env_record.h"
#include "runtime/config/host_paths.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/disc_path.h"
#include "runtime/host/bios_resolution.h"
#include "runtime/host/command_line.h"
#include "runtime/devices/disc_content.h"
#include "runtime/host/disc_roster.h"
#include "runtime/host/path_sidecars.h"
#include "runtime/host/runtime_paths.h"
#include "runtime/host/startup.h"
#include "runtime/mods/mod_runtime_disc.h"
#include "runtime/platform/message_box.h"
#include "runtime/platform/path.h"
#include "runtime/state/savestate_store.h"

namespace fs = std::filesystem;

std::vector<fs::path> g_disc_metadata_roster;
std::vector<std::string> g_disc_serials;
std::vector<int32_t> g_program_discs;
std::vector<std::string> g_disc_netplay_fps;
VessikV4::NetplayDiscExpect g_netplay_disc_expect;
std::string s_wrong_disc_sentence;

namespace {

// Which file stands in for the cue sheet the player chose (empty when none does): told once the
// drive has mounted it, so that a warning never takes the place of a later refusal's reason, and at
// the head of a refusal of that file, which would otherwise name a file the player never chose.
std::string s_cue_fallback_note;

bool exists_quietly(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::exists(fs::status(p, ec));
}

// A raw image (not a cue sheet or a CHD, which describe their sectors themselves).
bool path_is_raw_image(const fs::path& p) {
    std::string ext = p.extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext != ".cue" && ext != ".chd";
}

bool in_program(int disc_number) {
    return std::find(g_program_discs.begin(), g_program_discs.end(), disc_number) != g_program_discs.end();
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// 0 not judged, 1 the serial is one of the game's, 2 it is not: only for images outside the roster
// when every roster disc has a serial.
int roster_membership(const fs::path& path, const std::string& serial) {
    if (VessikV4::disc_roster_index(g_disc_metadata_roster, path) >= 0) return 0;
    if (g_disc_serials.empty() || g_disc_serials.size() < g_disc_metadata_roster.size()) return 0;
    for (const std::string& s : g_disc_serials)
        if (s.empty()) return 0;
    if (serial.empty()) return 2;
    const std::string key = VessikV4::disc_roster_serial_key(serial);
    for (const std::string& s : g_disc_serials)
        if (VessikV4::disc_roster_serial_key(s) == key) return 1;
    return 2;
}

// The file to mount for a candidate of the launch. When a cue sheet that cannot be used is replaced
// by another file, the player is told which file is mounted and why, once the drive has it.
fs::path mount_path_telling_fallback(const fs::path& chosen) {
    const VessikV4::DiscPathResolution res = VessikV4::resolve_disc_path(chosen);
    s_cue_fallback_note = res.cue_fallback ? res.note : std::string();
    return res.mount_path;
}

// The smallest file that can hold a disc: one 2,048-byte sector.
constexpr uintmax_t kSmallestDiscImage = 2048;

}  // namespace

fs::path normalize_disc_path_for_launch(const fs::path& path) { return VessikV4::resolve_disc_path(path).mount_path; }

fs::path resolve_persisted_disc_path(const fs::path& stored, const fs::path& base) {
    if (stored.empty()) return {};
    return normalize_disc_path_for_launch(VessikV4::host_resolve(base, stored));
}

bool disc_belongs_to_other_program(const fs::path& path) {
    if (g_program_discs.empty() || path.empty()) return false;
    const int i = VessikV4::disc_roster_index(g_disc_metadata_roster, path);
    if (i >= 0) return !in_program(i + 1);
    for (size_t n = 1; n <= g_disc_serials.size(); ++n) {
        if (g_disc_serials[n - 1].empty() || in_program(int(n))) continue;
        const VessikV4::DiscIdentity id = VessikV4::identify_disc(path, g_disc_serials[n - 1], 0, false, false, nullptr);
        if (id.image_opened && id.iso_found && id.serial_matches) return true;
    }
    return false;
}

DiscValidation validate_disc_image(const fs::path& path, const std::string& expected_serial) {
    const std::string demanded = VessikV4::disc_roster_expected_serial(g_disc_metadata_roster, g_disc_serials,
                                                                       g_program_discs, path, expected_serial);
    const VessikV4::DiscIdentity id = VessikV4::identify_disc(path, demanded, 0, false, false, nullptr);
    DiscValidation v;
    v.opened = id.image_opened;
    v.has_filesystem = id.iso_found;
    v.detail = id.error;
    if (!demanded.empty())
        v.serial_ok = id.serial_matches;
    else
        v.serial_ok = !(id.image_opened && id.iso_found && roster_membership(path, id.serial) == 2);
    if (!v.opened || !v.has_filesystem || v.serial_ok) return v;
    const std::string list = VessikV4::disc_roster_serial_list(demanded.empty() ? g_disc_serials
                                                                                : std::vector<std::string>{upper(demanded)});
    if (!id.serial.empty() && !list.empty())
        v.wrong_disc = "This disc is " + id.serial + ". This build needs " + list + ".";
    else if (!id.serial.empty())
        v.wrong_disc = "This disc is " + id.serial + ". This build is made for another disc.";
    else if (!list.empty())
        v.wrong_disc = "No serial was found on this disc. This build needs " + list + ".";
    return v;
}

bool validate_disc_for_launch(const fs::path& path, const std::string& expected_serial) {
    s_wrong_disc_sentence.clear();
    const std::string switched = s_cue_fallback_note.empty() ? std::string() : s_cue_fallback_note + "\n\n";
    std::string reason;
    if (!VessikV4::required_original_disc_matches(path, &reason)) {
        std::fprintf(stderr, "vessik: %s%s\n", switched.c_str(), reason.c_str());
        return false;
    }
    const std::string shown = psx_path::utf8(path);
    const char* choose = "Choose the disc's .cue, .bin, .iso or .chd image (with --disc, or in the launcher).";
    if (!exists_quietly(path)) {
        launcher_warning("Disc Image Not Found", switched + "There is no disc image at\n" + shown + "\n\n" + choose);
        return false;
    }
    std::error_code ec;
    const uintmax_t size = fs::is_regular_file(path, ec) ? fs::file_size(path, ec) : 0;
    if (!ec && fs::is_regular_file(path, ec) && size < kSmallestDiscImage && path_is_raw_image(path)) {
        launcher_warning("Not a Disc Image", switched + shown + "\nis " + std::to_string(size) +
                                                 " bytes long: too short for a disc image, which holds sectors of "
                                                 "2,048 or 2,352 bytes.\n\n" + choose);
        return false;
    }
    const DiscValidation v = validate_disc_image(path, expected_serial);
    if (!v.opened) {
        // A file that is there but cannot be used is not "not found"; the detail says what it is.
        launcher_warning("Disc Image Cannot Be Read",
                         switched + v.detail + "\n\nSelected path:\n" + shown + "\n\n" + choose);
        return false;
    }
    if (!v.wrong_disc.empty()) {
        s_wrong_disc_sentence = switched + v.wrong_disc;
        ++s_player_message_seq;
        s_player_message_title = "Disc verification failed";
        s_player_message_text = s_wrong_disc_sentence;
        std::fprintf(stderr, "Disc verification failed: %s\n", s_wrong_disc_sentence.c_str());
        if (s_start_interactive && !g_headless && !g_hidden_window)
            platform_message_box(PlatformMessageKind::warning, "Disc verification failed", s_wrong_disc_sentence.c_str());
        return false;
    }
    // No volume, no game: the BIOS cannot boot it, and the launcher refuses it too. A cue sheet
    // that cannot be used is the drive's to refuse, with the sheet's own reason.
    if (!v.has_filesystem) {
        const VessikV4::DiscPathResolution sheet = VessikV4::resolve_disc_path(path);
        if (!sheet.note.empty() && !sheet.uses_cue && !sheet.cue_fallback) return true;
        launcher_warning("Not a PlayStation Disc", switched + v.detail +
                                                       " The image holds no PlayStation disc, so the game cannot start."
                                                       "\n\nSelected path:\n" + shown + "\n\n" + choose);
        return false;
    }
    return true;
}

void warn_mounted_disc() {
    if (!s_cue_fallback_note.empty())
        launcher_warning("Cue Sheet Not Used", s_cue_fallback_note + " To play from the cue sheet, it must name BINARY "
                                                                     "track files that lie next to it; else choose "
                                                                     "the image itself.");
    drop_mounted_disc_warnings();
}

void drop_mounted_disc_warnings() {
    s_cue_fallback_note.clear();
}

fs::path resolve_disc_for_runtime(const fs::path& configured, const char* command_line,
                                  const std::string& expected_serial, const char* argv0) {
    if (command_line && *command_line) {
        const fs::path disc = mount_path_telling_fallback(platform_path_from_utf8(command_line));
        return validate_disc_for_launch(disc, expected_serial) ? disc : fs::path();
    }
    if (!configured.empty()) {
        fs::path disc = configured;
        if (!VessikV4::host_path_is_absolute(disc))
            if (fs::path hit = resolve_existing_runtime_path(psx_path::utf8(disc).c_str(), argv0); !hit.empty())
                disc = hit;
        disc = mount_path_telling_fallback(disc);
        if (exists_quietly(disc) && validate_disc_for_launch(disc, expected_serial)) return disc;
    }
    if (const fs::path cached = read_cached_path(argv0, "disc.cfg"); !cached.empty()) {
        const fs::path disc = mount_path_telling_fallback(VessikV4::host_resolve(exe_dir_from_argv(argv0), cached));
        if (exists_quietly(disc) && !disc_belongs_to_other_program(disc) &&
            validate_disc_for_launch(disc, expected_serial))
            return disc;
    }
    const std::string title =
        "Select " + std::string(s_picker_game_name) + " disc image (.cue / .bin / .img / .iso / .car / .chd)";
    static const char kFilter[] =
        "PS1 Disc Images (*.cue;*.bin;*.img;*.iso;*.car;*.chd)\0*.cue;*.bin;*.img;*.iso;*.car;*.chd\0"
        "All Files (*.*)\0*.*\0";
    for (;;) {
        fs::path picked;
        if (!pick_runtime_file(title.c_str(), kFilter, picked, "--disc")) return {};
        const fs::path disc = mount_path_telling_fallback(picked);
        if (validate_disc_for_launch(disc, expected_serial)) {
            write_cached_path(argv0, "disc.cfg", disc);
            return disc;
        }
    }
}

std::string session_disc_path(const fs::path& stock) {
    const fs::path effective = VessikV4::mod_runtime_effective_disc_path();
    if (effective.empty()) return psx_path::utf8(stock);
    std::printf("vessik: stock disc remains %s; mounting private mod cache %s\n", psx_path::utf8(stock).c_str(),
                psx_path::utf8(effective).c_str());
    return psx_path::utf8(effective);
}

std::string region_label_from_serial(const std::string& serial) {
    if (serial.size() <= 2) return {};
    const std::string u = upper(serial);
    const std::string four = u.substr(0, 4), three = u.substr(0, 3);
    if (four == "SCUS" || four == "SLUS" || three == "LSP") return "(USA)";
    if (four == "SCES" || four == "SLES") return "(Europe)";
    if (four == "SCPS" || four == "SLPS" || four == "SLPM") return "(Japan)";
    return {};
}

VessikV4::NetplayDiscExpect netplay_expect_for_disc(const fs::path& path) {
    VessikV4::NetplayDiscExpect e = g_netplay_disc_expect;
    const int i = VessikV4::disc_roster_index(g_disc_metadata_roster, path);
    if (!g_disc_netplay_fps.empty() && i >= 0 && size_t(i) < g_disc_netplay_fps.size() &&
        !g_disc_netplay_fps[size_t(i)].empty())
        e.toc_fingerprint = g_disc_netplay_fps[size_t(i)];
    return e;
}

int hand_disc_roster_to_drive(const fs::path& mounted, int session_disc) {
    if (g_disc_metadata_roster.size() <= 1) return session_disc;
    // The drive holds this program's own discs, in the program's order: its disc k is the set's
    // disc numbers[k - 1], which is also that disc's save-state scope. Numbers outside the set are
    // left out, as the subset leaves out their paths.
    const size_t set_size = g_disc_metadata_roster.size();
    std::vector<int32_t> numbers;
    if (g_program_discs.empty()) {
        for (size_t d = 1; d <= set_size; ++d) numbers.push_back(int32_t(d));
    } else {
        for (int32_t d : g_program_discs)
            if (d >= 1 && size_t(d) <= set_size) numbers.push_back(d);
    }
    const VessikV4::DiscRoster own = VessikV4::disc_roster_program_subset(g_disc_metadata_roster, numbers);
    std::vector<std::string> texts;
    for (const fs::path& p : own) texts.push_back(psx_path::utf8(normalize_disc_path_for_launch(p)));
    std::vector<const char*> paths;
    for (const std::string& t : texts) paths.push_back(t.c_str());
    const int index = VessikV4::disc_roster_index(own, mounted);
    if (index >= 0) session_disc = numbers[size_t(index)];
    const auto at = std::find(numbers.begin(), numbers.end(), session_disc);
    const int selected = at == numbers.end() ? 0 : int(at - numbers.begin()) + 1;
    cdrom_disc_roster_set(paths.data(), int(paths.size()), selected);
    cdrom_disc_scope_tokens_set(numbers.data(), int(numbers.size()));
    // A slot may offer a state taken on another of these discs, except in diagnostic replays.
    savestate_set_disc_roster(numbers.data(), int(numbers.size()));
    savestate_set_cross_disc(vessik_env_record().state.diagnostic_replay.on ? 0 : 1);
    return session_disc;
}
