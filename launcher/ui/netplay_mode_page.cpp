// netplay_mode_page.cpp — the netplay mode page, the lobby list and the routines of
// netplay_mode_page.h.
#include "launcher/ui/netplay_mode_page.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_capture.h"
#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/shell/launcher_moderation.h"
#include "launcher/shell/launcher_udp_port.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/lobby_chat.h"
#include "launcher/ui/netplay_shared.h"
#include "launcher/ui/mod_preparation.h"
#include "launcher/ui/netplay_host_modal.h"

namespace {

// How long the mode page waits for a saved sign-in before it lets the player go on.
constexpr double kQuietSigninSeconds = 5.0;
// A LAN room is heard when the list asks (it answers a rescan), and the list forgets a room not
// heard for 8 s: while the LAN list is shown it asks again this often, so that a room stays listed
// as long as its host keeps it open, and the row a player reaches for does not vanish under the
// pointer.
constexpr double kLanRescanSeconds = 3.0;
// The clock time of the last LAN list request, set when the list opens and at each rescan.
double s_lan_listed_at = 0;

// When the present wait for a saved sign-in began; 0 means that no wait is running.
double s_quiet_signin_since = 0;
// Null in normal use, when now() falls back to ImGui's time.
double (*s_clock)() = nullptr;
// Whether the block list has been sent on the present connection. np_push_blocks clears it when it
// finds the connection down, so a reconnect sends the list again.
bool s_was_connected = false;
// The block list as last sent. np_push_blocks sizes its own buffer from this one, so the two can
// be copied whole; keep them the same size.
char s_last_blocks[10496];
// Guards the one-time set-up in draw_netplay, which runs once per process and not once per visit
// to the page.
bool s_network_settings_loaded = false;

const char* tr(const char* text) { return launcher_i18n_text(text); }
// Seconds. The sign-in wait and the LAN rescan both take their time from here, so a test clock
// drives both.
double now() { return s_clock ? s_clock() : ImGui::GetTime(); }

// The vertical offset that centres one line of text in a row `row_height` high.
float centre_in(float row_height) { return std::max(0.0f, (row_height - ImGui::GetTextLineHeight()) * 0.5f); }

void text_in(const LngColor& c, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// Another player's text (read within `cap` bytes), checked and shown with its emoji, at most
// `limit` bytes.
void display_text(const LngColor* c, const char* text, size_t cap, size_t limit) {
    char shown[128];
    // `cap` bounds the read of the source and the smaller of `limit` and 128 bounds the result: a
    // limit of 96 yields at most 96 bytes, a limit of 500 yields 128.
    np_display_text(text, cap, shown, std::min(limit, sizeof shown));
    if (c) text_in(*c, shown);
    else ImGui::TextUnformatted(shown);
}

// The "Your display" combo over the host's view choices (lobby list and mode page alike).
void display_combo(LauncherModel* m) {
    // With one view or none there is nothing to choose, and the combo is not drawn.
    if (!m->netplay_modes || m->netplay_mode_count <= 1) return;
    // A reference into the settings, so a pick in the loop below takes effect at once.
    int& view = m->settings.netplay_view;
    ImGui::SetNextItemWidth(200);
    // A stored view outside the present range gives an empty preview instead of an out-of-range
    // read; it keeps its value until the player picks another.
    const char* preview = view >= 0 && view < m->netplay_mode_count ? m->netplay_modes[view] : "";
    if (ImGui::BeginCombo(tr("Your display##netplay_view"), preview)) {
        for (int i = 0; i < m->netplay_mode_count; ++i)
            if (ImGui::Selectable(m->netplay_modes[i], i == view)) view = i;
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Only changes your view. Other players can use a different size."));
    ImGui::Spacing();
}

// "  [RAZ-Ivid] [locked]" and its shorter forms after a room's name.
const char* room_suffix(const HolvanLauncherCNetplayLobby& r) {
    if (r.lobby_kind == 1) return r.has_password ? "  [RAZ-Ivid] [locked]" : "  [RAZ-Ivid]";
    return r.has_password ? "  [locked]" : "";
}

// Draws one row per room the table can return. Row IDs and `selected_room` use the table's index
// `i`, not the position on screen, so skipping a room does not shift what a click selects.
void room_table(LauncherModel* m, const HolvanLauncherCNetplayCallbacks* np, const LauncherTheme& th) {
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp;
    // Pushed outside the BeginTable test and popped after it, so the style stack stays balanced
    // when the table is not drawn.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 3));
    if (ImGui::BeginTable("netplay_lobby_table", 5, flags)) {
        ImGui::TableSetupColumn(tr("Lobby"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn(tr("Players"), ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn(tr("Spectators"), ImGuiTableColumnFlags_WidthFixed, 82);
        ImGui::TableSetupColumn(tr("Latency"), ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn(tr("Join"), ImGuiTableColumnFlags_WidthFixed, 80);
        ImGui::TableHeadersRow();
        // Without `list_count` the count is 0, and the table shows its "No lobbies yet" row.
        const int count = np->list_count ? np->list_count(np->user_data) : 0;
        // Half of what a text line leaves free in a 32 high row: a line height of 16 gives 8.
        const float pad = centre_in(32);
        const bool disc_ok = launcher_model_netplay_disc_ok(m) != 0;
        int rows = 0;
        for (int i = 0; i < count; ++i) {
            HolvanLauncherCNetplayLobby r{};
            if (!np->list_get || !np->list_get(np->user_data, i, &r)) continue;
            r.lobby_name[sizeof r.lobby_name - 1] = '\0';
            // Counts the rows really drawn, so the empty-list row also appears when there is a
            // count but every lookup fails.
            ++rows;
            ImGui::PushID(i);
            ImGui::TableNextRow(ImGuiTableRowFlags_None, 32);
            ImGui::TableSetColumnIndex(0);
            // The row's top, kept because the selectable below moves the cursor; all the cells
            // take their vertical position from it.
            const float top = ImGui::GetCursorPosY();
            // The selectable covers the whole row, Join button included. The overlap flag lets
            // that button, drawn later on top of it, still receive its own clicks.
            if (ImGui::Selectable("##lobby_row", m->selected_room == i,
                                  ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick |
                                      ImGuiSelectableFlags_AllowItemOverlap,
                                  ImVec2(0, 32))) {
                m->selected_room = i;
                m->np_status[0] = '\0';
                // The first click of a pair selects the row; a double click joins the room as
                // well.
                if (ImGui::IsMouseDoubleClicked(0)) np_join_selected(m);
            }
            // Goes back to the selectable's line, so that the flag and the name are drawn over it
            // instead of below.
            ImGui::SameLine(0, 0);
            ImGui::SetCursorPosY(top + pad);
            np_draw_country_flag(th, r.host_country);
            char name[96];
            np_display_text(r.lobby_name, sizeof r.lobby_name, name, sizeof name);
            char shown[128];
            // The fallback name is chosen after np_display_text, so a name of which nothing
            // displayable remains also reads "Unnamed lobby".
            std::snprintf(shown, sizeof shown, "%s%s", name[0] ? name : tr("Unnamed lobby"), room_suffix(r));
            ImGui::TextUnformatted(shown);
            ImGui::TableSetColumnIndex(1);
            ImGui::SetCursorPosY(top + pad);
            ImGui::Text("%d/%d", r.player_count, r.max_slots);
            ImGui::TableSetColumnIndex(2);
            ImGui::SetCursorPosY(top + pad);
            // Both the permission and a positive limit are needed; otherwise the cell says "No"
            // rather than a count such as 0/0.
            if (r.allow_spectators && r.max_spectators > 0) ImGui::Text("%d/%d", r.spectator_count, r.max_spectators);
            else text_in(th.text_muted, tr("No"));
            ImGui::TableSetColumnIndex(3);
            ImGui::SetCursorPosY(top + pad);
            char latency[24];
            // A negative latency has no figure to show and gives a dash. An estimate of 45 reads
            // "~45 ms" in the muted colour, a measured value "45 ms" in the normal one.
            if (r.latency_ms < 0) text_in(th.text_muted, "\xE2\x80\x94");
            else if (r.latency_estimated) {
                std::snprintf(latency, sizeof latency, "~%d ms", r.latency_ms);
                text_in(th.text_muted, latency);
            } else {
                ImGui::Text("%d ms", r.latency_ms);
            }
            ImGui::TableSetColumnIndex(4);
            // Centres the 64 wide button in its cell: 80 free gives an offset of 8, and a cell
            // narrower than the button gives 0. The 24 high button leaves 4 above and 4 below in
            // the 32 high row.
            ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - 64) * 0.5f),
                                       top + 4));
            // Vertical padding derived from the text height, so the label sits in the middle of a
            // 24 high button: a line height of 16 gives 4.
            ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                                ImVec2(ImGui::GetStyle().FramePadding.x, centre_in(24)));
            ImGui::BeginDisabled(!disc_ok);
            if (ImGui::Button(tr("Join"), ImVec2(64, 24))) {
                m->selected_room = i;
                m->np_status[0] = '\0';
                np_join_selected(m);
            }
            launcher_debug_note_item("Join");
            ImGui::EndDisabled();
            ImGui::PopStyleVar();
            ImGui::PopID();
        }
        if (rows == 0) {
            ImGui::TableNextRow(ImGuiTableRowFlags_None, 32);
            ImGui::TableSetColumnIndex(0);
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
            ImGui::TextUnformatted(tr("No lobbies yet - host one."));
            for (int c = 1; c < 5; ++c) ImGui::TableSetColumnIndex(c);
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

// Needs `online_count` and `online_get`, which it calls without a test; draw_netplay checks both
// before it gives the panel room.
void players_online(LauncherModel* m, const HolvanLauncherCNetplayCallbacks* np, const LauncherTheme& th) {
    text_in(th.accent2, tr("PLAYERS ONLINE"));
    const int count = np->online_count(np->user_data);
    ImGui::SameLine();
    char n[16];
    // This is the table's own count, so players hidden below because they are blocked are still in
    // it.
    std::snprintf(n, sizeof n, "%d", count);
    text_in(th.text_muted, n);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Players on the lobby server for this game."));
    ImGui::Spacing();
    if (count < 1) {
        text_in(th.text_muted, tr("Nobody else is online for this game."));
        return;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 3));
    if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn(tr("Player"), ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn(tr("Where"), ImGuiTableColumnFlags_WidthFixed, 72);
        const float pad = centre_in(26);
        for (int i = 0; i < count; ++i) {
            HolvanLauncherCNetplayOnlinePlayer p{};
            if (!np->online_get(np->user_data, i, &p)) continue;
            p.player_id[sizeof p.player_id - 1] = '\0';
            p.name[sizeof p.name - 1] = '\0';
            p.lobby_name[sizeof p.lobby_name - 1] = '\0';
            // Blocked players get no row, but the player's own entry is kept whatever the block
            // list says. Ignored players stay listed with a mark.
            if (!p.is_self && holvan_moderation_is_blocked(p.player_id)) continue;
            ImGui::PushID(i);
            ImGui::TableNextRow(ImGuiTableRowFlags_None, 26);
            ImGui::TableSetColumnIndex(0);
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
            np_draw_country_flag(th, p.country);
            const char* name = p.name[0] ? p.name : tr("Player");
            if (p.is_self) {
                display_text(&th.accent2, name, sizeof p.name, 96);
                ImGui::SameLine(0, 4);
                text_in(th.text_muted, tr("(you)"));
            } else {
                display_text(nullptr, name, sizeof p.name, 96);
                // The menu is attached to other players only; the player's own row gets "(you)"
                // instead.
                np_player_menu(m, th, p.player_id, p.name, nullptr);
                if (holvan_moderation_is_ignored(p.player_id)) {
                    ImGui::SameLine(0, 4);
                    text_in(th.text_muted, tr("(ignored)"));
                }
            }
            ImGui::TableSetColumnIndex(1);
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
            if (p.in_lobby) {
                text_in(p.hosting ? th.good : th.text, p.hosting ? tr("Hosting") : tr("In lobby"));
                // IsItemHovered refers to the item drawn last, so this test must directly follow
                // the status text whose tooltip it shows.
                if (p.lobby_name[0] && ImGui::IsItemHovered()) {
                    char room[96];
                    np_display_text(p.lobby_name, sizeof p.lobby_name, room, sizeof room);
                    ImGui::SetTooltip("%s", room);
                }
            } else {
                text_in(th.text_muted, tr("Browsing"));
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

}  // namespace

// A card is an invisible button that takes the input, with its look painted over the same
// rectangle through the draw list. Returns true in the frame it is pressed. `online` only changes
// the colours.
bool np_mode_card(const LauncherTheme& th, const char* id, const char* title, const char* body, float width,
                  bool online) {
    // Both cards name their button "##card"; the pushed id keeps them apart for ImGui.
    ImGui::PushID(id);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, 150));
    launcher_debug_note_item(title);
    // Focus counts like hovering, so a card reached by keyboard or gamepad is highlighted too.
    const bool hot = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 end(at.x + width, at.y + 150);
    dl->AddRectFilled(at, end, hvui_color(hot ? th.panel_hovered : th.panel), 10);
    if (hot) dl->AddRect(at, end, hvui_color(online ? th.accent : th.focus_ring), 10, 0, 2);
    else dl->AddRect(at, end, hvui_color(th.border), 10, 0, 1);
    dl->AddText(ImVec2(at.x + 20, at.y + 18), hvui_color(online ? th.accent2 : th.text), title);
    // The text starts 20 in from the left and wraps at the width less 48, which leaves 28 free at
    // the right edge.
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(at.x + 20, at.y + 50), hvui_color(th.text_muted), body,
                nullptr, width - 48);
    // Leaves the cursor 14 below the 150 high card, at its left edge.
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 164));
    ImGui::PopID();
    return clicked;
}

void draw_netplay_mode_page(LauncherModel* m, const LauncherTheme& th) {
    display_combo(m);
    const HolvanLauncherCNetplayCallbacks* np = np_table(m);
    // Pumped before the account state is read further down, so the card and the line under it
    // follow what the pump brought in.
    if (np && np->pump) np->pump(np->user_data);
    const float avail = ImGui::GetContentRegionAvail().x;
    // Above 900 the cards keep a fixed width of 420. Below that they share the space: 800 gives
    // 385 each, and with the gap of 24 they take 794.
    const float card_w = avail > 900 ? 420 : (avail - 30) * 0.5f;
    text_in(th.accent2, tr("NETPLAY"));
    ImGui::Spacing();
    ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(th.text_muted));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::min(avail, 760.0f));
    ImGui::TextUnformatted(tr("How do you want to play? You can change this any time by coming back here."));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 18));

    // Both cards and the sign-in line are placed from this point, because each card moves the
    // cursor below itself.
    const ImVec2 top = ImGui::GetCursorPos();
    if (np_mode_card(th, "lan", tr("LAN / Direct IP"),
                     tr("Play with someone on your network, or connect straight to an address they give you. No "
                        "account, no lobby server."),
                     card_w, false)) {
        // A cleared `lobby_list_open` makes draw_netplay set the list scope and ask for rooms
        // afresh, even when a list from the other mode was shown before.
        m->lobby_list_open = 0;
        m->netplay_mode = 1;
        m->np_status[0] = '\0';
        launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
    }

    const char* kSignInBody =
        "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";
    const char* kNoSignIn = "Online play requires Discord sign-in. Sign-in is currently unavailable.";
    // The branches below settle the online card's text and whether it can be pressed; `available`
    // and `state` are used again for the line under the cards. State 1 is treated as checking, 2
    // as signed in and 3 as failed.
    bool disabled = false, available = false, still_checking = false;
    int state = 0;
    const char* body;
    if (!np || !np->connect) {
        disabled = true;
        body = "Online play is not available in this build.";
    } else if (!np->account_state) {
        body = kNoSignIn;
    } else {
        // Sign-in counts as available only when a login can be started and the table says so; one
        // without the other is not enough.
        available = np->account_login_begin && np_answers(np->account_available, np);
        state = np->account_state(np->user_data);
        if (state == 1 && available) {
            // The wait starts at the first frame that sees state 1 and is not restarted by later
            // ones. Begun at 10.0, it holds the card disabled through 15.0; after that the card
            // can be pressed although the check still runs.
            if (s_quiet_signin_since <= 0) s_quiet_signin_since = now();
            if (now() - s_quiet_signin_since <= kQuietSigninSeconds) {
                disabled = true;
                body = "Checking your saved sign-in\xE2\x80\xA6";
            } else {
                body = kSignInBody;
                still_checking = true;
            }
        } else {
            // Any other outcome ends the wait, so a later check gets its full five seconds again.
            s_quiet_signin_since = 0;
            body = available ? kSignInBody : kNoSignIn;
        }
    }
    ImGui::SetCursorPos(ImVec2(top.x + card_w + 24, top.y));
    ImGui::BeginDisabled(disabled);
    if (np_mode_card(th, "online", tr("Online Netplay"), tr(body), card_w, true)) {
        // `np` needs no null test here: without a table the card is disabled and cannot be
        // pressed. The state is asked again at the press, and anything but signed in leads to the
        // sign-in page.
        if (np->account_state && np->account_state(np->user_data) == 2) {
            m->netplay_mode = 2;
            np_set_status(m, tr("Connecting to lobby server\xE2\x80\xA6"));
            m->lobby_list_open = 0;
            launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
        } else {
            launcher_model_set_view(m, LAUNCHER_VIEW_SIGN_IN);
        }
    }
    ImGui::EndDisabled();

    // Starts 40 below the bottom of the 150 high cards, wherever the cards left the cursor.
    ImGui::SetCursorPos(ImVec2(top.x, top.y + 190));
    // When sign-in is not available the card's own text already says so, and no state line is
    // drawn.
    if (!available) return;
    if (state == 2) {
        text_in(th.text_muted, tr("Signed in as"));
        ImGui::SameLine(0, 6);
        const char* handle = np->account_handle ? np->account_handle(np->user_data) : nullptr;
        display_text(&th.good, handle ? handle : "", 128, 128);
    } else if (state == 1) {
        text_in(th.text_muted, still_checking ? tr("Still checking your saved sign-in. Online play requires sign-in.")
                                              : tr("Checking your saved sign-in\xE2\x80\xA6"));
    } else if (state == 3) {
        const char* why = np->account_error ? np->account_error(np->user_data) : nullptr;
        const bool has_why = why && why[0];
        char shown[256];
        // The reason comes from the table, so it goes through np_display_text before it is put
        // into the line.
        np_display_text(has_why ? why : "", sizeof shown, shown, sizeof shown);
        char line[320];
        // The first %s is the dash and is empty when there is no reason, so the line is either
        // "Not signed in" alone or followed by dash and reason. A translation must keep both %s in
        // this order.
        std::snprintf(line, sizeof line, tr("Not signed in%s%s"), has_why ? " \xE2\x80\x94 " : "", shown);
        ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(th.warn));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 760);
        ImGui::TextUnformatted(line);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
}

// One frame of the lobby list: check the sign-in, do the one-time set-up, request a list when
// needed, pump the table, handle what the pump brought, then lay out rooms, players and chat.
// Changing the order can make the page draw a state one frame old.
void draw_netplay(LauncherModel* m, const LauncherTheme& th) {
    const HolvanLauncherCNetplayCallbacks* np = np_table(m);
    if (!np) return;
    // Tested every frame, so losing the sign-in while the online list is open also leads back to
    // the sign-in page. The LAN list needs no account.
    if (m->netplay_mode == 2 && !np_signed_in(np)) {
        launcher_model_set_view(m, LAUNCHER_VIEW_SIGN_IN);
        return;
    }
    display_combo(m);
    if (!s_network_settings_loaded) {
        // The saved values must be in the model before the next steps: the lobby URL is passed on
        // only when one is set, and np_refresh_host_ip chooses the address after the preferred one
        // has been read.
        s_network_settings_loaded = true;
        np_load_network_settings(m);
        if (np->set_lobby_url && m->lobby_url[0]) np->set_lobby_url(np->user_data, m->lobby_url);
        if (np->relay_via_ice_set) np->relay_via_ice_set(np->user_data, 1);
        if (np->relay_host_set) np->relay_host_set(np->user_data, 1);
        np_refresh_host_ip(m);
    }
    // Asks for a name once when none is known. `player_name_prompted` stays set when the prompt is
    // closed without a name, so the page does not open it again every frame.
    if (!np_effective_name(m)[0] && !m->name_prompt_open && !m->player_name_prompted) {
        m->player_name_prompted = 1;
        m->name_edit[0] = '\0';
        m->player_modal_error[0] = '\0';
        m->name_prompt_open = 1;
    }
    const bool lan = m->netplay_mode == 1;
    if (!m->lobby_list_open) {
        if (lan) {
            // The scope is set before the request, so that the request is already made for LAN
            // rooms. The online list goes through np_connect_and_list instead.
            if (np->list_scope_set) np->list_scope_set(np->user_data, 1);
            if (np->request_list) np->request_list(np->user_data);
            s_lan_listed_at = now();
            m->lobby_list_open = 1;
            m->np_status[0] = '\0';
        } else {
            np_connect_and_list(m);
        }
        // The selection is an index into the previous list and would point at some other room in
        // the new one.
        m->selected_room = -1;
    } else if (lan && np->request_list && now() - s_lan_listed_at >= kLanRescanSeconds) {
        // Asked at 10.0, the list is asked again in the first frame at or after 13.0 and then
        // about 16.0, so a room last heard at 10.0 gets two chances to answer before it would be
        // dropped at 18.0.
        np->request_list(np->user_data);
        s_lan_listed_at = now();
    }
    if (np->pump) np->pump(np->user_data);
    // Directly after the pump, so an error it raised is shown in the same frame.
    np_ingest_last_error(m, np);
    // A pending launch is tried on each frame for as long as the table reports it.
    if (np_answers(np->launch_pending, np)) np_try_launch(m);

    const bool connected = np_answers(np->connected, np);
    const bool busy = np_answers(np->connecting, np);
    const bool connecting_status = std::strncmp(m->np_status, "Connecting", 10) == 0;
    // A status beginning with "Connecting" goes away once connected. When the table is neither
    // connected nor still trying, it becomes the "could not reach" message; other statuses are
    // left alone.
    if (connected && connecting_status) m->np_status[0] = '\0';
    else if (!connected && !busy && m->lobby_list_open && connecting_status)
        np_set_status(m, tr("Could not reach lobby server."));

    const float avail = ImGui::GetContentRegionAvail().x;
    // The panel needs both callbacks and a width of 880, which leaves 560 for the rooms after its
    // 300 and the gap of 20. On a narrower page the rooms take the full width.
    const bool online_panel = !lan && np->online_count && np->online_get && avail >= 880;
    const float table_w = online_panel ? avail - 300 - 20 : avail;
    // Chat belongs to the lobby server, so it needs a live connection and all three callbacks, and
    // it is not drawn for LAN.
    const bool chat = !lan && np->server_chat_send && np->server_chat_count && np->server_chat_get && connected;
    const float gap = std::max(10.0f, 2 * ImGui::GetStyle().ItemSpacing.y);
    const float avail_h = ImGui::GetContentRegionAvail().y;
    // Room for the chat is reserved only when more than 430 is free: 600 with a gap of 10 leaves
    // 600 - 230 - 10 - 2 = 358 for the lists.
    const float height = chat && avail_h > 430 ? avail_h - 230 - gap - 2 : 0;

    if (begin_container("netplay_lobbies", ImVec2(table_w, height), false, 0)) {
        text_in(th.accent2, tr("LOBBIES"));
        if (m->np_status[0]) text_in(th.warn, m->np_status);
        ImGui::Spacing();
        np_push_blocks(m);
        // Repeated every frame before the rows are read, so the count and indices in room_table
        // refer to the rooms of this mode: 1 for LAN, 2 for online.
        if (np->list_scope_set) np->list_scope_set(np->user_data, lan ? 1 : 2);
        room_table(m, np, th);
    }
    // Called whatever begin_container returned, unlike ImGui's popups and tables; the same holds
    // for the two containers below.
    end_container();
    if (online_panel) {
        ImGui::SameLine(0, 20);
        if (begin_container("netplay_online", ImVec2(300, height), false, 0)) players_online(m, np, th);
        end_container();
    }
    if (chat) {
        // ImGui adds its item spacing before and after the dummy, so that is taken off here. With
        // a spacing of 4 the gap is 10, the dummy 2, and 4 + 2 + 4 is 10 again.
        ImGui::Dummy(ImVec2(0, gap - 2 * ImGui::GetStyle().ItemSpacing.y));
        if (begin_container("netplay_server_chat", ImVec2(-1, 230), false, 0)) {
            const ChatPanelIo io{np->user_data, np->server_chat_send, np->server_chat_count, np->server_chat_get};
            // The model keeps the focus request as a number while the panel takes a bool; the
            // value the panel leaves is stored back after the call.
            bool focus = m->server_chat_focus != 0;
            draw_chat_panel(m, th, io, "server_chat", tr("SERVER CHAT"),
                            tr("Everyone online for this game sees this \xE2\x80\x94 no history, only what is said "
                               "while you are here."),
                            tr("Message everyone playing this game\xE2\x80\xA6"),
                            tr("Server chat is not available right now."), m->server_chat_input,
                            &m->server_chat_seen_seq, &focus);
            m->server_chat_focus = focus ? 1 : 0;
        }
        end_container();
    }
}

// Joins the room at `selected_room` for both the Join button and a double click, which set the
// index first. An open room is joined at once, a locked one through the password modal; failures
// end in the status line.
void np_join_selected(LauncherModel* m) {
    const HolvanLauncherCNetplayCallbacks* np = np_table(m);
    if (!np) return;
    if (m->selected_room < 0) {
        np_set_status(m, tr("Select a lobby from the server list."));
        return;
    }
    HolvanLauncherCNetplayLobby r{};
    // The index may outlive its room, so a failed lookup is reported instead of joining with an
    // empty record.
    if (!np->list_get || !np->list_get(np->user_data, m->selected_room, &r)) {
        np_set_status(m, tr("Selected lobby is no longer available."));
        return;
    }
    r.lobby_id[sizeof r.lobby_id - 1] = '\0';
    // The modal does the joining itself once a password is given. The text is emptied first so
    // that the password of an earlier room is not offered for this one.
    if (r.has_password) {
        m->join_password[0] = '\0';
        m->join_password_open = 1;
        return;
    }
    if (!np->join) return;
    const int result = np_join_room(m, r.lobby_id, "", r.max_slots);
    // -2, the wrong password, has no message of its own here, since only rooms without a password
    // get this far.
    if (result == -5) np_set_status(m, tr("No free UDP port near 7778. Try again."));
    else if (result == -3)
        np_set_status(m, tr("No LAN/Direct IP lobby at that address. If the host is online, join from the server list."));
    else if (result != 0) np_set_status(m, tr("Could not join lobby."));
}

// Takes the table's last error, turns it into one visible effect and clears it. The order of the
// tests counts: a match ended by the player, a whole sentence, codes that open a modal, codes with
// computed text, then the table of fixed texts.
void np_ingest_last_error(LauncherModel* m, const HolvanLauncherCNetplayCallbacks* np) {
    if (!m || !np || !np->last_error) return;
    const char* code = np->last_error(np->user_data);
    if (!code || !code[0]) return;
    char c[256];
    launcher_text_copy(c, code);  // the table may reuse its buffer once cleared
    // A match the player ended (Escape, the window closed) comes back with its key: nothing went
    // wrong. A sentence (the runtime's refusals and match ends) is the player's text as it stands;
    // only a bare code the table does not know is shown as a lobby error.
    static const char* const kPlayerEnds[] = {"netplay_escape", "netplay_barrier_escape", "sdl_window_close"};
    const bool player_end = std::any_of(std::begin(kPlayerEnds), std::end(kPlayerEnds),
                                        [&](const char* k) { return std::strcmp(k, c) == 0; });
    // Codes contain no space, so one space marks a sentence: "peer_disconnected" is looked up,
    // while "The host left" is shown as it stands.
    const bool sentence = std::strchr(c, ' ') != nullptr;
    struct Row {
        const char* code;
        const char* text;
    };
    static const Row kRows[] = {
        {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
        {"need_players", "Need two players before starting."},
        {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
        {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
        {"not_host", "Only the host can start the match."},
        {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy holvan-net-server main."},
        {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
        {"connect_timeout_lan",
         "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
        {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
        {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
        {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
        {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
        {"version_mismatch", "Game version does not match the lobby."},
        {"game_mismatch", "This lobby is for a different game."},
        {"peer_needs_mods",
         "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
        {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
        {"local_not_ready", "Cannot start yet: select your copy of the game first."},
        {"peer_needs_files",
         "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
        {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
        {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
    };
    if (player_end) {
        // Ending a match oneself is no error, so a status still showing is removed rather than
        // replaced.
        m->np_status[0] = '\0';
    } else if (sentence) {
        char shown[sizeof c];
        np_display_text(c, sizeof c, shown, sizeof shown);
        np_set_status(m, shown);
    } else if (std::strcmp(c, "name_rejected") == 0) {
        // The message goes into the name modal, which is opened again, and the refused name is
        // dropped from the model. `player_name_prompted` is set too, so draw_netplay does not open
        // its own prompt and wipe this message.
        launcher_text_copy(m->player_modal_error, tr("That name can't be used. Please pick another one."));
        m->lobby_player_name[0] = '\0';
        m->name_prompt_open = m->player_name_prompted = 1;
    } else if (std::strcmp(c, "lobby_name_rejected") == 0) {
        launcher_text_copy(m->lobby_name_error, tr("That lobby name can't be used. Please rename the lobby."));
        // The reason is shown where the player can correct it, so the host modal is opened again
        // instead of setting a status.
        m->host_modal_open = 1;
    } else if (std::strcmp(c, "ice_not_connected") == 0 || std::strcmp(c, "host_relay_unproven") == 0 ||
               std::strcmp(c, "host_relay_spectators") == 0 || std::strcmp(c, "relay_unavailable") == 0) {
        // The wording of these four also depends on whether relaying through ICE is switched on,
        // so it cannot be a fixed row of the table.
        np_set_status(m, launcher_model_relay_error_text(c, np_answers(np->relay_via_ice_get, np)));
    } else if (std::strcmp(c, "cooldown") == 0) {
        const char* why = np->automatch_error ? np->automatch_error(np->user_data) : nullptr;
        char shown[128];
        // A missing or empty reason falls back to the general cooldown text; either one passes
        // through np_display_text.
        np_display_text(why && why[0] ? why : tr("Cooldown For Declining"), sizeof shown, shown, sizeof shown);
        std::snprintf(m->np_status, sizeof m->np_status, tr("Matchmaking: %s"), shown);
    } else {
        const Row* row = std::find_if(std::begin(kRows), std::end(kRows),
                                      [&](const Row& r) { return std::strcmp(r.code, c) == 0; });
        // To give a code its own message, add a row above; a code without one is shown by name as
        // "Lobby error: ...".
        if (row != std::end(kRows)) np_set_status(m, tr(row->text));
        else {
            char shown[64];  // the server's own code: checked before it is shown
            np_display_text(c, sizeof shown, shown, sizeof shown);
            std::snprintf(m->np_status, sizeof m->np_status, tr("Lobby error: %s"), shown);
        }
    }
    // Comes last and for every branch, the player's own ending included. Without it the same error
    // would be taken up again on the next frame, reopening modals the player had just closed.
    if (np->clear_last_error) np->clear_last_error(np->user_data);
}

// Called on every frame of the list, but hands the block list over only when it has changed or the
// connection is new.
void np_push_blocks(LauncherModel* m) {
    const HolvanLauncherCNetplayCallbacks* np = np_table(m);
    if (!np || !np->set_blocks) return;
    char list[sizeof s_last_blocks];
    holvan_moderation_blocked_list(list, sizeof list);
    // Nothing is sent while offline. Forgetting the connection here is what makes the next one get
    // the list even if no entry has changed.
    if (!np_answers(np->connected, np)) {
        s_was_connected = false;
        return;
    }
    // Both conditions are needed: an unchanged list is skipped only if this connection already has
    // it.
    if (s_was_connected && std::strcmp(list, s_last_blocks) == 0) return;
    std::memcpy(s_last_blocks, list, sizeof list);
    s_was_connected = true;
    np->set_blocks(np->user_data, list);
}

// Opens the prompt with the current name filled in, for a change of name; the first prompt in
// draw_netplay starts empty.
void np_open_name_modal(LauncherModel* m) {
    launcher_text_copy(m->name_edit, np_effective_name(m));
    m->player_modal_error[0] = '\0';
    m->name_prompt_open = 1;
}

// Finds the local player's seat in three steps: the member marked as self, then the first member
// with the player's name, then seat 0. The result 0 can therefore mean "first seat" as well as
// "not found".
int np_guess_local_seat(const LauncherModel* m) {
    const HolvanLauncherCNetplayCallbacks* np = m ? m->netplay : nullptr;
    if (!np) return 0;
    const int count = np->member_count && np->member_get ? np->member_count(np->user_data) : 0;
    // A member without an assigned slot counts by list position: slot -1 at index 1 gives seat 1,
    // while slot 3 at index 1 gives seat 3.
    auto seat_of = [](const HolvanLauncherCNetplayMember& who, int index) { return who.slot >= 0 ? who.slot : index; };
    if (np->member_count && np->member_get) {
        for (int i = 0; i < count; ++i) {
            HolvanLauncherCNetplayMember who{};
            if (np->member_get(np->user_data, i, &who) && who.is_self) return seat_of(who, i);
        }
    }
    // The name held in the model goes before the table's, which is asked only when the model has
    // none.
    const char* name = m->lobby_player_name[0] ? m->lobby_player_name
                       : np->player_name       ? np->player_name(np->user_data)
                                               : nullptr;
    if (!name || !name[0] || !np->member_get) return 0;
    for (int i = 0; i < count; ++i) {
        HolvanLauncherCNetplayMember who{};
        if (!np->member_get(np->user_data, i, &who)) continue;
        who.name[sizeof who.name - 1] = '\0';
        // Empty names do not match, and of two members with the same name the first one wins,
        // which is why the self mark is tried before this.
        if (who.name[0] && std::strcmp(who.name, name) == 0) return seat_of(who, i);
    }
    return 0;
}

// Keeps the view in step with being in a room, whichever way the room was entered or left. It acts
// only when the two disagree, so calling it repeatedly changes nothing further.
void np_follow_lobby(LauncherModel* m) {
    const HolvanLauncherCNetplayCallbacks* np = np_table(m);
    if (!np) return;
    const bool seated = np->in_lobby ? np->in_lobby(np->user_data) != 0 : m->lan_room != 0;
    if (seated && m->view != LAUNCHER_VIEW_LOBBY) {
        launcher_model_set_view(m, LAUNCHER_VIEW_LOBBY);
        g_lobby_settings_synced = false;  // a new room: its settings are read afresh
    } else if (!seated && m->view == LAUNCHER_VIEW_LOBBY) {
        // Cleared along with the view, so a leftover value cannot count as being seated later.
        m->lan_room = 0;
        launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
        g_lobby_settings_synced = false;
    }
}

// Null goes back to ImGui's time.
void np_set_clock_for_test(double (*clock)()) { s_clock = clock; }

// Returns the page's static state to its start values, so the next draw_netplay repeats the
// one-time set-up. The test clock is not touched and has to be removed with np_set_clock_for_test.
void np_reset_for_test() {
    s_quiet_signin_since = 0;
    s_lan_listed_at = 0;
    s_was_connected = false;
    s_last_blocks[0] = '\0';
    s_network_settings_loaded = false;
}
