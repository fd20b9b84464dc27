// lobby_room_least.cpp — the least form of the mode page's helpers (see lobby_room_least.h).
#include "launcher/ui/lobby_room_least.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/mod_preparation.h"

// Acts on a start the room has pending. fill_launch copies out the record, and a zero return or an
// unset enabled means there is nothing to start. The game image is checked first, then the mods
// are committed; only when both pass is the record stored and the exit code set, so a refusal
// leaves settings.netplay_launch as it was.
void np_try_launch(LauncherModel* m) {
    const HolvanLauncherCNetplayCallbacks* cb = m ? m->netplay : nullptr;
    if (!m || !m->netplay_offered || !cb || !cb->fill_launch) return;
    HolvanLauncherCNetplayLaunch rec{};
    if (!cb->fill_launch(cb->user_data, &rec) || !rec.enabled) return;
    const char* noun = m->media_noun && *m->media_noun ? m->media_noun : "ROM";
    if (!launcher_model_can_launch(m)) {
        std::fprintf(stderr, "netplay: launch refused: no verified %s selected\n", noun);
        std::snprintf(m->np_status, sizeof m->np_status, "Cannot start: select your %s first.", noun);
        // Unlike a failed mod commit below, this refusal drops the pending start, so it is
        // reported once and not again on the next frame.
        if (cb->clear_launch_pending) cb->clear_launch_pending(cb->user_data);
        return;
    }
    const HolvanLauncherCModProvider* p = m->mod_provider;
    if (p && p->commit_netplay && !p->commit_netplay(p->user_data, launcher_model_rom_path(m))) {
        // The start stays pending: the commit is tried again on the next frame.
        mod_note_error(m);
        std::snprintf(m->np_status, sizeof m->np_status, "Cannot start: %.140s", m->launch_message);
        return;
    }
    m->settings.netplay_launch = rec;
    if (launcher_debug_active())
        std::fprintf(stderr, "[dbg] netplay-launch delay=%d slot=%d enabled=%d\n", int(rec.input_delay),
                     int(rec.local_slot), int(rec.enabled));
    if (cb->clear_launch_pending) cb->clear_launch_pending(cb->user_data);
    m->exit_code = 1;
}

void np_ingest_last_error(LauncherModel* m, const HolvanLauncherCNetplayCallbacks* cb) {
    if (!m || !cb || !cb->last_error) return;
    const char* text = cb->last_error(cb->user_data);
    if (!text || !*text) return;
    // Copied before the clear, which may end the life of the text behind the pointer; a longer
    // text is cut to fit np_status.
    std::snprintf(m->np_status, sizeof m->np_status, "%s", text);
    if (cb->clear_last_error) cb->clear_last_error(cb->user_data);
}

int np_local_memcard_has_card(const LauncherModel* m) {
    if (!m || !m->profile || !m->profile->id || std::strcmp(m->profile->id, "psx") != 0) return -1;
    if (!m->settings.memcard_enabled[0]) return 0;
    // Only a card that was inspected and found unformatted counts as missing: an enabled card with
    // an empty path, or one not inspected yet, falls through to 1.
    if (m->settings.memcard_path[0][0] && m->card_inspected[0]) return m->card_formatted[0] ? 1 : 0;
    return 1;
}

void np_copyable_readonly_input(const char* id, char* text, size_t size, float width) {
    ImGui::SetNextItemWidth(width);
    ImGui::InputText(id, text, size, ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_AutoSelectAll);
}
