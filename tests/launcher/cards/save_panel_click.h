// save_panel_click.h — the save panel drawn on the headless ImGui context and its "Open Memory Card
// Manager" button clicked, as a player opens the manager.
#pragma once

#include <imgui.h>

#include "launcher/model/launcher_model.h"
#include "launcher/ui/card_manager.h"
#include "launcher/ui/launcher_save_panel.h"
#include "tests/launcher/launcher_ui_drive.h"

// True when the button was there and the manager opened.
inline bool open_manager_from_save_panel(LauncherModel* model) {
    UiDrive ui([&](const LauncherTheme* th) {
        ImGui::Begin("panel");
        panel_save_draw(model, th);
        ImGui::End();
    });
    ui.show();
    return ui.click("Open Memory Card Manager") && card_manager_ui::open;
}
