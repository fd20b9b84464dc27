// game_widescreen.cpp — a game.toml's [widescreen] table applied as start-up does (see
// game_widescreen.h).
#include "tests/guest/game_widescreen.h"

#include <cstdio>
#include <exception>
#include <string>

#include "runtime/config/config_loader.h"
#include "runtime/config/game_sites.h"
#include "runtime/debug/fntrace.h"
#include "runtime/host/game_sites_push.h"
#include "runtime/host/present_cadence.h"

namespace guest_test {

// Parsing fills a local config first, so a false return comes before the site tables are pushed or
// the aspect is set.
bool apply_game_widescreen(const char* game_toml, int aspect_num, int aspect_den) {
    VessikV4::GameConfig cfg;
    try {
        // The string is the file's path, which toml::parse opens itself, not TOML text.
        const toml::value root = toml::parse(std::string(game_toml));
        VessikV4::read_widescreen_block(root, game_toml, cfg);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "widescreen table of %s: %s\n", game_toml, e.what());
        return false;
    }
    VessikV4::push_game_site_tables(cfg);
    // Stored as given: the caller keeps both numbers positive, as guest_run does for --aspect.
    g_video_aspect_num = aspect_num;
    g_video_aspect_den = aspect_den;
    fntrace_mark_game_started();
    g_ws_engaged = true;
    g_ws_projection_mode = -1;
    // Comes last, so that this first refresh runs with the tables, aspect and flags set above.
    refresh_widescreen_projection();
    return true;
}

}  // namespace guest_test
