// launcher_assets.h — where the launcher finds its asset files, and the shell's textures (brand
// and the profile's pad pictures) that the frame loop loads for one run and the views draw.
// Main thread only.
#pragma once

#include <cstddef>
#include <string>

#include "launcher/shell/launcher_gl.h"

struct LauncherModel;

// The assets folder of the run, set around the loop (null or empty: beside the executable).
void launcher_backend_set_assets_directory(const char* folder);
// The full path of an asset name: "assets/..." names inside the resolved assets folder, other
// names beside it; absolute names unchanged; without a folder, beside the executable.
std::string asset(const char* name);
// The folder, or its "assets" subfolder when that exists, into `out`; its length, 0 on failure.
size_t launcher_assets_dir_resolve(const char* folder, char* out, size_t size);

// Textures the views draw with, loaded by the loop for one run (empty when a file is missing).
struct LauncherShellTextures {
    LauncherTexture brand, wordmark;
    LauncherTexture pad, pad_analog, pad_digital;  // the profile's pad pictures
};
const LauncherShellTextures& launcher_shell_textures();
// Loads them for the model's profile (a missing file leaves its texture empty) / frees them.
void launcher_shell_textures_load(const LauncherModel* m);
void launcher_shell_textures_free();
