// disc_launch.h — the disc a session mounts, and whether it is the right disc for this executable.
//
// Start-up turns the disc the player named (the `--disc` argument, the disc of the player's
// settings, the sidecar disc.cfg, or the file dialog) into a mountable image (disc_path.h), checks
// it (the required-content check of disc_content.h, then the image's identity: readable, an ISO 9660
// volume, the expected boot serial) and tells the player in words when it is wrong. The game disc
// tables (filled once by start-up from game.toml) let multi-disc games say which serial an image
// must carry and whether it is a disc another executable of the game handles. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/devices/disc_identity.h"

// The game disc tables: disc N at index N-1.
extern std::vector<std::filesystem::path> g_disc_metadata_roster;
extern std::vector<std::string> g_disc_serials;       // an entry may be empty
extern std::vector<int32_t> g_program_discs;          // 1-based; empty means every disc
extern std::vector<std::string> g_disc_netplay_fps;   // an entry may be empty
extern VessikV4::NetplayDiscExpect g_netplay_disc_expect;

// The last wrong-disc sentence; start-up turns a non-empty one into the "wrong_disc" refusal.
extern std::string s_wrong_disc_sentence;

struct DiscValidation {
    bool opened = false;          // the image could be opened
    bool has_filesystem = false;  // an ISO 9660 volume descriptor was found
    bool serial_ok = false;       // the boot serial is acceptable
    std::string detail;           // the identity's error text
    std::string wrong_disc;       // why the disc is the wrong one; empty when it is not
};

// The mount path disc path resolution gives for `path`.
std::filesystem::path normalize_disc_path_for_launch(const std::filesystem::path& path);
// Empty for an empty stored path; else resolved against `base` and normalised.
std::filesystem::path resolve_persisted_disc_path(const std::filesystem::path& stored,
                                                  const std::filesystem::path& base);
// True when the image is a disc of this game that another executable handles.
bool disc_belongs_to_other_program(const std::filesystem::path& path);
DiscValidation validate_disc_image(const std::filesystem::path& path, const std::string& expected_serial);
// True when the disc may be mounted; every refusal has told the player why, once, with what to do.
bool validate_disc_for_launch(const std::filesystem::path& path, const std::string& expected_serial);
// After the drive mounted the disc: the warning about it, once (another file mounted in place of
// its cue sheet).
void warn_mounted_disc();
// The drive could not mount the disc: its own message says all, and those warnings are dropped.
void drop_mounted_disc_warnings();
// The disc to mount, or empty. A command-line disc decides alone; else the configured disc, the
// disc of disc.cfg, then the dialog.
std::filesystem::path resolve_disc_for_runtime(const std::filesystem::path& configured, const char* command_line,
                                               const std::string& expected_serial, const char* argv0);
// The path really mounted: the mods' effective disc when they change it, else the stock path.
std::string session_disc_path(const std::filesystem::path& stock);
// "(USA)", "(Europe)", "(Japan)" or empty.
std::string region_label_from_serial(const std::string& serial);
// The game's netplay disc expectation, with the disc's own roster fingerprint when it has one.
VessikV4::NetplayDiscExpect netplay_expect_for_disc(const std::filesystem::path& path);

// A multi-disc game (more than one roster disc): gives the drive the discs this program boots (the
// program's subset of the roster, normalised, in the program's order) with the mounted disc's place
// among them (found by its path, else the place of `session_disc`), and their numbers in the set as
// the drive's disc scope tokens. `session_disc` and the result are numbers in the whole set: the
// mounted disc's number when it is one of the program's discs, else `session_disc` unchanged.
int hand_disc_roster_to_drive(const std::filesystem::path& mounted, int session_disc);
