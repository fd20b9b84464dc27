// bios_resolution.h — which BIOS image a session boots, and the backend that runs it.
//
// Start-up must hold one BIOS image on disk and a backend that runs it (a retail backend compiled
// into the build, a BIOS module built for the image, or the built-in VesBIOS). These free functions
// turn what the player gave (`--bios`, the launcher's field, the sidecar bios.cfg, or nothing) into
// an existing image, check that a backend runs exactly that image (size and CRC-32), activate it,
// and explain every refusal to the player. They also find a retail SCPH-1001 image near the
// executable, list the accepted images for messages, and pick the BIOS a netplay match agreed on.
// Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "psx_bios_backend.h"

// The executable's folder, root of the BIOS module cache; while empty no module route is offered.
extern std::string s_bios_exe_dir;
extern bool s_vesbios_allowed;            // the game lets the player run on VesBIOS
extern std::string s_bundled_bios_rel;    // "bios/vesbios.bin"
extern std::string s_picker_game_name;    // the game's title in prompts ("Vessik" by default)

struct PsxKnownBiosImage {
    const char* token;
    const char* label;
    uint32_t crc32;
    uint32_t size;
};
extern const PsxKnownBiosImage psx_known_bios_images[4];

// "SCPH1001.BIN".
const char* psx_expected_bios_label();

// Path of an existing BIOS file for the setting, else the setting as a path (empty for none).
std::filesystem::path resolve_bios_path(const char* setting, const char* argv0);
// An acceptable SCPH-1001 image near the executable (absolute), else empty.
std::filesystem::path discover_retail_bios_near(const char* argv0);
// The same search from `start` (the executable's folder) upward.
std::filesystem::path discover_retail_bios_from(const std::filesystem::path& start);
// The registered backend whose image has the file's size and CRC-32, else null. Only regular
// files are read, in chunks; the size goes out as soon as the file is open, the CRC-32 once read.
const PsxBiosBackend* bios_backend_for_file(const std::filesystem::path& path, uint32_t* crc_out = nullptr,
                                            uint64_t* size_out = nullptr);
// The images this build accepts, for messages.
std::string bios_accepted_images();
// True when a backend for the file was activated; every refusal was told to the player.
// `builtin_takes_over`: the caller starts the built-in BIOS when this one is refused, and the
// message says so.
bool validate_bios_for_launch(const std::filesystem::path& path, bool builtin_takes_over = false);
// The validated and activated BIOS, or empty when the start cannot go on.
std::filesystem::path resolve_bios_for_runtime(const char* command_line, const char* argv0, bool prefer_cli);
// False when no session BIOS applies; true with the chosen path (empty: the built-in image, or
// none qualified) otherwise.
bool resolve_match_session_bios_path(const char* token, uint32_t wanted_crc, const std::filesystem::path& preferred,
                                     const char* command_line, const char* argv0, std::filesystem::path& out,
                                     const char** out_label);
