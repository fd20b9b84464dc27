// launcher_panels.cpp — the panel table and its look-ups of launcher_panels.h.
#include "launcher/ui/launcher_panels.h"

#include <cstring>

#include "launcher/ui/audio_controls.h"
#include "launcher/ui/display_controls.h"
#include "launcher/ui/input_settings_card.h"
#include "launcher/ui/launcher_bios_panel.h"
#include "launcher/ui/launcher_controller_panel.h"
#include "launcher/ui/launcher_controller_view.h"
#include "launcher/ui/launcher_game_page.h"
#include "launcher/ui/launcher_hotkeys.h"
#include "launcher/ui/launcher_other_panels.h"
#include "launcher/ui/launcher_save_panel.h"

namespace {

// The panels built so far; each further page joins this table when it lands.
const LauncherPanel kPanelRegistry[] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 1, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 0, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

}  // namespace

// Hands out the static table itself, so a row pointer stays valid for the whole run and can be
// kept or compared.
const LauncherPanel* launcher_panels_all() { return kPanelRegistry; }

// Ids are compared by content and exact case. A null or unknown id gives null, which
// launcher_panel_available accepts.
const LauncherPanel* launcher_panel_find(const char* id) {
    if (!id) return nullptr;
    // The loop has no count; only the row with the null id stops it, so new rows must go above
    // that one.
    for (const LauncherPanel* row = kPanelRegistry; row->id; ++row)
        if (std::strcmp(row->id, id) == 0) return row;
    return nullptr;
}

// A null row is unavailable, so a failed look-up can be passed straight in. The model goes to the
// row's test unchecked.
bool launcher_panel_available(const LauncherPanel* row, const LauncherModel* m) {
    return row && (!row->available || row->available(m));
}

// With a list of "game", "save" and null, asking for "audio" gives null although the registry has
// it, and "save" gives its row only while avail_save accepts the model.
const LauncherPanel* find_composed(const char* const* profile_panels, const char* id, const LauncherModel* m) {
    if (!profile_panels || !id) return nullptr;
    for (const char* const* at = profile_panels; *at; ++at) {
        if (std::strcmp(*at, id) != 0) continue;
        const LauncherPanel* row = launcher_panel_find(id);
        // The first match in the list decides, so a repeated id is not tried again.
        return launcher_panel_available(row, m) ? row : nullptr;
    }
    return nullptr;
}
