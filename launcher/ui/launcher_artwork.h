// launcher_artwork.h — the game page's art area: the per-disc artwork gallery (images the player
// or the host put in "<artwork root>/<disc serial>/", browsable and enlargeable), the single
// box-art texture it falls back to, the saved cover "launcher-cover.jpg" in the user folder, and
// the cover fetch control with its status line (over launcher/cover/launcher_cover.h).
//
// State (UI thread only): `g_boxart`, the gallery's key, paths and textures, the cover path and
// the status line. The shell loads `g_boxart` and calls `cover_show` at start-up, and
// `launcher_artwork_release` when the launcher closes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <imgui.h>

#include "launcher/shell/launcher_gl.h"

struct LauncherModel;

namespace launcher_artwork {

// The images directly inside `folder`/`key` (".png", ".jpg", ".jpeg", ".tga" in any case, regular
// files of at most 32 MiB, no links), front first, then back, disc and the rest, each group in
// bytewise path order. Empty for a key that is not 1..64 of [A-Za-z0-9._-] or starts with '.'.
std::vector<std::filesystem::path> scan(const std::filesystem::path& folder, const std::string& key);
// 0 front, 1 back, 2 disc, 3 other (by the lower-cased file name; names under 4 bytes rank 3).
int rank(const std::filesystem::path& path);
std::string utf8_bytes(const std::filesystem::path& path);

}  // namespace launcher_artwork

extern LauncherTexture g_boxart;

// The gallery into a box of at most `height` × `width`, and its enlarged view when open.
void draw_artwork_gallery(const LauncherModel* m, float height, float width);
// Loads the saved cover of the user folder into g_boxart when the file passes the cover check.
void cover_show(const LauncherModel* m);
// The cover status line and job polling (every frame the art is shown), and the fetch control at
// `corner` (the art's top-right corner less 30) when `url_template` is offered and there is no
// art at all. `art_width` is the width of the art box.
void draw_cover_controls(const LauncherModel* m, const char* url_template, const ImVec2& corner, float art_width);
// The number of gallery textures loaded (0 with none).
size_t launcher_artwork_loaded_count();
// Frees the gallery and g_boxart and forgets the cover path, tool answer and status line.
void launcher_artwork_release();
