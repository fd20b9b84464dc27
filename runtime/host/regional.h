// regional.h — regional profiles: which of a package's regional executables serves a disc.
//
// A package may ship one executable per regional edition of the disc, listed in
// "regional-launch.toml" (found beside the executable or up to three folders above it) with each
// disc's boot serial, data-file size and SHA-256. The first start-up step identifies the disc the
// player chose (or the one remembered in "europe-selection.toml" beside the catalogue) and, when it
// belongs to another executable, starts that one with the disc and this process's other arguments
// and ends. Without a catalogue everything here is inert. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace VessikV4::regional {

struct Profile {
    std::string id;      // the disc's boot serial
    std::string sha256;  // 64 lowercase hex digits of the data file
    int64_t size = 0;    // the data file's size in bytes
    std::filesystem::path backend;  // absolute, weakly canonical
};

extern std::vector<Profile> profiles;
extern std::filesystem::path root;
extern std::filesystem::path self;
extern bool disc_selection_locked;
extern std::vector<std::string> launch_flags;
extern std::string selected_disc;  // the disc this executable was chosen for (empty: none)

// -1: continue the start in this process; otherwise end it with that exit code.
int startup(int argc, char** argv);
// Reads the catalogue for the executable `argv0`; throws std::runtime_error on a bad one.
void load(const char* argv0);
// The profile whose disc this is (its backend existing when `need_backend`), or null.
const Profile* identify(const std::filesystem::path& disc, bool need_backend);
// Writes the selection file; throws on failure.
void remember(const Profile& profile, const std::string& disc);
// Starts the profile's backend with --disc and the forwarded arguments: 0 started, 1 failed.
int spawn(const Profile& profile, const std::string& disc);
// The launcher's pick: 0 this executable (or no catalogue), 1 another one (a hand-off is
// recorded), -1 a disc no profile knows or an error.
int picked(const std::string& disc_path);
// The recorded hand-off: spawn's result, or 1 without one.
int handoff();
// Forgets everything (tests).
void reset();

}  // namespace VessikV4::regional
