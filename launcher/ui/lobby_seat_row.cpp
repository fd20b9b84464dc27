// lobby_seat_row.cpp — one row of a lobby room's seat table.
#include "launcher/ui/lobby_seat_row.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/lobby_chat.h"
#include "launcher/ui/lobby_files_check.h"
#include "launcher/ui/netplay_shared.h"

namespace {

// Shared by the table row, the drop area and the drag handle, so all three cover the same height.
// It also fits the kick button: 34 plus 4 above and 4 below.
constexpr float kRowHeight = 42;
// ImGui delivers a drop only where the type string matches, so the source and the target both use
// this constant. The payload is one int, the slot number of the dragged member.
constexpr const char* kPayload = "NETPLAY_MEMBER_SLOT";
constexpr const char* kSpectatorRefused = "This room cannot run the match with the host in the spectator table.";

ImVec4 tone_color(const LauncherTheme& th, LobbyTone tone) {
    return hvui_vec4(tone == LOBBY_TONE_GOOD ? th.good : tone == LOBBY_TONE_WARN ? th.warn : th.text_muted);
}

// Every `fmt` takes the string first and then, optionally, the number; a format with only %s
// ignores the extra argument.
void status_line(LauncherModel* m, const char* fmt, const char* a, int n = 0) {
    std::snprintf(m->np_status, sizeof m->np_status, fmt, a, n);
}

// A missing callback counts as no, so the host may watch only when the room says so.
bool can_spectate(const HolvanLauncherCNetplayCallbacks* cb) {
    return cb->host_can_spectate && cb->host_can_spectate(cb->user_data) != 0;
}

// Move to the row, or ask its occupant to swap.
void seat_request(LauncherModel* m, const HolvanLauncherCNetplayCallbacks* cb, const LobbySeatView& view, int row) {
    const int dst = view.first_slot + row;
    void* ud = cb->user_data;
    if (view.occupied[row]) {
        if (!cb->seat_swap_request) status_line(m, "%s%d is taken.", view.prefix, row + 1);
        else if (cb->seat_swap_request(ud, dst) != 0)
            status_line(m, "Could not ask %s to swap seats.", view.members[row].name);
        return;
    }
    if (!cb->seat_move_self || cb->seat_move_self(ud, dst) != 0)
        status_line(m, "Could not move to %s%d (seat refused by the host).", view.prefix, row + 1);
}

// Calls move_member without a check, so callers test it for null first. `src` is a slot number
// across all tables while `row` counts within `view`; the message shows the target by its label,
// so row 2 under prefix "P" reads P3.
void host_move(LauncherModel* m, const HolvanLauncherCNetplayCallbacks* cb, const LobbySeatView& view, int row,
               int src, const char* name) {
    if (cb->move_member(cb->user_data, src, view.first_slot + row) != 0) {
        char line[sizeof m->np_status];
        std::snprintf(line, sizeof line, "Could not move %s to %s%d.", name, view.prefix, row + 1);
        std::snprintf(m->np_status, sizeof m->np_status, "%s", line);
    }
}

// The drag handle: three short lines in the middle of the button.
void draw_handle(ImDrawList* dl, ImVec2 p0, ImVec2 size, ImU32 col) {
    const float cx = p0.x + size.x * 0.5f, cy = p0.y + size.y * 0.5f;
    for (int i = -1; i <= 1; ++i) dl->AddLine(ImVec2(cx - 7, cy + i * 4.0f), ImVec2(cx + 7, cy + i * 4.0f), col, 1.5f);
}

// Drawn unformatted, because the text can contain a player's name and a percent sign in it must
// not be read as a format.
void tooltip_text(const char* text) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text);
    ImGui::EndTooltip();
}

// Draws P2's card icon and handles its click. Two switches decide whether the card is used: the
// guest's offer and the host's permission, and the icon is lit only when both are on. The guest
// toggles the offer, the host toggles the permission, and everyone else just gets the tooltip.
void draw_memcard_icon(const LauncherTheme& th, const HolvanLauncherCNetplayCallbacks* cb,
                       const HolvanLauncherCNetplayMember& mem, const char* name, bool is_host, int local_card) {
    void* ud = cb->user_data;
    // Without a getter the permission counts as given, so the offer alone decides.
    const bool guest_ok = !cb->guest_memcard_get || cb->guest_memcard_get(ud) != 0;
    const bool capable = mem.memcard_capable != 0;
    const bool card_ready = capable && mem.has_memcard;
    const bool offered = card_ready && mem.memcard_offered;
    const bool active = guest_ok && offered;
    const bool own = mem.is_self != 0;
    // The owner can click whenever there is a card to bring, even while the host has guest cards
    // off. The host can click to lift the ban at any time, but can set it only while a card is
    // offered, since otherwise there is nothing to turn off.
    const bool clickable = own ? card_ready : is_host && (!guest_ok || offered);
    const ImVec2 size(26, 18);
    // Centres the 18-pixel icon on the text line: with a line height of 22 it moves down by 2, and
    // with a smaller line than the icon it moves up.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (ImGui::GetTextLineHeight() - size.y) * 0.5f);
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    // The button comes before the drawing because the colours below depend on its hover state.
    const bool pressed = ImGui::InvisibleButton("##p2_memcard", size);
    const bool hovered = ImGui::IsItemHovered();
    if (hovered && clickable) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImU32 col;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p1(p0.x + size.x, p0.y + size.y);
    const float w = size.x, h = size.y;
    if (active) {
        dl->AddRectFilled(p0, p1, hvui_color(th.accent, hovered ? 0.55f : 0.35f), 0.18f * h);
        col = hvui_color(th.accent);
    } else if (card_ready || (capable && !guest_ok)) {
        col = hvui_color(hovered && clickable ? th.text : th.text_muted);
    } else {
        col = hvui_color(th.border);
    }
    dl->AddRect(p0, p1, col, 0.18f * h, 0, 1.5f);
    dl->AddRectFilled(ImVec2(p0.x + 0.16f * w, p0.y + 0.24f * h), ImVec2(p1.x - 0.16f * w, p0.y + 0.5f * h), col);
    dl->AddRectFilled(ImVec2(p0.x + 0.16f * w, p1.y - 0.22f * h), ImVec2(p0.x + 0.58f * w, p1.y - 1.5f), col);
    if (pressed && clickable) {
        if (own) {
            // Sends whether the local player has a card together with the flipped offer: with a
            // card and no offer yet it passes 1 and 1, and the next click, once the room reports
            // the offer, passes 1 and 0.
            if (cb->memcard_offer_set) cb->memcard_offer_set(ud, local_card == 1 ? 1 : 0, mem.memcard_offered ? 0 : 1);
        } else if (cb->guest_memcard_set) {
            // An active card means the permission is on, so the click withdraws it. The other
            // clickable case for the host is a permission that is off, which the click restores.
            cb->guest_memcard_set(ud, active ? 0 : 1);
        }
    }
    if (!hovered) return;
    char tip[512];
    // The order picks the reason that matters first: a launcher that cannot bring a card is named
    // before the host's ban, and the ban before a missing card. The last two branches are reached
    // only with a ready card that has not been offered.
    if (active) {
        std::snprintf(tip, sizeof tip,
                      "P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this "
                      "match. The host's slot-2 card is not used.%s",
                      name, clickable ? "\nClick to turn it off." : "");
    } else if (!capable) {
        std::snprintf(tip, sizeof tip, "%s's launcher cannot bring a memory card (older build).", name);
    } else if (!guest_ok) {
        std::snprintf(tip, sizeof tip,
                      "Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\nhost's slot "
                      "choices only.%s",
                      is_host ? "\nClick to allow P2's card." : "");
    } else if (!card_ready) {
        if (own)
            std::snprintf(tip, sizeof tip, "%s", "No memory card enabled in your slot 1. Enable one on the\ndashboard "
                                                 "to bring it to the match.");
        else
            std::snprintf(tip, sizeof tip, "%s has no slot-1 memory card to bring.", name);
    } else if (own) {
        std::snprintf(tip, sizeof tip, "%s",
                      "Bring your memory card: your slot-1 card becomes slot 2 for\neveryone this match (needed for "
                      "card-battle games where each\nplayer duels from their own card). Click to turn it on.");
    } else {
        std::snprintf(tip, sizeof tip, "%s has a memory card but has not offered it. Only %s can turn\nthat on.", name,
                      name);
    }
    tooltip_text(tip);
}

// The cell keeps the same size whether or not the kick is possible: a real button for the host on
// another member's row, otherwise an inert frame whose tooltip gives the reason.
void draw_kick(const LauncherTheme& th, const HolvanLauncherCNetplayCallbacks* cb,
               const LobbySeatView& view, int row, bool is_host) {
    const bool occupied = view.occupied[row];
    const HolvanLauncherCNetplayMember& mem = view.members[row];
    const float col_w = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + (col_w - 34) * 0.5f, ImGui::GetCursorPosY() + 4));
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const ImVec2 size(34, 34);
    char boot[16];
    // Converted before it is measured, so that the centring below uses the text that is really
    // drawn.
    emoji_display("\xF0\x9F\xA5\xBE", boot, sizeof boot);  // the boot, through its emoji sprite
    const ImVec2 ts = ImGui::CalcTextSize(boot);
    const ImVec2 glyph(p0.x + (size.x - ts.x) * 0.5f, p0.y + (size.y - ts.y) * 0.5f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (is_host && occupied && !mem.is_self && cb->kick_member) {
        // The label is only an id, and the boot is drawn over the button afterwards; drawn
        // earlier, it would be covered by the button's background.
        if (ImGui::Button("##kick", size)) cb->kick_member(cb->user_data, view.first_slot + row);
        dl->AddText(glyph, ImGui::GetColorU32(ImGuiCol_Text), boot);
        if (ImGui::IsItemHovered()) tooltip_text("Kick player");
        return;
    }
    ImGui::Dummy(size);
    dl->AddRect(p0, ImVec2(p0.x + size.x, p0.y + size.y), hvui_color(th.border), ImGui::GetStyle().FrameRounding);
    dl->AddText(glyph, ImGui::GetColorU32(ImGuiCol_TextDisabled), boot);
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    // The tests build on each other: is_self is reached only when the local player is the host, so
    // the own row is the host's row. What is left is a room without a kick callback.
    const char* why = !is_host          ? "Only the host can kick"
                      : !occupied       ? (view.spectators ? "Open seat" : "Open slot")
                      : mem.is_self     ? "Cannot kick the host"
                                        : "Kick unavailable";
    tooltip_text(why);
}

}  // namespace

// The first match wins. The host reads "Host" even in the spectator table, and missing mods hide
// missing files: with needs_mods 1 and needs_files 3 the row says "Needs mods". Both counts are
// used only when files_known is set, and they outrank `ready`.
LobbySeatStatus lobby_seat_status(const HolvanLauncherCNetplayMember& mem, bool spectator_table) {
    if (mem.is_host) return {"Host", LOBBY_TONE_GOOD};
    if (spectator_table) return {"Watching", LOBBY_TONE_MUTED};
    if (mem.files_known) {
        if (mem.needs_mods >= 1) return {"Needs mods", LOBBY_TONE_WARN};
        if (mem.needs_files >= 1) return {"Needs files", LOBBY_TONE_WARN};
    }
    return mem.ready ? LobbySeatStatus{"Connected", LOBBY_TONE_GOOD} : LobbySeatStatus{"Not ready", LOBBY_TONE_WARN};
}

void lobby_seat_status_tooltip(LauncherModel* m, const HolvanLauncherCNetplayMember& mem, bool spectator_table,
                               char* out, size_t size) {
    // A zero size leaves no room even for the terminator, so nothing is written then.
    if (!out || !size) return;
    out[0] = 0;
    // Uses the same precedence as the status column, so a member lacking both mods and files does
    // not get a file list under "Needs mods". Lacking mods has no text of its own here; the BIOS
    // line follows if it is known.
    const bool lacks_mods = mem.files_known && mem.needs_mods >= 1;
    const bool lacks_files = mem.files_known && !lacks_mods && mem.needs_files >= 1;
    if (spectator_table) {
        std::snprintf(out, size, "%s", "Runs the match in sync. Its controllers do not reach the game.");
    } else if (!mem.is_host && !mem.ready && !lacks_mods && !lacks_files) {
        std::snprintf(out, size, "%s", "Has not selected their copy of the game yet.");
    } else if (!mem.is_host && lacks_files) {
        std::snprintf(out, size, "Has to select: %s", lobby_files_labels(m, mem.needed_files).c_str());
    } else if (mem.bios_known) {
        std::snprintf(out, size, "BIOS: %s%s", mem.uses_vesbios ? "VesBIOS" : "SCPH-1001",
                      mem.has_scph_dump ? "" : " (no SCPH dump)");
    }
}

bool lobby_seat_draggable(const HolvanLauncherCNetplayCallbacks* cb, const HolvanLauncherCNetplayMember& mem,
                          bool is_host) {
    if (!cb) return false;
    const bool host_moves = is_host && cb->move_member;
    // Another member's row can be dragged only by a host with move_member. The own row needs just
    // one way to act on the drop, be it a move, a swap request or the host's move.
    if (!mem.is_self) return host_moves;
    return host_moves || cb->seat_move_self || cb->seat_swap_request;
}

// Finds who sits in `src`, then picks the route. Another member is moved by the host only. The
// local player's own drag goes through seat_request, except that a host crossing to or from the
// spectator table uses move_member where the room allows a watching host.
void lobby_seat_drop(LauncherModel* m, const HolvanLauncherCNetplayCallbacks* cb, const LobbySeatView& view, int row,
                     const LobbySeatView* views, int view_count, bool is_host, int src) {
    if (!m || !cb || row < 0 || row >= view.count) return;
    const int dst = view.first_slot + row;
    if (dst == src) return;
    const LobbySeatView* from = nullptr;
    // Each table owns the slots from first_slot up to, but not including, first_slot + count. With
    // first_slot 8 and count 4, slot 10 is found there as row 2.
    for (int i = 0; i < view_count && !from; ++i)
        if (src >= views[i].first_slot && src < views[i].first_slot + views[i].count) from = &views[i];
    // The payload holds only a slot number and the room may have changed during the drag, so the
    // seat is checked again: if it is empty by now, the drop is ignored.
    if (!from || !from->occupied[src - from->first_slot]) return;
    const HolvanLauncherCNetplayMember& dragged = from->members[src - from->first_slot];
    if (!dragged.is_self) {
        if (is_host && cb->move_member) host_move(m, cb, view, row, src, dragged.name);
        return;
    }
    if (is_host && (from->spectators || view.spectators)) {
        // Checks move_member too, as host_move relies on it. Without that callback the drop falls
        // through to the ordinary seat request.
        if (can_spectate(cb) && cb->move_member) {
            host_move(m, cb, view, row, src, dragged.name);
            return;
        }
        // Only the way into the spectator table is refused. A host who already sits there may
        // still ask for a player seat below.
        if (!can_spectate(cb) && view.spectators) {
            std::snprintf(m->np_status, sizeof m->np_status, "%s", kSpectatorRefused);
            return;
        }
    } else if (!is_host && from->spectators && !view.spectators && view.occupied[row] &&
               view.members[row].is_host && !can_spectate(cb)) {
        // Taking the host's seat would leave the host watching.
        std::snprintf(m->np_status, sizeof m->np_status, "%s", kSpectatorRefused);
        return;
    }
    seat_request(m, cb, view, row);
}

void draw_lobby_seat_row(LauncherModel* m, const LauncherTheme& th, const HolvanLauncherCNetplayCallbacks* cb,
                         const LobbySeatView& view, int row, const LobbySeatView* views, int view_count, bool is_host,
                         float line_height) {
    if (!m || !cb || row < 0 || row >= view.count) return;
    const int slot = view.first_slot + row;
    const bool occupied = view.occupied[row];
    const HolvanLauncherCNetplayMember& mem = view.members[row];
    char label[16];
    std::snprintf(label, sizeof label, "%s%d", view.prefix, row + 1);
    // Centres a text line in the row: with a line height of 18 the offset is 12. It is added again
    // in each text column, because the cursor starts at the top of the row in every cell.
    const float text_dy = (kRowHeight - line_height) * 0.5f;
    char shown_name[128];
    np_display_text(mem.name, sizeof mem.name, shown_name, sizeof shown_name);

    // The widget ids below are the same in every row, so the slot number tells them apart. It is
    // unique across the tables, which the row index is not.
    ImGui::PushID(slot);
    ImGui::TableNextRow(0, kRowHeight);
    ImGui::TableSetColumnIndex(0);
    const ImVec2 row_pos = ImGui::GetCursorPos();
    // Makes the whole row a drop target. It is drawn first and allows overlap, so that the handle,
    // the icon and the kick button on top of it still receive the mouse.
    ImGui::Selectable("##member_row_drop", false,
                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap, ImVec2(0, kRowHeight));
    // Refers to the last item, so it has to follow the selectable directly.
    if (ImGui::BeginDragDropTarget()) {
        // The size is checked before the copy, which reads exactly one int from the payload.
        if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kPayload); p && p->DataSize == int(sizeof(int))) {
            int src = 0;
            std::memcpy(&src, p->Data, sizeof src);
            lobby_seat_drop(m, cb, view, row, views, view_count, is_host, src);
        }
        ImGui::EndDragDropTarget();
    }
    // Back to the start of the cell, so that the handle lies over the selectable instead of below
    // it.
    ImGui::SetCursorPos(row_pos);
    const bool draggable = occupied && lobby_seat_draggable(cb, mem, is_host);
    const ImVec2 handle_pos = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##member_drag_handle", ImVec2(28, kRowHeight));
    draw_handle(ImGui::GetWindowDrawList(), handle_pos, ImVec2(28, kRowHeight),
                hvui_color(draggable ? th.text_muted : th.border));
    if (draggable) {
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
            // ImGui keeps its own copy of the payload, so passing the address of a local is fine
            // although the drag lasts many frames.
            ImGui::SetDragDropPayload(kPayload, &slot, sizeof slot);
            ImGui::Text("%s  %s", label, shown_name);
            ImGui::SameLine();
            ImGui::TextColored(hvui_vec4(th.good), "%s", mem.is_host ? "Host" : view.spectators ? "Watching" : "Connected");
            ImGui::EndDragDropSource();
        }
    }

    ImGui::TableSetColumnIndex(1);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + text_dy);
    ImGui::TextUnformatted(label);

    ImGui::TableSetColumnIndex(2);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + text_dy);
    if (!occupied) {
        ImGui::TextColored(hvui_vec4(th.text_muted), "%s", view.spectators ? "Open seat" : "Open slot");
        ImGui::TableSetColumnIndex(3);
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + text_dy);
        ImGui::TextColored(hvui_vec4(th.text_muted), "Waiting");
        ImGui::TableSetColumnIndex(4);
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + text_dy);
        ImGui::TextColored(hvui_vec4(th.text_muted), "\xE2\x80\x94");
    } else {
        np_draw_country_flag(th, mem.country);
        ImGui::TextUnformatted(shown_name);  // a peer's name: checked, drawn as text
        if (!mem.is_self) np_player_menu(m, th, mem.player_id, mem.name, nullptr);
        const int local_card = np_local_memcard_has_card(m);
        // Tests the slot number, not the row, so the icon appears on the second player seat alone.
        // The -1 comes from the local profile and means the game's system has no such card
        // exchange.
        if (!view.spectators && slot == 1 && cb->memcard_offer_set && local_card != -1) {
            ImGui::SameLine(0, 10);
            draw_memcard_icon(th, cb, mem, shown_name, is_host, local_card);
        }
        ImGui::TableSetColumnIndex(3);
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + text_dy);
        const LobbySeatStatus st = lobby_seat_status(mem, view.spectators);
        ImGui::TextColored(tone_color(th, st.tone), "%s", st.text);
        if (ImGui::IsItemHovered()) {
            char tip[320];
            lobby_seat_status_tooltip(m, mem, view.spectators, tip, sizeof tip);
            // An empty text means there is nothing to add to the status, and no empty box is
            // opened for it.
            if (tip[0]) tooltip_text(tip);
        }
        ImGui::TableSetColumnIndex(4);
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + text_dy);
        // A negative latency means there is no measurement to show, and the own row has none by
        // nature; both get a dash.
        if (mem.is_self || mem.latency_ms < 0) ImGui::TextColored(hvui_vec4(th.text_muted), "\xE2\x80\x94");
        else ImGui::Text("%d ms", int(mem.latency_ms));
    }
    ImGui::TableSetColumnIndex(5);
    draw_kick(th, cb, view, row, is_host);
    // Balances the PushID above. Nothing between the two returns early, and an added return would
    // have to pop the id first.
    ImGui::PopID();
}
