// launcher_assets.cpp — the asset paths and the shell textures of launcher_assets.h.
#include "launcher/ui/launcher_assets.h"

#include <SDL.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/model/launcher_model.h"

namespace {

// Turns asset names into file paths and keeps one set of shell textures loaded through those
// paths. asset() reads the folder stored by the setter, and launcher_assets_dir_resolve picks that
// folder or its assets subfolder. The folder has to be set before the textures are loaded, because
// each path is built at the moment of the call. The state is plain statics without locking.
std::string s_assets_directory;
LauncherShellTextures s_textures;

}  // namespace

void launcher_backend_set_assets_directory(const char* folder) { s_assets_directory = folder ? folder : ""; }

size_t launcher_assets_dir_resolve(const char* folder, char* out, size_t size) {
    static std::string last_in, last_out;
    if (!out || size == 0 || !folder || !*folder) return 0;
    // The disk is probed only when the folder differs from the last one resolved, so an assets
    // subfolder created later goes unnoticed until another folder has been asked for.
    if (last_in != folder) {
        std::string s = folder;
        if (s.size() > 4095) return 0;
        while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
        std::error_code ec;
        if (s.size() + 7 < 4096 && std::filesystem::is_directory(s + "/assets", ec)) s += "/assets";
        last_in = folder;
        last_out = s;
    }
    // The terminator needs room too: a 10-byte path takes a size of 11, and a smaller buffer gives
    // 0 with `out` untouched.
    if (last_out.size() + 1 > size) return 0;
    std::memcpy(out, last_out.c_str(), last_out.size() + 1);
    return last_out.size();
}

std::string asset(const char* name) {
    std::string n = name ? name : "";
    for (char& c : n)
        if (c == '\\') c = '/';
    const bool absolute =
        (!n.empty() && n[0] == '/') || (n.size() > 2 && std::isalpha(static_cast<unsigned char>(n[0])) && n[1] == ':' && n[2] == '/');
    if (absolute) return n;
    if (s_assets_directory.empty()) {
        std::string base;
        if (char* b = SDL_GetBasePath()) {
            base = b;
            SDL_free(b);
        }
        for (char& c : base)
            if (c == '\\') c = '/';
        if (!base.empty() && base.back() != '/') base += '/';
        return base + n;
    }
    char folder[4096];
    if (launcher_assets_dir_resolve(s_assets_directory.c_str(), folder, sizeof folder) == 0) return n;
    const std::filesystem::path dir(folder);
    // With /opt/game/assets resolved, assets/img/a.tga gives /opt/game/assets/img/a.tga and
    // notes.txt gives /opt/game/notes.txt. Cutting the 7-byte prefix keeps the folder name from
    // appearing twice.
    if (n.rfind("assets/", 0) == 0) return (dir / n.substr(7)).generic_string();
    return (dir.parent_path() / n).generic_string();
}

const LauncherShellTextures& launcher_shell_textures() { return s_textures; }

void launcher_shell_textures_load(const LauncherModel* m) {
    s_textures = LauncherShellTextures{};
    if (!launcher_texture_load(&s_textures.brand, asset("assets/img/brand_game.tga").c_str())) {
        // A null brand_image falls back to brand_mark.tga, while an empty one means no second
        // attempt.
        const char* mark = m->profile->brand_image ? m->profile->brand_image : "brand_mark.tga";
        if (*mark) launcher_texture_load(&s_textures.brand, asset((std::string("assets/img/") + mark).c_str()).c_str());
    }
    auto load_pad = [](LauncherTexture* t, const char* name) {
        if (name && *name) launcher_texture_load(t, asset((std::string("assets/img/") + name).c_str()).c_str());
    };
    load_pad(&s_textures.pad, m->profile->pad_image);
    load_pad(&s_textures.pad_analog, m->profile->pad_image_analog);
    load_pad(&s_textures.pad_digital, m->profile->pad_image_digital);
}

void launcher_shell_textures_free() {
    launcher_texture_free(&s_textures.brand);
    launcher_texture_free(&s_textures.wordmark);
    launcher_texture_free(&s_textures.pad);
    launcher_texture_free(&s_textures.pad_analog);
    launcher_texture_free(&s_textures.pad_digital);
}
