// The process-wide table of media preparers: functions of game modules that turn a feature's input
// resources (a disc, imported files) into the verified media its output resources name, run before
// a launch by `ModPackageManager::prepare_resources`. This program registers none itself.
// The table is created empty on first use and lives until exit; it is read and written without a
// lock, so registration must not overlap a preparation.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "runtime/mods/mod_package.h"

namespace VessikV4 {

// What a preparer is handed for one feature.
struct ModPrepareContext {
    const ModPackage* package = nullptr; // the selected version; not owned
    std::string feature_id;
    std::filesystem::path disc_path;   // the session's disc image
    std::filesystem::path imports_dir; // a folder for imported media
    std::filesystem::path game_dir;    // the folder holding the mods root
    std::map<std::string, std::filesystem::path> inputs; // input resource id -> path (may be empty)
    std::function<bool(float, const std::string&)> progress; // may be empty; false cancels
};

// Fills `outputs` (resource id -> produced file) or returns false with a text in `error`.
using ModMediaPrepareFn = std::function<bool(const ModPrepareContext& context,
                                             std::map<std::string, std::filesystem::path>& outputs,
                                             std::string& error)>;

struct ModMediaPreparer {
    ModMediaPrepareFn prepare;   // the usual callback
    ModMediaPrepareFn alternate; // run instead when the caller's switch is set; may be empty
};

std::map<std::string, ModMediaPreparer>& media_preparers();

// False, registering nothing, for an id that is not a valid id, an empty first callback or an id
// already registered (the first registration stays).
bool mod_register_media_preparer(const std::string& id, ModMediaPrepareFn prepare, ModMediaPrepareFn alternate);

} // namespace VessikV4
