// bundled_mods_screen.h — the Mods screen of a program folder with the shipped packages, for the
// tests that switch a bundled feature on as a player does: the packages the build stages beside the
// program (WHIRLKART_EXE, which the test defines) copied into the folder's mods folder, and the mod
// runtime started over it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/capi/launcher_mod_capi.h"
#include "runtime/host/mod_provider_table.h"
#include "runtime/mods/mod_runtime.h"

namespace bundled_mods {

inline const std::filesystem::path kBundled = std::filesystem::path(WHIRLKART_EXE).parent_path() / "mods" / "bundled";

// The Mods screen's provider over `dir`'s mods folder, or null (with the test failed) when the mod
// runtime does not start over it.
inline const HolvanLauncherCModProvider* screen(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "mods");
    std::filesystem::copy(kBundled, dir / "mods" / "bundled", std::filesystem::copy_options::recursive);
    std::string why;
    if (!VessikV4::mod_runtime_initialize(dir / "mods", "", 0, dir / "none.iso", &why)) {
        ADD_FAILURE() << why;
        return nullptr;
    }
    const HolvanLauncherCModProvider* mods = mod_runtime_launcher_provider();
    EXPECT_NE(mods, nullptr);
    return mods;
}

}  // namespace bundled_mods
