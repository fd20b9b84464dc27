// mod_provider_internal.h — what the provider's query and change files share: the lock a commit
// holds for its whole run, and the texts of the listed features.
#pragma once

#include <mutex>
#include <string>

#include "runtime/mods/mod_package.h"

namespace VessikV4 {

// Held by a commit for its whole run and by every query and change while it runs; other threads
// only try it, so a query never waits behind a commit (recursive: the committing thread may query).
std::recursive_mutex& mod_provider_mutex();
inline constexpr const char* kModProviderBusy = "Mods are being prepared.";

// Taken by every query and change: false while another thread commits.
struct ModProviderAccess {
    std::unique_lock<std::recursive_mutex> lock{mod_provider_mutex(), std::try_to_lock};
    explicit operator bool() const { return lock.owns_lock(); }
};

// The feature's texture-pack inputs that the folder `path` would fill are checked by the texture
// front; true when usable (the pack folder it found in `pack_folder`), else false with its verdict.
bool mod_provider_check_texture_pack(const std::string& path, const ModResource& resource, std::string& pack_folder,
                                     std::string& message);

}  // namespace VessikV4
