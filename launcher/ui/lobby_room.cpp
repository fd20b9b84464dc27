// lobby_room.cpp — the lobby room view and its room snapshot.
#include "launcher/ui/lobby_room.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_setup.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/shell/launcher_moderation.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_cartridges.h"
#include "launcher/ui/lobby_chat.h"
#include "launcher/ui/lobby_files_check.h"
#include "launcher/ui/lobby_seat_row.h"
#include "launcher/ui/lobby_settings.h"
#include "launcher/ui/netplay_mode_page.h"

namespace {

// Until then (UI clock, seconds) incoming seat-swap requests are declined without asking.
double s_swap_decline_until = 0;
// The ImGui frame the room was last drawn in: a gap means the room view was just entered.
int s_last_frame = -2;

// Starts with a line break so that it forms its own line below whichever of the three BIOS
// sentences it is appended to.
constexpr const char* kBiosNote = "\nNote: Save states are not cross compatible with SCPH1001 and VesBIOS sessions";

// Appends ", " (unless first) and `text` to a fixed buffer; stops silently at its end.
void append_entry(char* buf, size_t size, const char* text) {
    // The buffer must already hold a terminated string shorter than `size`; otherwise `size - 1 -
    // len` below would wrap around. np_lobby_snapshot ensures this by zeroing the whole snapshot
    // first.
    size_t len = std::strlen(buf);
    auto add = [&](const char* part) {
        // One byte stays reserved for the terminator. With size 8 and "Ann" in the buffer, ", "
        // brings the length to 5, and "Bob" is then cut to the 2 bytes left, giving "Ann, Bo".
        // When the part fits whole, part[n] is its terminator and the step below takes nothing
        // off.
        size_t n = std::min(std::strlen(part), size - 1 - len);
        while (n > 0 && (static_cast<unsigned char>(part[n]) & 0xC0) == 0x80) --n;  // whole characters only
        std::memcpy(buf + len, part, n);
        len += n;
        buf[len] = 0;
    };
    if (len) add(", ");
    add(text);
}

// Text goes through "%s" here and in wrapped(), so a percent sign in a status line or a translated
// text is printed and not read as a format.
void muted(const LauncherTheme& th, const char* text) { ImGui::TextColored(hvui_vec4(th.text_muted), "%s", text); }

void wrapped(const LngColor& c, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(c));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

// May return null; both callers test the result before they use it.
const HolvanLauncherCCartridgeLibrary* cartridge_library(const LauncherModel* m) {
    return static_cast<const HolvanLauncherCCartridgeLibrary*>(m->cartridge_library);
}

// Stricter than the snapshot's `cannot_launch`, which asks the model alone: here the cartridge
// library must be ready too. A missing library, or one without a `ready` callback, does not hold
// the player back. The result is what draw_lobby_room reports through media_ready_set.
bool local_can_launch(const LauncherModel* m) {
    if (!launcher_model_can_launch(m)) return false;
    const HolvanLauncherCCartridgeLibrary* lib = cartridge_library(m);
    return !lib || !lib->ready || lib->ready(lib->user) != 0;
}

// Leaves the table open for draw_seat_rows to fill and end. Players and spectators share the same
// columns and fixed widths, so their tables line up when stacked; only the heading of the third
// column differs.
void begin_seat_table(const char* id, bool spectators) {
    ImGui::BeginTable(id, 6,
                      ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp);
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
    ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40);
    ImGui::TableSetupColumn(spectators ? "Spectator" : "Player", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72);
    ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56);
    ImGui::TableHeadersRow();
}

// Draws rows first_row up to but not including end_row, cut at the view's seat count, so a caller
// may ask for a fixed range such as 2 to 4. Each row also gets the full list of views, not just
// its own table's. The id must differ between tables shown in the same frame.
void draw_seat_rows(LauncherModel* m, const LauncherTheme& th, const HolvanLauncherCNetplayCallbacks* cb,
                    const char* id, const LobbySeatView& view, int first_row, int end_row, const LobbySeatView* views,
                    int view_count, bool is_host) {
    begin_seat_table(id, view.spectators);
    const float line = ImGui::GetTextLineHeight();
    for (int r = first_row; r < end_row && r < view.count; ++r)
        draw_lobby_seat_row(m, th, cb, view, r, views, view_count, is_host, line);
    ImGui::EndTable();
}

// Picks one of three notices from what the seated players report; spectators are not consulted. A
// host who uses VesBIOS decides the matter, even when everybody has the dump. Otherwise all seated
// players must be known to have it: a host with the dump and a guest whose BIOS state is not yet
// known gives the warning text.
void draw_bios_notice(const LauncherTheme& th, const LobbySnapshot& s) {
    bool any = false, all_scph = true, host_vesbios = true, host_seated = false;
    for (int i = 0; i < s.seat_count; ++i) {
        if (!s.occupied[i]) continue;
        const HolvanLauncherCNetplayMember& mem = s.members[i];
        any = true;
        all_scph = all_scph && mem.bios_known && mem.has_scph_dump;
        if (mem.is_host) {
            host_seated = true;
            // An unknown host BIOS counts as VesBIOS, so the notice does not claim the proprietary
            // one before the host's state has arrived.
            host_vesbios = mem.bios_known ? mem.uses_vesbios != 0 : true;
        }
    }
    // With nobody in the seats, or the host not among them, there is no host choice to report.
    if (!any || !host_seated) return;
    // The longest sentence together with the note stays under 160 characters, so nothing is cut;
    // check this again when changing the texts.
    char text[256];
    ImGui::Spacing();
    if (host_vesbios) {
        std::snprintf(text, sizeof text, "Host has selected VesBIOS for this session.%s", kBiosNote);
        wrapped(th.good, text);
    } else if (all_scph) {
        std::snprintf(text, sizeof text, "All users agree on proprietary BIOS SCPH1001.bin for this session.%s",
                      kBiosNote);
        wrapped(th.good, text);
    } else {
        std::snprintf(text, sizeof text,
                      "1 or more users lacks proprietary BIOS, using VesBIOS for this session instead.%s", kBiosNote);
        wrapped(th.warn, text);
    }
}

// Shown only when all conditions agree: seat index 1 is taken, this build can offer cards, the
// local card query did not return -1, the P2 member reports a card that is both present and
// offered, and the room accepts guest cards. A missing guest_memcard_get counts as acceptance.
void draw_p2_card_line(LauncherModel* m, const LauncherTheme& th, const HolvanLauncherCNetplayCallbacks* cb,
                       const LobbySnapshot& s) {
    if (s.seat_count <= 1 || !s.occupied[1] || !cb->memcard_offer_set || np_local_memcard_has_card(m) == -1) return;
    const HolvanLauncherCNetplayMember& p2 = s.members[1];
    const bool guest_ok = !cb->guest_memcard_get || cb->guest_memcard_get(cb->user_data) != 0;
    if (!p2.memcard_capable || !p2.has_memcard || !p2.memcard_offered || !guest_ok) return;
    char name[128];
    np_display_text(p2.name, sizeof p2.name, name, sizeof name);
    ImGui::TextColored(hvui_vec4(th.text_muted), "P2 (%s) brings their memory card \xE2\x80\x94 it is slot 2 for "
                                                  "everyone this match.",
                       name);
}

// The outgoing request's state is held behind the callbacks and read afresh each frame: 1 is
// waiting, -1 is refused, 2 is finished and 0 shows nothing. A refusal stays on screen until OK
// clears it, while 2 is cleared at once without a message.
void draw_swap_lines(const LauncherTheme& th, const HolvanLauncherCNetplayCallbacks* cb) {
    void* ud = cb->user_data;
    const int out = cb->seat_swap_outgoing ? cb->seat_swap_outgoing(ud) : 0;
    if (out == 1) {
        muted(th, "Waiting for the other player to accept the seat swap\xE2\x80\xA6");
    } else if (out == -1) {
        ImGui::TextColored(hvui_vec4(th.warn), "That player kept their seat.");
        ImGui::SameLine();
        if (ImGui::SmallButton("OK##swapres") && cb->seat_swap_clear) cb->seat_swap_clear(ud);
    } else if (out == 2 && cb->seat_swap_clear) {
        cb->seat_swap_clear(ud);
    }
    // This is about requests coming in, not the outgoing one above, so it can appear together with
    // any of those lines.
    const int left = lobby_swap_decline_seconds(ImGui::GetTime());
    if (left > 0) ImGui::TextColored(hvui_vec4(th.text_muted), "Declining seat requests for another %d s.", left);
}

void draw_seats_pane(LauncherModel* m, const LauncherTheme& th, const HolvanLauncherCNetplayCallbacks* cb,
                     const LobbySnapshot& s) {
    ImGui::TextColored(hvui_vec4(th.accent2), "PLAYERS");
    ImGui::SameLine();
    ImGui::TextColored(hvui_vec4(th.text_muted), "  %d / %d seated", s.seated, s.seat_count);
    if (m->np_status[0]) wrapped(th.warn, m->np_status);
    ImGui::Spacing();

    // views[0] is always the player table. views[1] is filled only when there are spectator seats,
    // so the code further down must test spectator_seats before touching it.
    LobbySeatView views[2];
    int view_count = 0;
    views[view_count++] = {s.members, s.occupied, s.seat_count, 0, false, "P"};
    if (s.spectator_seats >= 1)
        views[view_count++] = {s.spectators, s.spectator_occupied, s.spectator_seats, s.spectator_first_slot, true, "S"};

    // Two tables cut from the same player view: rows 0 and 1 are Console A, rows 2 and 3 are
    // Console B. Seat numbers therefore run on across both tables.
    if (s.link_lobby) {
        ImGui::TextColored(hvui_vec4(th.accent), "RAZ-Ivid lobby");
        ImGui::SameLine(0, 0);
        muted(th, " \xE2\x80\x94 two linked consoles, 2 players each");
        ImGui::TextUnformatted("Console A \xE2\x80\x94 Players 1 & 2");
        draw_seat_rows(m, th, cb, "lobby_players_a", views[0], 0, 2, views, view_count, s.is_host);
        ImGui::Spacing();
        ImGui::TextUnformatted("Console B \xE2\x80\x94 Players 3 & 4");
        draw_seat_rows(m, th, cb, "lobby_players_b", views[0], 2, 4, views, view_count, s.is_host);
        // Console B is empty when seats 2 and 3, counted from zero, are both free. The seat_count
        // tests come first so that a seat the room does not have is not consulted.
        if (s.seat_count < 3 || (!s.occupied[2] && (s.seat_count == 3 || !s.occupied[3])))
            muted(th, "Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race.");
    } else {
        if (s.spectator_seats >= 1) muted(th, "Players");
        draw_seat_rows(m, th, cb, "lobby_players", views[0], 0, s.seat_count, views, view_count, s.is_host);
    }
    draw_p2_card_line(m, th, cb, s);

    // Set only by a spectator who is the host. It switches the BIOS notice off below, since that
    // notice speaks of a host who sits among the players.
    bool host_watching = false;
    if (s.spectator_seats >= 1) {
        ImGui::Spacing();
        muted(th, "Spectators");
        draw_seat_rows(m, th, cb, "lobby_spectators", views[1], 0, s.spectator_seats, views, view_count, s.is_host);
        for (int i = 0; i < s.spectator_seats; ++i)
            host_watching = host_watching || (s.spectator_occupied[i] && s.spectators[i].is_host);
        if (host_watching)
            wrapped(th.text_muted, s.is_host ? "You are hosting from the spectator table: you keep save states and the "
                                               "host controls; your controller is not in the game."
                                             : "The host is spectating and still runs the match.");
    }
    if (m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0 && s.seat_count >= 1 && !host_watching)
        draw_bios_notice(th, s);
    draw_swap_lines(th, cb);
    if (s.is_host && (cb->move_member || cb->kick_member)) {
        ImGui::Spacing();
        muted(th, s.spectator_seats >= 1
                      ? "Drag a row to move a player; drag between the tables to move somebody in or out of play."
                      : "Drag a row to move a player to another seat.");
    }
}

// Handles a request in one of three ways: declines it unasked inside the decline window, shows the
// popup while it is pending, or closes the popup once it is gone. It runs each frame, because the
// popup must notice when the request disappears.
void draw_incoming_swap(const HolvanLauncherCNetplayCallbacks* cb, const LauncherTheme& th, const LobbySnapshot& s) {
    if (!cb->seat_swap_incoming) return;
    void* ud = cb->user_data;
    char name[64] = "";
    int from_slot = -1;
    const bool waiting = cb->seat_swap_incoming(ud, name, sizeof name, &from_slot) != 0;
    char shown[128];
    np_display_text(name, sizeof name, shown, sizeof shown);
    const double now = ImGui::GetTime();
    // Answered before any popup is opened, so the player is not disturbed. The test does not look
    // at who asks: after "Keep my seat", other players are declined as well until the time is up.
    if (waiting && now < s_swap_decline_until) {
        if (cb->seat_swap_respond) cb->seat_swap_respond(ud, 0);
        return;
    }
    // Opened once per request; the IsPopupOpen test keeps later frames from opening it again while
    // it is already showing.
    if (waiting && !ImGui::IsPopupOpen("Swap seats?")) ImGui::OpenPopup("Swap seats?");
    if (!ImGui::BeginPopupModal("Swap seats?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    if (!waiting) {
        // The asker withdrew or left: there is nothing left to answer.
        ImGui::CloseCurrentPopup();
        // BeginPopupModal returned true, so EndPopup is due on this path too before leaving.
        ImGui::EndPopup();
        return;
    }
    ImGui::Text("%s wants to swap seats with you.", shown[0] ? shown : "Another player");
    // A negative slot means the asker's place was not given, and the popup then shows no position.
    // Slots below the first spectator slot are players. If spectators start at slot 8, slot 2
    // reads as P3 and slot 9 as S2.
    if (from_slot >= 0) {
        if (s.spectator_seats < 1 || from_slot < s.spectator_first_slot)
            ImGui::TextColored(hvui_vec4(th.text_muted), "They are in P%d; you would move there.", from_slot + 1);
        else
            ImGui::TextColored(hvui_vec4(th.text_muted),
                               "They are watching from S%d; you would move there and they would take your seat.",
                               from_slot - s.spectator_first_slot + 1);
    }
    ImGui::Spacing();
    if (lobby_button("Swap", 120)) {
        if (cb->seat_swap_respond) cb->seat_swap_respond(ud, 1);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (lobby_button("Keep my seat", 140)) {
        if (cb->seat_swap_respond) cb->seat_swap_respond(ud, 0);
        // Start the window together with the refusal: if the same request is still reported next
        // frame, it is declined again and the popup does not return.
        lobby_swap_decline_start(now);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Whether the room chat holds a newer line from somebody else than the player has seen.
bool chat_unread(LauncherModel* m, const HolvanLauncherCNetplayCallbacks* cb) {
    if (!cb->chat_count || !cb->chat_get) return false;
    const int count = cb->chat_count(cb->user_data);
    // An empty log has nothing to be unread, and the seen mark goes back to 0 so that the first
    // lines of a new log count as new.
    if (count < 1) {
        m->chat_seen_seq = 0;
        return false;
    }
    // `latest` follows the last line that could be read, whoever wrote it, and serves to detect a
    // restarted log. `other_seq` follows the last line that may light the bubble; the player's own
    // lines, system lines and lines from ignored senders do not.
    int latest = 0, other_seq = 0;
    bool read_any = false, other = false;
    for (int i = 0; i < count; ++i) {
        HolvanLauncherCNetplayChatMessage msg{};
        if (!cb->chat_get(cb->user_data, i, &msg)) continue;
        read_any = true;
        latest = msg.seq;
        // Terminate the id before it is tested and handed to the moderation lookup as a string.
        msg.sender_id[sizeof msg.sender_id - 1] = 0;
        if (!msg.is_self && !msg.is_system && !(msg.sender_id[0] && holvan_moderation_is_ignored(msg.sender_id))) {
            other = true;
            other_seq = msg.seq;
        }
    }
    bool unread;
    // Sequence numbers that fall mean a new log: with 40 remembered and 3 read now, the old seen
    // mark no longer applies. Setting it to 0 also keeps the bubble lit on the next frame, when
    // the numbers no longer fall and the normal comparison is used.
    if (!read_any || (latest != m->chat_latest_seq && latest < m->chat_latest_seq)) {
        // The log was cleared or restarted: every line counts as new.
        unread = other_seq > 0 && other;
        m->chat_seen_seq = 0;
    } else {
        unread = other_seq - m->chat_seen_seq > 0 && other;
    }
    // Stored after the comparison above, which needs the value from the previous call.
    m->chat_latest_seq = latest;
    return unread;
}

// The small speech bubble left of the Chat tab's label.
void draw_chat_bubble(ImVec2 c, ImU32 col) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Offsets from the centre `c`, in pixels: a box with two clipped corners on the right and a
    // tail pointing down at the left. The outline reaches from 7 left to 8 right, which fits the
    // 22 pixels draw_side_tabs keeps for it.
    const ImVec2 pts[8] = {{c.x - 7, c.y - 5}, {c.x + 7, c.y - 5}, {c.x + 8, c.y - 4}, {c.x + 8, c.y + 3},
                           {c.x + 7, c.y + 4}, {c.x - 2, c.y + 4}, {c.x - 6, c.y + 7}, {c.x - 7, c.y + 4}};
    dl->AddPolyline(pts, 8, col, ImDrawFlags_Closed, 1.5f);
    dl->AddCircleFilled(ImVec2(c.x - 2.5f, c.y - 0.5f), 1.1f, col);
    dl->AddCircleFilled(ImVec2(c.x + 2.5f, c.y - 0.5f), 1.1f, col);
}

// Draws two hand-made tabs and stores the choice in m->lobby_side_tab, 0 for cartridges and 1 for
// chat. draw_side_pane reads it right afterwards, so a click changes the content in the same
// frame.
void draw_side_tabs(LauncherModel* m, const LauncherTheme& th, const HolvanLauncherCNetplayCallbacks* cb) {
    const bool unread = chat_unread(m, cb);
    const char* labels[2] = {launcher_i18n_text("Cartridges"), launcher_i18n_text("Chat")};
    const HvuiPlayerTabsLook look = dash_tabs_look(th);
    const float icon_w[2] = {0, 22};
    float need = 0;
    // Both tabs get the width of the wider one, so translated labels decide the layout. Labels of
    // 75 and 30 pixels need 91 and 68 with icon and padding, so 91 counts. If two such tabs and
    // the gap do not fit, the tabs are stacked at full width.
    for (int i = 0; i < 2; ++i) need = std::max(need, icon_w[i] + ImGui::CalcTextSize(labels[i]).x + 16);
    const float avail = ImGui::GetContentRegionAvail().x;
    const bool one_line = need * 2 + look.gap <= avail;
    const float tab_w = one_line ? (avail - look.gap) / 2 : avail;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int i = 0; i < 2; ++i) {
        if (i == 1 && one_line) ImGui::SameLine(0, look.gap);
        const ImVec2 p0 = ImGui::GetCursorScreenPos();
        ImGui::PushID(i);
        // The button only takes the click and reserves the space; the look is painted over it
        // below. It comes before `selected` is computed so that a clicked tab is highlighted at
        // once.
        if (ImGui::InvisibleButton("##lobby_tab", ImVec2(tab_w, look.height))) m->lobby_side_tab = i;
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        const bool selected = m->lobby_side_tab == i;
        const ImVec2 p1(p0.x + tab_w, p0.y + look.height);
        dl->AddRectFilled(p0, p1, selected ? look.tab_selected : hovered ? look.tab_hovered : look.tab, look.rounding);
        if (selected) {
            dl->AddRect(p0, p1, look.tab_selected_border, look.rounding);
            dl->AddRectFilled(ImVec2(p0.x + look.rounding, p1.y - 3), ImVec2(p1.x - look.rounding, p1.y),
                              look.underline);
        }
        const ImU32 label_col = selected ? look.label_selected : look.label;
        const ImVec2 ts = ImGui::CalcTextSize(labels[i]);
        const float content = icon_w[i] + ts.x;
        float x = p0.x + (tab_w - content) * 0.5f;
        const float cy = p0.y + look.height * 0.5f;
        // Unread lines colour only the bubble, not the label, and do so whichever tab is selected.
        if (i == 1) draw_chat_bubble(ImVec2(x + 9, cy), unread ? IM_COL32(64, 144, 255, 255) : label_col);
        x += icon_w[i];
        dl->AddText(ImVec2(x, cy - ts.y * 0.5f), label_col, labels[i]);
    }
    ImGui::Spacing();
}

// Without tabs the pane is chat alone, and draw_lobby_room puts the cartridge library above the
// seats instead. With tabs, the `true` passed to the chat drops its heading, since the tab already
// names it.
void draw_side_pane(LauncherModel* m, const LauncherTheme& th, const HolvanLauncherCNetplayCallbacks* cb, bool tabs) {
    if (!tabs) {
        draw_lobby_chat(m, th, cb, false);
        return;
    }
    draw_side_tabs(m, th, cb);
    if (m->lobby_side_tab == 0) draw_cartridge_library(m, true);
    else draw_lobby_chat(m, th, cb, true);
}

}  // namespace

// The added 1 keeps the countdown from showing 0 while requests are still declined: half a second
// left gives 1, and 0 comes only when the window is over. `now` must be on the same clock as
// lobby_swap_decline_start, which here is ImGui::GetTime().
int lobby_swap_decline_seconds(double now) {
    if (now >= s_swap_decline_until) return 0;
    return int(s_swap_decline_until - now) + 1;
}

// Sets the end to 30 seconds from `now`, so a second refusal restarts the window and does not add
// to it.
void lobby_swap_decline_start(double now) { s_swap_decline_until = now + 30; }

// Rebuilds the whole room state from the callbacks, so nothing in `out` carries over between
// frames. A null model yields an empty two-seat room and a null `cb` one without members. It also
// writes to the model, remembering the room size. Later parts rely on earlier ones: members are
// sorted with the spectator slots, and the counts need both members and seat count.
void np_lobby_snapshot(LauncherModel* m, const HolvanLauncherCNetplayCallbacks* cb, LobbySnapshot* out) {
    if (!out) return;
    // LobbySnapshot must stay plain data for this. The zeros also matter as values: append_entry
    // needs its text buffers to start out empty.
    std::memset(out, 0, sizeof *out);
    out->seat_count = 2;
    if (!m) return;
    void* ud = cb ? cb->user_data : nullptr;
    out->is_host = cb && cb->is_host && cb->is_host(ud) != 0;
    const int n = cb && cb->member_count ? cb->member_count(ud) : 0;

    const int m_slots = cb && cb->lobby_max_slots ? cb->lobby_max_slots(ud) : 0;
    // A reported size above 1 wins and is remembered in the model. Otherwise the remembered size
    // is used, then the model's own figure, and 2 as the least. A report of 12 is remembered as 12
    // but shown as 8 seats, the limit used for member slots below.
    if (m_slots > 1) {
        m->room_max_players = m_slots;
        out->seat_count = std::min(m_slots, 8);
    } else {
        int v = m->room_max_players;
        if (v < 1) v = launcher_model_netplay_room_max_players(m, m->lan_room);
        out->seat_count = v > 1 ? std::min(v, 8) : 2;
    }
    if (cb && cb->lobby_allow_spectators && cb->lobby_allow_spectators(ud)) {
        if (cb->lobby_max_spectators) out->spectator_seats = std::clamp(cb->lobby_max_spectators(ud), 0, 4);
        if (cb->spectator_slot) out->spectator_first_slot = cb->spectator_slot(ud, 0);
        // Slot 0 is a player seat, so a first spectator slot below 1 cannot be used. This also
        // covers a missing spectator_slot callback.
        if (out->spectator_first_slot < 1) out->spectator_seats = 0;
    }
    // `n` is 0 when `cb` is null, so the loop condition ends before cb->member_get is looked at.
    for (int i = 0; i < n && cb->member_get; ++i) {
        HolvanLauncherCNetplayMember mem{};
        if (!cb->member_get(ud, i, &mem)) continue;
        // A peer's texts: always cut inside their arrays.
        mem.name[sizeof mem.name - 1] = 0;
        mem.player_id[sizeof mem.player_id - 1] = 0;
        mem.country[sizeof mem.country - 1] = 0;
        mem.needed_files[sizeof mem.needed_files - 1] = 0;
        // Spectator slots are turned into table positions: with the first at slot 8, slot 9
        // becomes position 1. Those outside the table are skipped. Should two members report the
        // same slot, the later one replaces the earlier.
        const int seat = mem.slot - out->spectator_first_slot;
        if (mem.is_spectator) {
            if (seat < 0 || seat >= out->spectator_seats) continue;
            out->spectators[seat] = mem;
            out->spectator_occupied[seat] = mem.name[0] != 0;
        } else if (mem.slot >= 0 && mem.slot < 8) {
            // Slots up to 7 are stored even when the room has fewer seats, but the counting below
            // stops at seat_count. A member with an empty name is stored and the seat still counts
            // as free.
            out->members[mem.slot] = mem;
            out->occupied[mem.slot] = mem.name[0] != 0;
        }
    }
    for (int i = 0; i < out->seat_count; ++i) {
        if (!out->occupied[i]) continue;
        ++out->seated;
        const HolvanLauncherCNetplayMember& mem = out->members[i];
        // The host counts as seated but is never listed as not ready or lacking files.
        if (mem.is_host) continue;
        // Missing mods come first: files are reported only once the member has all mods. The local
        // player is left out here because the local list below covers them.
        if (mem.files_known && !mem.is_self && mem.needs_mods == 0 && mem.needs_files > 0) {
            ++out->needs_files_count;
            char entry[256];
            std::snprintf(entry, sizeof entry, "%s (%s)", mem.name, lobby_files_labels(m, mem.needed_files).c_str());
            append_entry(out->needs_files_text, sizeof out->needs_files_text, entry);
        }
        // A member who pressed ready but still lacks mods counts as not ready. Lacking files alone
        // does not put anybody on this list.
        if (!mem.ready || (mem.files_known && mem.needs_mods > 0)) {
            ++out->not_ready_count;
            append_entry(out->not_ready_names, sizeof out->not_ready_names, mem.name);
        }
    }
    for (const LobbyMissingFile& f : lobby_local_missing_files(m, cb)) {
        ++out->local_missing_count;
        append_entry(out->local_missing_text, sizeof out->local_missing_text, f.resource.label);
    }
    out->cannot_launch = !launcher_model_can_launch(m);
    // Two consoles with two players each need at least 4 seats. Lobby kind 1 settles it; for any
    // other kind the link_lobby_available callback decides, and without it the room is a normal
    // one.
    if (out->seat_count > 3 && cb) {
        if (cb->lobby_kind_get && cb->lobby_kind_get(ud) == 1) out->link_lobby = true;
        else out->link_lobby = cb->link_lobby_available && cb->link_lobby_available(ud) != 0;
    }
}

void draw_lobby_chat(LauncherModel* m, const LauncherTheme& th, const HolvanLauncherCNetplayCallbacks* cb,
                     bool in_tab) {
    if (!m || !cb) return;
    // All three callbacks are needed, because the panel both sends and reads. If one is missing, a
    // short text takes its place.
    if (cb->chat_send && cb->chat_count && cb->chat_get) {
        const ChatPanelIo io{cb->user_data, cb->chat_send, cb->chat_count, cb->chat_get};
        // The panel works on a bool, so the model's focus flag is copied in here and back out
        // after the call. The seen mark is passed by address; it is the value chat_unread compares
        // against.
        bool focus = m->chat_focus != 0;
        draw_chat_panel(m, th, io, "lobby_chat", in_tab ? nullptr : "CHAT",
                        "Say hello \xE2\x80\x94 everyone in the room sees this.", "Message the lobby\xE2\x80\xA6",
                        "Chat is not available in this room.", m->chat_input, &m->chat_seen_seq, &focus);
        m->chat_focus = focus;
        return;
    }
    ImGui::TextColored(hvui_vec4(th.accent2), "CHAT");
    ImGui::Spacing();
    wrapped(th.text_muted, "This build does not have lobby chat.");
}

// One frame of the room. It first exchanges state with the netplay side, then takes a single
// snapshot that the panes and dialogs share, so they agree on who sits where within the frame.
// Dialogs come last.
void draw_lobby_room(LauncherModel* m, const LauncherTheme* theme) {
    if (!m || !theme || !m->netplay_offered || !m->netplay) return;
    const LauncherTheme& th = *theme;
    const HolvanLauncherCNetplayCallbacks* cb = m->netplay;
    void* ud = cb->user_data;
    const int frame = ImGui::GetFrameCount();
    // The initial -2 makes the very first frame count as an entry too.
    if (frame != s_last_frame + 1) g_lobby_settings_synced = false;  // entered: the host reads the room again
    s_last_frame = frame;
    if (m->netplay_view_names && m->netplay_view_count > 1) {
        ImGui::SetNextItemWidth(200);
        // Limits the index for display only, so an out-of-range stored view shows the nearest name
        // without being changed.
        const int cur = std::clamp(int(m->netplay_view), 0, m->netplay_view_count - 1);
        if (ImGui::BeginCombo("Your display##netplay_view", m->netplay_view_names[cur])) {
            for (int i = 0; i < m->netplay_view_count; ++i)
                if (ImGui::Selectable(m->netplay_view_names[i], i == cur)) m->netplay_view = i;
            ImGui::EndCombo();
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Only changes your view. Other players can use a different size.");
        ImGui::Spacing();
    }
    // Comes before the error, launch and snapshot reads below, so they see what this pump brought
    // in.
    if (cb->pump) cb->pump(ud);
    np_ingest_last_error(m, cb);
    // The card offer and the readiness below are sent again each frame, so a change to either
    // reaches the room without a separate notice. Only a result of exactly 1 offers the card; 0
    // and -1 both withdraw it.
    if (cb->memcard_offer_set && m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0)
        cb->memcard_offer_set(ud, np_local_memcard_has_card(m) == 1 ? 1 : 0, -1);
    if (cb->media_ready_set) cb->media_ready_set(ud, local_can_launch(m) ? 1 : 0);
    if (cb->launch_pending && cb->launch_pending(ud)) np_try_launch(m);
    // Without an in_lobby callback the model's lan_room flag decides. Returning here keeps panes
    // and dialogs from being drawn for a room that has already ended.
    if ((cb->in_lobby && !cb->in_lobby(ud)) || (!cb->in_lobby && !m->lan_room)) {
        muted(th, "Leaving lobby\xE2\x80\xA6");
        return;
    }

    LobbySnapshot s;
    np_lobby_snapshot(m, cb, &s);
    const HolvanLauncherCCartridgeLibrary* lib = cartridge_library(m);
    const bool tabs = lib && lib->transfer_pak;
    const float w = ImGui::GetContentRegionAvail().x;
    // From 920 pixels the panes stand side by side: at 1000 the seats get 600, the gap 20 and the
    // side pane 380. Below that they are stacked at full width, with a fixed height for the side
    // pane, taller when it holds the tabs.
    const bool wide = w >= 920;
    if (begin_container("lobby_seats", ImVec2(wide ? w - 380 - 20 : w, 0), !wide, 0)) {
        if (!tabs) draw_cartridge_library(m, false);
        draw_seats_pane(m, th, cb, s);
    }
    // end_container is called whether or not begin_container returned true, so it stays outside
    // the if, here and below.
    end_container();
    if (wide) ImGui::SameLine(0, 20);
    else ImGui::Dummy(ImVec2(0, 12));
    if (begin_container("lobby_side", ImVec2(wide ? 380 : w, wide ? 0 : tabs ? 520 : 320), false, 0))
        draw_side_pane(m, th, cb, tabs);
    end_container();

    draw_lobby_settings_modal(m, th, cb, s.is_host);
    draw_incoming_swap(cb, th, s);
    // Called even when the image is fine, since the modal has to close itself in that case.
    draw_lobby_game_image_modal(m, th, s.cannot_launch);
    if (!draw_lobby_mods_modal(m, th, cb, s.is_host)) return;
    if (!m->lobby_mods_open && !s.cannot_launch) draw_lobby_mod_files_popup(m, th, cb, s.is_host);
}
