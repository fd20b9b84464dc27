// disc_resolution.h — which disc image a session mounts, and whether it is the disc this build
// needs.
//
// LEAST FORM until the disc image reader and disc identity are written: a disc is a file that
// exists and can be read; a path is mounted as given (no cue-sheet or track-file resolution); the
// only identity check is the game's list of accepted SHA-256 digests of the image file
// (required_disc_sha256 of game.toml), when it has one. Callers: start-up (the session boot and
// the launcher hand-off). Main thread only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The player-facing sentence of the last failed disc verification; empty when none failed.
extern std::string s_wrong_disc_sentence;

namespace VessikV4 {
// Process-wide lists filled from game.toml at start: accepted SHA-256 digests of the disc image
// (64 lower-case hexadecimal digits) and accepted disc fingerprints.
std::vector<std::string>& required_disc_sha256();
std::vector<std::string>& required_disc_fps();
}  // namespace VessikV4

// The mountable image for a disc the player chose; here the path itself.
std::filesystem::path normalize_disc_path_for_launch(const std::filesystem::path& path);

// A remembered disc path resolved against the executable's folder and normalised; empty stays empty.
std::filesystem::path resolve_persisted_disc_path(const std::filesystem::path& path,
                                                  const std::filesystem::path& exe_dir);

struct DiscValidation {
    bool judged;      // the image could be examined
    bool acceptable;  // it is a disc this build can boot
    std::string message;
};
DiscValidation validate_disc_image(const std::filesystem::path& disc, const std::string& expected_serial);

// The usable disc for the session, or empty. `named` is the disc given on the command line (null
// when none); otherwise `current` is resolved. A disc that fails verification leaves its sentence
// in s_wrong_disc_sentence.
std::filesystem::path resolve_disc_for_runtime(const std::filesystem::path& current, const char* named,
                                               const std::string& game_id, const char* argv0);

// The session's form of a disc path (here the path itself).
std::filesystem::path session_disc_path(const std::filesystem::path& path);

// False when this build requires one particular original disc and the chosen disc is another
// (reason filled); no build requires one yet.
bool required_original_disc_matches(const std::filesystem::path& disc, std::string& reason);

// The launcher's disc check. LEAST FORM: the verdict is 1 when the image validates; the serial is
// not read yet (empty); the ISO flag tells whether sector 16 holds an ISO 9660 primary volume
// descriptor (2048-byte sectors, or raw 2352-byte sectors in mode 1 or mode 2); no image ever needs
// a hand-off.
struct DiscCheck {
    int verdict = 0;
    std::string serial;
    int iso = 0;
    int handoff = 0;
    int crc_required = 0;
};
DiscCheck ae_disc_verify(const std::filesystem::path& disc, const std::string& expected_serial, bool crc_required);
