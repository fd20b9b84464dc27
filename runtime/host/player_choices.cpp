// player_choices.cpp — the player's choices and their one save path (see player_choices.h).
#include "runtime/host/player_choices.h"

#include <cstdio>
#include <exception>

#include "runtime/config/user_settings.h"
#include "runtime/platform/path.h"

int g_video_renderer = 1;

namespace {

// What settings.toml holds for the renderer (-1: no key), and the player's choice when it differs
// from the renderer in force (-1: none pending).
int s_renderer_stored = -1;
int s_renderer_pending = -1;
std::string s_settings_file;
// What `player_settings_keep` was given since the session's choices were last set.
VessikV4::UserSettings s_kept;

}  // namespace

void player_renderer_from_settings(int stored, int fallback, bool vulkan_offered) {
    s_renderer_stored = stored >= 0 && stored <= 2 ? stored : -1;
    s_renderer_pending = -1;
    g_video_renderer = s_renderer_stored >= 0 ? s_renderer_stored : fallback;
    if (g_video_renderer == 2 && !vulkan_offered && s_renderer_stored == 2) {
        g_video_renderer = 1;
        std::printf("vessik: settings requested Vulkan, but this game does not offer Vulkan in the launcher; "
                    "using OpenGL.\n");
    }
}

void player_renderer_for_run(int renderer) {
    if (renderer < 0 || renderer > 2) return;
    g_video_renderer = renderer;
    s_renderer_pending = -1;
}

int player_renderer(void) { return s_renderer_pending >= 0 ? s_renderer_pending : g_video_renderer; }

bool player_renderer_named(void) { return s_renderer_stored >= 0; }

int player_renderer_choose(int renderer, bool for_this_run) {
    if (renderer < 0 || renderer > 2) return s_renderer_stored >= 0 ? s_renderer_stored : g_video_renderer;
    // The renderer in force (however a rule or the command line made it) is not a new choice.
    if (renderer != player_renderer() || s_renderer_stored < 0) s_renderer_stored = renderer;
    if (for_this_run) {
        g_video_renderer = renderer;
        s_renderer_pending = -1;
    } else {
        s_renderer_pending = renderer == g_video_renderer ? -1 : renderer;
    }
    return s_renderer_stored;
}

void player_settings_set_file(const std::string& path) {
    s_settings_file = path;
    s_kept = VessikV4::UserSettings{};
}
const std::string& player_settings_file(void) { return s_settings_file; }

bool player_settings_keep(const std::function<void(VessikV4::UserSettings&)>& change, std::string* why) {
    const auto failed = [why](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    // The change is the player's whether or not the file takes it: it stays live.
    change(s_kept);
    if (s_settings_file.empty()) return failed("no settings file is in use");
    const std::filesystem::path path = platform_path_from_utf8(s_settings_file);
    try {
        VessikV4::UserSettings u = VessikV4::load_user_settings(path);
        // A file that could not be parsed is the player's to mend: writing would replace it.
        if (u.parse_failed) return failed("the file could not be read (" + u.parse_error + ")");
        change(u);
        if (!VessikV4::save_user_settings(path, u)) return failed("the file could not be written");
    } catch (const std::exception& e) {
        return failed(e.what());
    }
    return true;
}

void player_settings_take_kept(VessikV4::UserSettings& shown) {
    VessikV4::lay_user_settings_over(shown, s_kept);
    s_kept = VessikV4::UserSettings{};
}
