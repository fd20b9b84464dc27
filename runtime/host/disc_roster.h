// disc_roster.h — how an image path or a serial relates to the discs of a multi-disc game.
//
// A game may span several discs, split between several executables that each handle a subset of
// the disc numbers. The game configuration lists per disc the image path and the boot serial; these
// pure functions find which roster entry a path stands for (despite another extension, letter case
// or folder spelling), give a canonical key for serials written in different ways (SCES_123.45,
// sces-12345 and SCES12345 all give SCES-12345), the readable list of wanted serials, the part of the
// roster this executable boots and the serial an image must carry. No state; any thread. Callers:
// start-up, disc validation for a launch and the launcher's disc check.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace VessikV4 {

using DiscRoster = std::vector<std::filesystem::path>;

// The absolute, lexically normal path without its extension, with forward slashes, upper-cased.
std::string disc_roster_key(std::filesystem::path path);
// The 0-based roster index the path stands for: by key, else by a unique file stem; -1 otherwise.
int disc_roster_index(const DiscRoster& roster, const std::filesystem::path& path);
std::string disc_roster_serial_key(const std::string& serial);
// The non-empty serials, as keys where they are PlayStation serials, joined by ", ".
std::string disc_roster_serial_list(const std::vector<std::string>& serials);
// The roster entries of the program's 1-based disc numbers, in their order (all without numbers).
DiscRoster disc_roster_program_subset(const DiscRoster& roster, const std::vector<int32_t>& program_discs);
// The serial the image must carry: the fallback without serials or for a disc of another program,
// else the image's roster serial (empty when it has none).
std::string disc_roster_expected_serial(const DiscRoster& roster, const std::vector<std::string>& serials,
                                        const std::vector<int32_t>& program_discs,
                                        const std::filesystem::path& path, const std::string& fallback);

}  // namespace VessikV4
