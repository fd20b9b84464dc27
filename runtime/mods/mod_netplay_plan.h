// mod_netplay_plan.h — module-internal helpers of the netplay mod plans: the resource check every
// plan shared with peers passes, the SHA-256 of a text, and a title's loading selection.
#pragma once

#include <string>

#include "runtime/mods/mod_package_manager.h"
#include "runtime/mods/mod_resolution.h"

namespace VessikV4 {

// Every resource of the plan, in plan order, carries a non-zero size and a 64-character SHA-256;
// the first that does not fails with its package, feature and name.
bool netplay_resources_verified(const ModResolution& resolution, std::string* error);
// SHA-256 of the text's bytes, 64 lowercase hexadecimal digits.
std::string sha256_text(const std::string& text);
// A copy of the selection reduced to the title netplay profile's loading feature: every package
// with a selected version is disabled but the profile's loading package, whose features are all
// disabled but the loading feature. Refused switches are ignored.
ModPackageManager title_loading_selection(const ModPackageManager& manager);

}  // namespace VessikV4
