// input_settings_card.cpp — the controller-port switches of input_settings_card.h.
#include "launcher/ui/input_settings_card.h"

#include <imgui.h>

#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_extras.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/hvui_kit.h"

namespace {

// Draws the controller-port switches, either inside another card through draw_input_controls or as
// a container of their own through panel_input_draw. Each switch appears only when the model
// reports it available, and its state is read from the model again on every frame, so nothing is
// kept here between frames. A click calls the model's toggle function.
void wrapped_tooltip(const char* text) {
    if (!ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 320);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

}  // namespace

// Has to test the same three conditions as draw_input_controls; a switch added there and not here
// could leave its panel counted as empty.
bool avail_input(const LauncherModel* m) {
    return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
           launcher_model_virtual_stylus_available(m);
}

void draw_input_controls(LauncherModel* m, const LauncherTheme& th) {
    eyebrow_tracked(launcher_i18n_text("INPUT"));
    bool first = true;
    // Puts the gap before a switch instead of after it, so whichever switch comes first gets none
    // and no gap trails the last one.
    auto spacer = [&] {
        if (!first) ImGui::Dummy(ImVec2(0, ImGui::GetStyle().ItemSpacing.y));
        first = false;
    };
    if (launcher_model_multitap_available(m)) {
        spacer();
        bool on = launcher_model_multitap_enabled(m) != 0;
        // ImGui flips only the local copy. The model call is a toggle, not a set, so the model is
        // read again and flipped only if it still differs from the wanted value.
        if (ImGui::Checkbox("Multitap", &on) && on != (launcher_model_multitap_enabled(m) != 0))
            launcher_model_toggle_multitap(m);
        launcher_debug_note_item("Multitap");
        wrapped_tooltip("Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native "
                        "controller ports. Netplay lobbies with 3 or more players always use multitap.");
    }
    if (launcher_model_multitap_analog_available(m)) {
        spacer();
        bool on = launcher_model_multitap_analog_enabled(m) != 0;
        if (ImGui::Checkbox("Multitap analog (hack)", &on) && on != (launcher_model_multitap_analog_enabled(m) != 0))
            launcher_model_toggle_multitap_analog(m);
        launcher_debug_note_item("Multitap analog (hack)");
        wrapped_tooltip("Allow DualShock sticks on multitap tap seats (not faithful \u2014 many titles expect digital "
                        "taps). Saved to game.toml / settings. Netplay hosts can enforce this for the lobby.");
    }
    if (launcher_model_virtual_stylus_available(m)) {
        spacer();
        bool on = launcher_model_virtual_stylus_enabled(m) != 0;
        if (ImGui::Checkbox("Virtual Stylus", &on)) launcher_model_toggle_virtual_stylus(m);
        launcher_debug_note_item("Virtual Stylus");
    }
    (void)th;
}

// Does nothing without a model or theme. end_container runs whether or not begin_container asked
// for contents, so the pair stays balanced.
void panel_input_draw(LauncherModel* m, const LauncherTheme* th) {
    if (!m || !th) return;
    if (begin_container("input", ImVec2(0, 0), true, 0)) draw_input_controls(m, *th);
    end_container();
}
