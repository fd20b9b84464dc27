// netplay_sign_in.cpp — the sign-in page, the automatch queue picker and the match-found popup of
// netplay_sign_in.h.
#include "launcher/ui/netplay_sign_in.h"

#include <imgui.h>

#include <cstdio>

#include "launcher/capi/launcher_netplay_capi.h"
#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/model/model_text.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/lobby_chat.h"
#include "launcher/ui/netplay_shared.h"

namespace {

// When the page first saw the sign-in in progress, or the player last pressed Retry (seconds of
// the UI clock; 0 = not waiting).
double s_signin_waiting_since = 0.0;

// The browser gets this long before the page offers to start over.
constexpr double kRetryAfterSeconds = 10.0;

const char* tr(const char* text) { return launcher_i18n_text(text); }

bool button(const char* label, const ImVec2& size) {
    const bool pressed = ImGui::Button(label, size);
    launcher_debug_note_item(label);
    return pressed;
}

// The popup follows `ruleset_picker_open`. Picking a queue and Cancel therefore both clear the
// flag as well as closing the popup, since a flag left set would ask for the popup again on the
// next frame.
void draw_queue_picker(LauncherModel* m, const LauncherTheme& th, const HolvanLauncherCNetplayCallbacks* np) {
    constexpr const char* kPopup = "Automatch";
    if (!np_begin_flag_modal(kPopup, m->ruleset_picker_open != 0, 0)) return;
    ImGui::PushTextWrapPos(520);
    ImGui::TextUnformatted(tr("Pick a queue. The server owns these settings for the whole match -- both players "
                              "agreed to them by queueing here, so neither side can change them once a pair is "
                              "found."));
    ImGui::PopTextWrapPos();
    ImGui::Spacing();

    // A missing count slot reads as zero queues and shows the warning, leaving Cancel as the only
    // button.
    const int count = np->automatch_ruleset_count ? np->automatch_ruleset_count(np->user_data) : 0;
    if (count == 0) np_text(th.warn, tr("This server has no automatch queues."));
    for (int i = 0; i < count && np->automatch_ruleset_get; ++i) {
        HolvanLauncherCNetplayRuleset r{};
        if (np->automatch_ruleset_get(np->user_data, i, &r) != 1) continue;
        // The id is handed on as a C string, so the fixed-size field is terminated here first.
        r.ruleset_id[sizeof r.ruleset_id - 1] = '\0';
        char label[128];
        // The id stands in for an empty label. The size passed is that of whichever field was
        // chosen, which bounds the read.
        np_display_text(r.label[0] ? r.label : r.ruleset_id, r.label[0] ? sizeof r.label : sizeof r.ruleset_id,
                        label, sizeof label);
        // ImGui derives a button's identity from its label, so the index keeps two queues with the
        // same label apart.
        ImGui::PushID(i);
        if (button(label, ImVec2(280, 34))) {
            // The picker closes whether or not queueing worked; a failure is reported through
            // `np_status`.
            np_automatch_queue(m, r.ruleset_id);
            m->ruleset_picker_open = 0;
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
        char text[160];
        if (launcher_text_len(r.caps_summary, sizeof r.caps_summary)) {
            np_display_text(r.caps_summary, sizeof r.caps_summary, text, sizeof text);
            np_text(th.text_muted, text);
        }
        if (launcher_text_len(r.game_version, sizeof r.game_version)) {
            char version[64];
            np_display_text(r.game_version, sizeof r.game_version, version, sizeof version);
            std::snprintf(text, sizeof text, tr("Release %s"), version);
            np_text(th.text_muted, text);
        }
        ImGui::Spacing();
    }
    if (button(tr("Cancel"), ImVec2(120, 0))) {
        m->ruleset_picker_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The lines saying the local player accepted and waits for `who`.
void waiting_lines(const LauncherTheme& th, const char* who) {
    char text[160];
    std::snprintf(text, sizeof text, tr("Waiting for %s to accept..."), who);
    np_text(th.accent2, text);
    ImGui::Spacing();
    np_text(th.text_muted, tr("If they decline you go back to the front of the queue, not the back."));
}

// State 2 waits for the local answer and state 3 means it was given and the opponent's is awaited.
// The popup stays up from 2 to 3, and any other state closes it. `match_found_shown` makes the
// opening happen once per match.
void draw_match_found(LauncherModel* m, const LauncherTheme& th, const HolvanLauncherCNetplayCallbacks* np) {
    constexpr const char* kPopup = "Match found";
    const int state = np && np->automatch_state ? np->automatch_state(np->user_data) : 0;
    if (state != 2 && state != 3) {
        m->match_found_shown = 0;
        // ImGui closes the popup that is currently begun, so it has to be begun once more just to
        // be closed.
        if (ImGui::IsPopupOpen(kPopup) && ImGui::BeginPopupModal(kPopup)) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return;
    }
    if (!m->match_found_shown) {
        m->match_found_shown = 1;
        ImGui::OpenPopup(kPopup);
    }
    if (!ImGui::IsPopupOpen(kPopup)) return;
    // This sets up the next window, so it must come before the popup is begun.
    np_center_next_window();
    if (!ImGui::BeginPopupModal(kPopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;

    HolvanLauncherCNetplayFound f{};
    // Without match details the popup still appears with a general line, and in state 2 the player
    // can still answer.
    const bool found = np->automatch_found_get && np->automatch_found_get(np->user_data, &f) == 1;
    bool waiting_only = state == 3;
    if (found) {
        f.country[sizeof f.country - 1] = '\0';
        char name[128];
        const bool named = launcher_text_len(f.opponent, sizeof f.opponent) > 0;
        np_display_text(named ? f.opponent : "Opponent", sizeof f.opponent, name, sizeof name);
        np_draw_country_flag(th, f.country);
        ImGui::TextUnformatted(name);
        if (launcher_text_len(f.handle, sizeof f.handle)) {
            char handle[72], shown[128];
            // The precision stops the read after 64 bytes even if the handle has no terminator.
            // With the "@" and the final null that is at most 66 bytes, which fits the 72.
            std::snprintf(handle, sizeof handle, "@%.*s", 64, f.handle);
            np_display_text(handle, sizeof handle, shown, sizeof shown);
            np_text(th.text_muted, shown);
        }
        ImGui::Spacing();
        char text[160];
        if (launcher_text_len(f.ruleset_label, sizeof f.ruleset_label)) {
            char label[128];
            np_display_text(f.ruleset_label, sizeof f.ruleset_label, label, sizeof label);
            std::snprintf(text, sizeof text, tr("Queue: %s"), label);
            np_text(th.text_muted, text);
        }
        // A negative estimate means the latency is not known, so it is never printed as a number.
        if (f.est_rtt_ms < 0) std::snprintf(text, sizeof text, "%s", tr("Estimated latency: unknown"));
        else std::snprintf(text, sizeof text, tr("Estimated latency: ~%d ms"), static_cast<int>(f.est_rtt_ms));
        np_text(th.text_muted, text);
        ImGui::Spacing();
        if (state == 3) {
            waiting_lines(th, named ? name : tr("the other player"));
        } else {
            std::snprintf(text, sizeof text, tr("Auto-declines in %ds"), static_cast<int>(f.accept_secs));
            // The countdown turns to the warning colour at 5 seconds: 6 is still drawn in the
            // normal colour.
            np_text(f.accept_secs > 5 ? th.text : th.warn, text);
        }
    } else {
        ImGui::TextUnformatted(tr("An opponent is ready."));
        ImGui::Spacing();
        if (state == 3) waiting_lines(th, tr("the other player"));
    }
    if (!waiting_only) {
        ImGui::Spacing();
        // The button stands left of `&&`, so it is drawn even when the table has no
        // `automatch_accept`. Pressing it only sends the answer, 1 to accept or 0 to decline; the
        // popup changes when the reported state does.
        if (button(tr("Accept"), ImVec2(140, 34)) && np->automatch_accept) np->automatch_accept(np->user_data, 1);
        ImGui::SameLine();
        if (button(tr("Decline"), ImVec2(140, 34)) && np->automatch_accept) np->automatch_accept(np->user_data, 0);
        np_text(th.text_muted, tr("Declining or letting this lapse puts you on a short queue cooldown."));
    }
    ImGui::EndPopup();
}

}  // namespace

// Zero means no wait is being timed, so the next frame that finds a sign-in in progress starts the
// ten seconds afresh.
void np_signin_reset() { s_signin_waiting_since = 0.0; }

// A nonzero answer is a failure: the table's own error text, or a general line if it has none,
// goes to the status. Success empties the status so that an earlier error does not linger.
void np_automatch_queue(LauncherModel* m, const char* ruleset_id) {
    const HolvanLauncherCNetplayCallbacks* np = np_table(m);
    if (!np || !np->automatch_queue) return;
    if (np->automatch_queue(np->user_data, ruleset_id ? ruleset_id : "") != 0) {
        const char* err = np->automatch_error ? np->automatch_error(np->user_data) : nullptr;
        char shown[160];
        np_display_text(err && *err ? err : "Could not join the automatch queue.", sizeof shown, shown,
                        sizeof shown);
        launcher_text_copy(m->np_status, shown);
    } else {
        m->np_status[0] = '\0';
    }
}

void draw_netplay_signin_page(LauncherModel* m, const LauncherTheme& th) {
    if (!m) return;
    const HolvanLauncherCNetplayCallbacks* np = np_table(m);
    // Without a table the state stays 0: the page is still drawn and Back works, but the sign-in
    // button does nothing.
    int state = 0;
    if (np) {
        // The table is pumped before its state is read, so a sign-in completed by this pump is
        // acted on in the same frame.
        if (np->pump) np->pump(np->user_data);
        state = np->account_state ? np->account_state(np->user_data) : 0;
        if (state == 2) {
            // Mode, status and list flag are set before the view changes, and nothing of this page
            // is drawn afterwards. `lobby_list_open` goes back to 0 here; `np_connect_and_list`
            // sets it to 1 when it asks for the rooms.
            m->netplay_mode = 2;
            launcher_text_copy(m->np_status, "Connecting to lobby server…");
            m->lobby_list_open = 0;
            launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
            return;
        }
    }
    np_text(th.accent2, tr("SIGN IN"));
    ImGui::Spacing();
    np_text_wrapped(th.text,
            tr("Signing in with Discord gives you a name that is yours across sessions and devices, on this "
               "server and any other that uses it."),
            640);
    ImGui::Spacing();
    np_text_wrapped(th.text_muted,
            tr("Online play on this server needs an account. LAN and Direct IP do not — go back and pick those "
               "to play without signing in."),
            640);
    ImGui::Dummy(ImVec2(0, 16));

    const double now = ImGui::GetTime();
    if (state == 1) {
        // Only the first waiting frame records the time. A wait begun at 100.0 offers Retry once
        // the clock passes 110.0.
        if (s_signin_waiting_since <= 0.0) s_signin_waiting_since = now;
        np_text(th.accent2, tr("Waiting for Discord…"));
        np_text_wrapped(th.text_muted,
                tr("Finish signing in on the page that opened in your browser. This screen will move on by "
                   "itself."),
                640);
        if (now - s_signin_waiting_since > kRetryAfterSeconds) {
            ImGui::Spacing();
            np_text(th.text_muted,
                    tr("Still waiting. If the browser never opened, or you closed the page, start again:"));
            ImGui::Spacing();
            if (button(tr("Retry Discord Sign In"), ImVec2(240, 36)) && np && np->account_login_begin) {
                // Restarting the wait hides Retry again from the next frame: pressed at 115.0, it
                // returns after 125.0.
                s_signin_waiting_since = now;
                np->account_login_begin(np->user_data);
            }
        }
    } else {
        // Leaving the waiting state forgets the start time, so a later attempt gets its full ten
        // seconds instead of showing Retry at once.
        s_signin_waiting_since = 0.0;
        if (button(tr("Sign in with Discord"), ImVec2(240, 40)) && np && np->account_login_begin)
            np->account_login_begin(np->user_data);
        // The error is read only in state 3, so other states show the sign-in button alone.
        const char* err = state == 3 && np && np->account_error ? np->account_error(np->user_data) : nullptr;
        if (err && *err) {
            char shown[640];
            np_display_text(err, 512, shown, sizeof shown);
            ImGui::Spacing();
            np_text_wrapped(th.warn, shown, 640);
        }
    }
    ImGui::Dummy(ImVec2(0, 20));
    // Back changes only the view. It does not cancel a sign-in under way, and the recorded start
    // time stays.
    if (button(tr("Back"), ImVec2(120, 34))) launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY_MODE);
}

// Call this on every frame, also when no match is pending: `draw_match_found` needs the idle
// states to close its popup and to be ready to open it for the next match.
void draw_netplay_automatch_modal(LauncherModel* m, const LauncherTheme& th) {
    const HolvanLauncherCNetplayCallbacks* np = np_table(m);
    if (!np) return;
    draw_queue_picker(m, th, np);
    draw_match_found(m, th, np);
}
