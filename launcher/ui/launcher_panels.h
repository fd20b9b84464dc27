// launcher_panels.h — the panel registry: every panel a system profile may compose on the
// dashboard, the settings page or a page of its own, by id. The routers (launcher_views.h,
// settings_view.h) look panels up here; the table names each panel's own draw and availability
// functions. Main thread only.
#pragma once

#include "launcher/launcher_theme.h"

struct LauncherModel;

// What a system profile composes on its surfaces.
struct LauncherPanel {
    const char* id;
    int surface;  // 0 dashboard, 1 settings, 2 a page of its own
    int column;
    bool (*available)(const LauncherModel*);  // null: always
    void (*draw)(LauncherModel*, const LauncherTheme*);
};
// The registry, ended by a row whose id is null. A panel joins it when its page is built.
const LauncherPanel* launcher_panels_all();
const LauncherPanel* launcher_panel_find(const char* id);
bool launcher_panel_available(const LauncherPanel* row, const LauncherModel* m);
// The row for `id` when the profile's list names it, the registry has it and it applies.
const LauncherPanel* find_composed(const char* const* profile_panels, const char* id, const LauncherModel* m);
