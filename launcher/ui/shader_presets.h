// shader_presets.h — the "Shader" row of the display controls: the GLSL presets (".glsl" single
// shaders, ".glslp" chains) under the launcher's "assets/shaders" folder listed by a readable
// name, the one the stored shader path names, Browse for any shader file, Folder to open the
// preset folder, and Clear.
//
// The row looks at the folder every frame it is drawn, so presets added or removed show at once;
// the walk itself is repeated only when the modification time of the folder or of one of its
// subfolders changed (or a folder came or went). UI thread only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_theme.h"

struct LauncherModel;

struct ShaderPresetEntry {
    std::string name;  // display name
    std::string path;  // as found by the scan, with forward slashes
};

// The display name of a preset from its path relative to the shader folder: the extension
// dropped, "-", "/" and "_" turned into spaces, every word capitalised ("crt/easy-mode_v2.glslp"
// gives "Crt Easy Mode V2").
std::string shader_preset_name(const std::string& relative);
// The presets under `root`, sorted by name (names and dot or underscore files and folders left
// out); an empty list when `root` is missing.
std::vector<ShaderPresetEntry> shader_presets_scan(const std::filesystem::path& root);
// Refreshes the list of the launcher's shader folder (a fresh walk only when a folder changed).
void refresh_shader_presets();
const std::vector<ShaderPresetEntry>& shader_presets();
// Whether the stored path names the preset's file, as given or relative to the assets folder.
bool shader_path_matches(const std::string& preset_path, const char* stored);
// The text stored when a preset is chosen: its path relative to `base` with forward slashes, or
// the path as found when no relative path can be formed.
std::string shader_stored_path(const std::string& preset_path, const std::filesystem::path& base);

void draw_shader_row(LauncherModel* m, const LauncherTheme& th);
