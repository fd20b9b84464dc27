// product_build.h — a build folder of the rebuilt game alone (tests/game_native/product), over the
// libraries the tree's own build made, for the tests that run a player's whole rebuild: the
// deferred rebuild then compiles only the program's entry and what generate wrote, instead of the
// whole tree. And what those tests ask of the programs they run: their exit code, a bounded wait for
// what they bring about, whether one still runs, and the frames a capture run wrote.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/poll_until.h"

// The link line of the tree's program (runtime/host/whirlkart) in the Ninja build folder `build`,
// its relative paths made absolute: the objects it links besides its entry (the product compiles
// that itself), its libraries, and the checkers' run-time libraries a sanitizer build's libraries
// need. Empty when `build` is no Ninja build of the tree.
std::string product_link_line(const std::filesystem::path& build);

// Writes the template of the tree `tree` filled in (its cmake/ files, headers and program entry;
// the project `project`, whose generated/game generate writes; the libraries and files of the build
// `libraries_from`) as `source`/CMakeLists.txt. False when `libraries_from` is no Ninja build.
bool write_product_project(const std::filesystem::path& tree, const std::filesystem::path& project,
                           const std::filesystem::path& source, const std::filesystem::path& libraries_from);
// Configures `build` from `source` with Ninja, as a player's build is. False with the configure's
// output in `why`.
bool configure_product_build(const std::filesystem::path& source, const std::filesystem::path& build, std::string* why);

// The exit code of the shell command `cmd` (-1 when it did not exit).
int run(const std::string& cmd);
// Polls `done` every 100 ms until it holds or `seconds` have passed; true when it held.
template <typename F>
bool wait_for(F done, int seconds) {
    return poll_until(done, std::chrono::seconds(seconds), std::chrono::milliseconds(100));
}
// The first running process whose program is `exe`, or 0.
pid_t process_of(const std::filesystem::path& exe);
// CRC-32 of every file in `folder` (the frames of a capture run), in name order.
std::vector<uint32_t> frame_hashes(const std::filesystem::path& folder);
