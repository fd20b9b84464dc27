// product_build.h — a build folder of the rebuilt game alone (tests/game_native/product), over the
// libraries the tree's own build made, for the tests that run a player's whole rebuild: the
// deferred rebuild then compiles only the program's entry and what generate wrote, instead of the
// whole tree.
#pragma once

#include <filesystem>
#include <string>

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
