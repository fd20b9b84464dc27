// disc_content.h — the disc content digest, and the check that a chosen disc is the one dump a
// build was made for.
//
// A build may list in game.toml the layout fingerprints (`required_disc_fps`) and the content
// digests (`required_disc_sha256`) the disc must have. The content digest is 64 lower-case hex
// digits of a SHA-256: over the raw 2352-byte form of every sector of a CHD image, or over every
// byte of the data track's file of any other image. The layout fingerprint is the TOC fingerprint
// of disc_identity.h. Callers: launch validation, the launcher's disc check; nothing is shown or
// logged here, every failure comes back with a reason sentence. Main thread for the two lists
// (start-up fills them once); the computations keep no state.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace VessikV4 {

// The required lists, empty until start-up copies the game configuration's.
std::vector<std::string>& required_disc_sha256();
std::vector<std::string>& required_disc_fps();

// True with the digest (empty for an empty path), or false with a reason when `reason` is given.
bool disc_content_sha256(const std::filesystem::path& path, std::string& digest, std::string* reason = nullptr);
// True when the image satisfies both lists (an empty list asks nothing).
bool required_disc_content_matches(const std::filesystem::path& path, const std::vector<std::string>& digests,
                                   std::string* reason, const std::vector<std::string>& layout_fps);
// The check over the two required lists.
bool required_original_disc_matches(const std::filesystem::path& path, std::string* reason = nullptr);

}  // namespace VessikV4
