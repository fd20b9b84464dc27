// lobby_chat.cpp — the chat panel, country flags, player menu and the two player modals of
// lobby_chat.h.
#include "launcher/ui/lobby_chat.h"

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "launcher/capi/launcher_netplay_capi.h"
#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/model/model_text.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/shell/launcher_emoji.h"
#include "launcher/shell/launcher_emoji_flags.h"
#include "launcher/shell/launcher_moderation.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/netplay_shared.h"

namespace {

struct Reason {
    // The key is what chat_report receives and the label is what the user reads, through tr().
    // Translating or rewording a label therefore leaves the sent reason unchanged.
    const char* key;
    const char* label;
};
// Entries are addressed by index from m->report_reason, and entry 0 is the fallback for a bad
// index. The table must fill kReportReasonCount exactly: too many entries do not compile, and too
// few leave null strings at the end.
constexpr Reason kReasons[kReportReasonCount] = {
    {"harassment", "Harassment"},       {"hate_speech", "Hate speech"}, {"threats", "Threats"},
    {"sexual_content", "Sexual content"}, {"spam", "Spam"},           {"cheating_claim", "Cheating claim"},
    {"other", "Something else"},
};

const char* tr(const char* text) { return launcher_i18n_text(text); }

void tooltip(const char* text) {
    // Tests the item submitted last, so it must be called directly after the item it explains. The
    // flag makes it work on a disabled item too, which np_player_menu needs for its greyed Ignore
    // entry.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}
// A button noted for scripts under its label.
bool button(const char* label, const ImVec2& size, bool enabled = true) {
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::Button(label, size);
    launcher_debug_note_item(label);
    if (!enabled) ImGui::EndDisabled();
    // The result also requires `enabled`, so callers may rely on a disabled button answering
    // false. The report modal depends on this before it uses its callback table.
    return pressed && enabled;
}

// Leading and trailing ASCII spaces removed, in place.
void trim_spaces(char* s) {
    // The end is cut first, so a text of spaces only becomes empty and the second loop finds
    // nothing. For "  hi " the length drops from 5 to 4, lead is 2, and 4 - 2 + 1 = 3 bytes move,
    // terminator included. The ranges overlap, hence memmove.
    size_t n = std::strlen(s);
    while (n && s[n - 1] == ' ') s[--n] = '\0';
    size_t lead = 0;
    while (s[lead] == ' ') ++lead;
    if (lead) std::memmove(s, s + lead, n - lead + 1);
}

// The length of the valid UTF-8 character at `s` (at most `left` bytes), 0 when it is not one.
// Overlong forms, surrogates and code points past U+10FFFF are not valid.
size_t utf8_char(const unsigned char* s, size_t left, uint32_t* cp) {
    // The caller must guarantee at least one byte, since the first is read before `left` is
    // tested. *cp is written only on success.
    const unsigned char c = s[0];
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    size_t len;
    uint32_t v, min;
    // The lead byte gives the length, its own payload bits and the smallest code point that needs
    // this length. Continuation bytes in first place and bytes from F8 upwards match no pattern
    // and are rejected.
    if ((c & 0xE0) == 0xC0) len = 2, v = c & 0x1F, min = 0x80;
    else if ((c & 0xF0) == 0xE0) len = 3, v = c & 0x0F, min = 0x800;
    else if ((c & 0xF8) == 0xF0) len = 4, v = c & 0x07, min = 0x10000;
    else return 0;
    if (len > left) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits. For E2 82 AC, v goes from 0x2 to 0x82 to 0x20AC,
        // the euro sign.
        v = (v << 6) | (s[i] & 0x3F);
    }
    // C0 AF shows why `min` is kept: it decodes to 0x2F, which fits in one byte, so the two-byte
    // form is refused. F4 90 80 80 gives 0x110000 and fails the upper limit.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return len;
}


}  // namespace

void np_text(const LngColor& c, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(c));
    // Drawn unformatted, so a percent sign in a player's text is shown as it is and not read as a
    // format. Null draws an empty line.
    ImGui::TextUnformatted(text ? text : "");
    ImGui::PopStyleColor();
}

void np_text_wrapped(const LngColor& c, const char* text, float width) {
    // The wrap position is measured from the window's left edge, not from the cursor, so the
    // cursor's offset is added to get a column of the given width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    np_text(c, text);
    ImGui::PopTextWrapPos();
}

// Returns true only while the popup is open and being drawn; the caller must then finish with
// EndPopup, and must not call it after false. The caller's flag is the source of truth, so closing
// a modal means clearing the flag too, or it opens again on the next frame.
bool np_begin_flag_modal(const char* name, bool open, float width) {
    if (!open) {
        // CloseCurrentPopup works only between Begin and End, so a popup whose flag was cleared
        // elsewhere is entered once more just to close it.
        if (ImGui::IsPopupOpen(name) && ImGui::BeginPopupModal(name)) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return false;
    }
    if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    np_center_next_window();
    if (width > 0) ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_Appearing);
    return ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

void np_center_next_window() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot of 0.5 puts the window's centre, not its corner, on the middle of the screen. It
    // applies when the window appears, so the user can move it afterwards.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
}

const char* np_report_reason_label(int index) {
    // An index out of range falls back to entry 0. np_report_reason_key uses the same rule, so
    // label and key belong to the same reason for a bad index as well.
    return kReasons[index >= 0 && index < kReportReasonCount ? index : 0].label;
}
const char* np_report_reason_key(int index) {
    return kReasons[index >= 0 && index < kReportReasonCount ? index : 0].key;
}

// Turns foreign text into something that can be drawn: bytes are checked and replaced into
// `clean`, and emoji_display then writes the result to `out`. The length is bounded by text_cap,
// so a fixed record field without a terminator can be passed. Null text gives an empty string, and
// a null or zero-sized `out` is left alone.
void np_display_text(const char* text, size_t text_cap, char* out, size_t out_size) {
    if (!out || out_size == 0) return;
    out[0] = '\0';
    if (!text) return;
    // The clean copy is at most three bytes for every source byte (U+FFFD), capped at what the
    // display text can hold: private-use sprite points are never longer than their sequences.
    char clean[2048];
    const size_t cap = std::min(sizeof clean, out_size);
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const size_t n = launcher_text_len(text, text_cap);
    size_t i = 0, o = 0;
    while (i < n) {
        uint32_t cp = 0;
        const size_t len = utf8_char(s + i, n - i, &cp);
        const char* piece;
        size_t piece_len;
        char one[4];
        if (len == 0) {
            piece = "\xEF\xBF\xBD";  // U+FFFD
            piece_len = 3;
            // Only one byte is skipped after an invalid sequence, so decoding picks up again at
            // the next possible character. The bytes 61 FF 62 come out as "a", U+FFFD and "b",
            // five bytes in all.
            i += 1;
        } else if (cp < 0x20 || cp == 0x7F) {
            // Line breaks, tabs and other ASCII control characters become single spaces, so a
            // message or name cannot spread over further lines of the list.
            piece = " ";
            piece_len = 1;
            i += 1;
        } else {
            std::memcpy(one, s + i, len);
            piece = one;
            piece_len = len;
            i += len;
        }
        // The extra 1 reserves room for the terminator. Stopping before a character that does not
        // fit avoids leaving half a sequence at the end.
        if (o + piece_len + 1 > cap) break;  // whole characters only
        std::memcpy(clean + o, piece, piece_len);
        o += piece_len;
    }
    clean[o] = '\0';
    emoji_display(clean, out, out_size);
}

void draw_chat_panel(LauncherModel* m, const LauncherTheme& th, const ChatPanelIo& io, const char* id,
                     const char* title, const char* empty_text, const char* hint, const char* send_failed,
                     char* input, int* last_seq, bool* focus) {
    // The caller's ID scopes the fixed names below, such as "##chat_log" and "##chat_edit", so two
    // panels in one window keep separate scroll and edit state.
    ImGui::PushID(id ? id : "chat");
    if (title && *title) {
        np_text(th.accent2, tr(title));
        ImGui::Spacing();
    }

    // The log takes the height that is left after one input row and 10 px of spacing, but at least
    // 80.
    const float log_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeight() + 10.0f));
    ImGui::BeginChild("##chat_log", ImVec2(0, log_h), true);
    ImGui::PushTextWrapPos(0.0f);
    const int count = io.count ? io.count(io.user_data) : 0;
    int last = 0;
    if (count < 1) {
        np_text(th.text_muted, tr(empty_text ? empty_text : ""));
    } else {
        for (int i = 0; i < count && io.get; ++i) {
            HolvanLauncherCNetplayChatMessage msg{};
            if (io.get(io.user_data, i, &msg) != 1) continue;
            // Recorded before the ignore test, so a hidden line counts as the newest message too.
            // A record that cannot be fetched is skipped and leaves the previous number in place.
            last = msg.seq;
            // The ids are looked up as C strings: a host record that fills them to the end must
            // not read past them.
            msg.sender_id[sizeof msg.sender_id - 1] = '\0';
            msg.message_id[sizeof msg.message_id - 1] = '\0';
            // Each message needs its own ID because the player menu has the same name on every
            // line. It is pushed after the `continue` above, which keeps push and pop balanced.
            ImGui::PushID(i);
            if (msg.is_system) {
                char shown[640];
                np_display_text(msg.text, sizeof msg.text, shown, sizeof shown);
                np_text(th.text_muted, shown);
            } else if (msg.is_self || !holvan_moderation_is_ignored(msg.sender_id)) {
                char name[128], text[640];
                // This branch also takes the player's own messages without asking the ignore list,
                // so they stay visible whatever that list holds.
                const bool unnamed = launcher_text_len(msg.name, sizeof msg.name) == 0;
                np_display_text(unnamed ? "?" : msg.name, sizeof msg.name, name, sizeof name);
                np_display_text(msg.text, sizeof msg.text, text, sizeof text);
                np_text(msg.is_self ? th.good : th.accent, name);
                if (!msg.is_self) {
                    msg.name[sizeof msg.name - 1] = '\0';
                    // The menu attaches to the item drawn last, so it has to come directly after
                    // the name and before the message text. Otherwise a right-click on the name
                    // would not open it.
                    np_player_menu(m, th, msg.sender_id, msg.name, msg.message_id);
                }
                ImGui::SameLine();
                ImGui::TextUnformatted(text);
            }
            ImGui::PopID();
        }
    }
    // The log jumps to the end only when the newest number has changed. Doing it in every frame
    // would stop the user from scrolling back. It must happen before EndChild, because it scrolls
    // the current window.
    if (last_seq && last != *last_seq) {
        ImGui::SetScrollHereY(1.0f);
        *last_seq = last;
    }
    ImGui::PopTextWrapPos();
    ImGui::EndChild();

    const float field_w = ImGui::GetContentRegionAvail().x - 72.0f - 8.0f;
    // A one-shot request: it has to come before the field, since focus goes to the next item, and
    // is cleared at once so that the field does not hold on to the focus.
    if (focus && *focus) {
        ImGui::SetKeyboardFocusHere();
        *focus = false;
    }
    ImGui::SetNextItemWidth(field_w);
    bool submit = ImGui::InputTextWithHint(
        "##chat_edit", tr(hint ? hint : ""), input, kChatInputSize,
        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
        emoji_input_callback);
    launcher_debug_note_item("##chat_edit");
    if (submit && focus) *focus = true;  // Enter keeps the field focused
    ImGui::SameLine(0, 8.0f);
    // The |= form draws the button even when Enter has already set `submit`. With || the button
    // would be skipped, and vanish, in that frame.
    submit |= button(tr("Send"), ImVec2(72, 0));

    if (submit) {
        // Trimming happens in the field's own buffer, and a message made only of spaces is not
        // sent.
        trim_spaces(input);
        if (input[0]) {
            char plain[1024];
            emoji_restore(input, plain);
            // 0 means accepted, and only then is the field emptied. A refusal, or a missing send
            // callback, keeps the text for another try and puts send_failed in the status line.
            const int refused = io.send ? io.send(io.user_data, plain) : 1;
            if (refused == 0) input[0] = '\0';
            else if (m) launcher_text_copy(m->np_status, send_failed ? send_failed : "");
        }
    }
    ImGui::PopID();
}

void np_draw_country_flag(const LauncherTheme& th, const char* code) {
    if (!code || !code[0] || !code[1] || code[2]) return;
    char a = code[0], b = code[1];
    // Case is changed by hand for ASCII letters, so the result does not depend on the locale.
    // After that, anything outside A to Z draws nothing, not even the trailing gap.
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return;

    // The directwrite backend is treated as one that does not draw flags. There,
    // holvan_emoji_flags_has decides for each pair, and a pair it does not have is shown as
    // letters, such as [DE].
    const bool font_draws_flags =
        holvan_emoji_backend_available() && std::strcmp(holvan_emoji_backend_name(), "directwrite") != 0;
    if (font_draws_flags || holvan_emoji_flags_has(a, b)) {
        // The regional indicators U+1F1E6 + letter: F0 9F 87 A6+.
        const char pair[9] = {'\xF0', '\x9F', '\x87', static_cast<char>(0xA6 + (a - 'A')),
                              '\xF0', '\x9F', '\x87', static_cast<char>(0xA6 + (b - 'A')), '\0'};
        char shown[32];
        emoji_display(pair, shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", a, b);
    } else {
        char text[8];
        std::snprintf(text, sizeof text, "[%c%c]", a, b);
        np_text(th.text_muted, text);
    }
    // Leaves the cursor on the same line, so the caller can draw the player's name right after the
    // flag.
    ImGui::SameLine(0, 6.0f);
}

void np_player_menu(LauncherModel* m, const LauncherTheme& th, const char* account_id, const char* name,
                    const char* message_id) {
    // The menu exists only in this netplay mode. It hangs on the item drawn just before the call
    // and therefore draws nothing itself until that item is right-clicked.
    if (!m || m->netplay_mode != 2) return;
    if (!ImGui::BeginPopupContextItem("##player_menu")) return;
    const char* label = name && *name ? name : "Player";
    char shown[96];
    np_display_text(label, 64, shown, sizeof shown);
    np_text(th.text_muted, shown);
    ImGui::Separator();

    // The moderation list is keyed by account, so without an ID there is nothing to store. The
    // early return still has to end the popup that was begun above.
    if (!account_id || !*account_id) {
        np_text(th.text_muted, tr("Signed-out players cannot be ignored:"));
        np_text(th.text_muted, tr("there is no account to remember."));
        ImGui::EndPopup();
        return;
    }
    const int level = holvan_moderation_level(account_id);
    const bool blocked = level == HOLVAN_MODERATION_BLOCKED;
    // A blocked player's level is not 0, so the toggle below would set it to none and lift the
    // block. Disabling the entry prevents that, while its tick still shows that ignoring is
    // included.
    if (blocked) ImGui::BeginDisabled();
    if (ImGui::MenuItem(tr("Ignore Player"), nullptr, level != 0))
        holvan_moderation_set(account_id, name, level == 0 ? HOLVAN_MODERATION_IGNORED : HOLVAN_MODERATION_NONE);
    launcher_debug_note_item("Ignore Player");
    if (blocked) ImGui::EndDisabled();
    tooltip(blocked ? tr("Already blocked, which includes this")
                    : tr("Hide their chat. They can still be in your lobby."));

    // Unblocking goes straight to none. A player who was ignored before being blocked does not
    // fall back to ignored.
    if (ImGui::MenuItem(tr("Block Player"), nullptr, blocked))
        holvan_moderation_set(account_id, name, blocked ? HOLVAN_MODERATION_NONE : HOLVAN_MODERATION_BLOCKED);
    launcher_debug_note_item("Block Player");
    tooltip(tr("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you."));

    const HolvanLauncherCNetplayCallbacks* np = np_table(m);
    if (np && np->chat_report && message_id && *message_id) {
        ImGui::Separator();
        if (ImGui::MenuItem(tr("Report Message..."))) {
            // The ID and name are copied into the model because the arguments may point into a
            // chat record that lasts just for this frame, while the modal is drawn later. The old
            // note, error and reason are cleared, so each report starts fresh.
            launcher_text_copy(m->report_message_id, message_id);
            launcher_text_copy(m->report_player, label);
            m->report_note[0] = '\0';
            m->report_error[0] = '\0';
            m->report_reason = 0;
            m->report_open = 1;
        }
        launcher_debug_note_item("Report Message...");
        tooltip(tr("Send this line to the server's moderation queue. The server records what IT relayed, not "
                   "text from here."));
    }
    ImGui::Separator();
    // Only the flag is set. The modal is opened by its own draw function, outside this popup, so
    // it does not disappear when the menu closes.
    if (ImGui::MenuItem(tr("Moderation list..."))) m->moderation_list_open = 1;
    launcher_debug_note_item("Moderation list...");
    ImGui::EndPopup();
}

void draw_netplay_report_modal(LauncherModel* m, const LauncherTheme& th) {
    constexpr const char* kPopup = "Report Message";
    if (!m || !np_begin_flag_modal(kPopup, m->report_open != 0, 520)) return;

    char who[96];
    np_display_text(m->report_player, sizeof m->report_player, who, sizeof who);
    np_text(th.text_muted, tr("Reporting a message from"));
    ImGui::SameLine(0, 5.0f);
    ImGui::TextUnformatted(who);
    ImGui::Spacing();

    // The stored index is used on the table directly below, so it is brought into range first.
    if (m->report_reason < 0 || m->report_reason >= kReportReasonCount) m->report_reason = 0;
    np_text(th.text_muted, tr("Reason"));
    ImGui::SetNextItemWidth(260);
    if (ImGui::BeginCombo("##report_reason", tr(kReasons[m->report_reason].label))) {
        for (int i = 0; i < kReportReasonCount; ++i)
            if (ImGui::Selectable(tr(kReasons[i].label), i == m->report_reason)) m->report_reason = i;
        ImGui::EndCombo();
    }
    ImGui::Spacing();
    np_text(th.text_muted, tr("Anything to add (optional)"));
    ImGui::SetNextItemWidth(460);
    ImGui::InputTextWithHint("##report_note", tr("What happened, in a sentence"), m->report_note,
                             sizeof m->report_note);
    ImGui::Spacing();
    np_text_wrapped(th.text_muted,
            tr("The server already has the message and records its own copy, along with a little of the "
               "conversation around it. Nothing is sent from here except the reason and your note."),
            460);
    if (m->report_error[0]) {
        ImGui::Spacing();
        np_text(th.warn, m->report_error);
    }
    ImGui::Spacing();
    if (button(tr("Cancel"), ImVec2(120, 0))) {
        m->report_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const HolvanLauncherCNetplayCallbacks* np = np_table(m);
    // Checked again in every frame, since the callback can go away while the modal is open. The
    // button answers false when this is false, so `np` is not used while it is null.
    const bool can_send = np && np->chat_report && m->report_message_id[0];
    if (button(tr("Send Report"), ImVec2(150, 0), can_send)) {
        const char* lines[1] = {m->report_message_id};
        // Only the message's ID, the reason key and the note are handed over, not the message
        // text. A non-zero answer keeps the modal open with an error, so the note is not lost and
        // the user can send it again.
        if (np->chat_report(np->user_data, lines, 1, kReasons[m->report_reason].key, m->report_note) != 0) {
            launcher_text_copy(m->report_error, "Could not send the report. Are you still connected?");
        } else {
            m->report_open = 0;
            launcher_text_copy(m->np_status, "Report sent to the moderation queue.");
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::EndPopup();
}

void draw_netplay_moderation_modal(LauncherModel* m, const LauncherTheme& th) {
    constexpr const char* kPopup = "Ignored & Blocked";
    if (!m || !np_begin_flag_modal(kPopup, m->moderation_list_open != 0, 520)) return;

    const int count = holvan_moderation_count();
    if (count < 1) {
        np_text(th.text_muted, tr("Nobody is ignored or blocked."));
        np_text(th.text_muted, tr("Right-click a player's name to add one."));
    } else {
        np_text_wrapped(th.text,
                        tr("Names are only labels -- the list follows the account, so renaming does not escape it."),
                        480);
        if (ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
            ImGui::TableSetupColumn(tr("Player"), ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn(tr("State"), ImGuiTableColumnFlags_WidthFixed, 90);
            ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
            ImGui::TableHeadersRow();
            for (int i = 0; i < count; ++i) {
                char id[HOLVAN_MODERATION_ID_SIZE], label[HOLVAN_MODERATION_LABEL_SIZE], shown[128];
                int level = 0;
                if (!holvan_moderation_get(i, id, sizeof id, label, sizeof label, &level)) break;
                np_display_text(label[0] ? label : "(unknown)", sizeof label, shown, sizeof shown);
                // The row number separates the Remove buttons, which share one label. It is popped
                // before the removal is handled, so leaving the loop early does not unbalance the
                // ID stack.
                ImGui::PushID(i);
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::AlignTextToFramePadding();  // level with the row's button
                ImGui::TextUnformatted(shown);
                ImGui::TableNextColumn();
                ImGui::AlignTextToFramePadding();
                if (level == HOLVAN_MODERATION_BLOCKED) np_text(th.warn, tr("Blocked"));
                else np_text(th.text_muted, tr("Ignored"));
                ImGui::TableNextColumn();
                const bool removed = button(tr("Remove"), ImVec2(84, 0));
                ImGui::PopID();
                if (removed) {
                    // The entry list changes under the loop; the rest is drawn next frame.
                    holvan_moderation_set(id, nullptr, HOLVAN_MODERATION_NONE);
                    break;
                }
            }
            ImGui::EndTable();
        }
    }
    ImGui::Spacing();
    if (button(tr("Close"), ImVec2(120, 32))) {
        m->moderation_list_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

namespace {

// "<name>'s Lobby".
void default_lobby_name(const char* player, char* out, size_t out_size) {
    // "Ann" gives "Ann's Lobby". save_player_name builds the same text to recognise a lobby name
    // that was not typed by hand, so the wording must stay in one place.
    std::snprintf(out, out_size, "%s's Lobby", player ? player : "");
}

// The account block at the top of the name modal; true while signed in.
bool draw_account_block(LauncherModel* m, const LauncherTheme& th, const HolvanLauncherCNetplayCallbacks* np) {
    // The caller has already checked that account_state exists; the other callbacks are tested
    // here where they are used. The state is read once, so the frame in which Sign out is clicked
    // is still drawn, and reported, as signed in.
    const int state = np->account_state(np->user_data);
    if (state == 2) {
        const char* handle = np->account_handle ? np->account_handle(np->user_data) : nullptr;
        const char* user = np->account_username ? np->account_username(np->user_data) : nullptr;
        char shown[128];
        np_display_text(handle && *handle ? handle : "Signed in", 64, shown, sizeof shown);
        np_text(th.text_muted, tr("Signed in as"));
        ImGui::SameLine(0, 6.0f);
        np_text(th.good, shown);
        if (user && *user) {
            char at[72];
            // The precision limits the name to 64 bytes: with the @ and the terminator that is 66,
            // which fits the buffer.
            std::snprintf(at, sizeof at, "@%.64s", user);
            np_display_text(at, sizeof at, shown, sizeof shown);
            ImGui::SameLine(0, 6.0f);
            np_text(th.text_muted, shown);
        }
        if (button(tr("Sign out"), ImVec2(120, 0))) {
            if (np->account_sign_out) np->account_sign_out(np->user_data);
            m->player_modal_error[0] = '\0';
        }
    } else if (state == 1) {
        np_text(th.accent2, tr("Waiting for Discord…"));
        np_text_wrapped(th.text_muted,
                tr("Finish signing in on the page that opened in your browser, then come back here."), 360);
    } else {
        np_text_wrapped(th.text_muted,
                tr("Sign in with Discord so your name is yours across sessions. Online play requires sign-in; "
                   "LAN does not."),
                360);
        if (button(tr("Sign in with Discord"), ImVec2(200, 0))) {
            // A missing login callback counts as a failure, so the button then shows an error
            // instead of seeming to do nothing. The account's own error text is preferred over the
            // general one.
            const int failed = np->account_login_begin ? np->account_login_begin(np->user_data) : 1;
            if (failed == 0) {
                m->player_modal_error[0] = '\0';
            } else {
                const char* err = np->account_error ? np->account_error(np->user_data) : nullptr;
                launcher_text_copy(m->player_modal_error, err && *err ? err : "Could not start the sign-in.");
            }
        }
        const char* err = state == 3 && np->account_error ? np->account_error(np->user_data) : nullptr;
        if (err && *err) {
            char shown[640];
            np_display_text(err, 512, shown, sizeof shown);
            np_text_wrapped(th.warn, shown, 360);
        }
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    return state == 2;
}

// Saves the edited name; false keeps the modal open with its error line.
bool save_player_name(LauncherModel* m, const HolvanLauncherCNetplayCallbacks* np, bool signed_in) {
    const char* name = m->name_edit;
    // The name is tested before anything is stored, so a rejected one leaves the settings, the
    // lobby name and the account as they were.
    if (np && np->name_rejected && np->name_rejected(np->user_data, name) != 0) {
        launcher_text_copy(m->player_modal_error, "That name can't be used. Please pick another one.");
        return false;
    }
    if (signed_in) {
        // While signed in the name belongs to the account, so the local player name and the saved
        // setting are not touched. signed_in implies that `np` is set, which is why it is used
        // here without a test.
        if (np->account_set_handle && np->account_set_handle(np->user_data, name) != 0) {
            launcher_text_copy(m->player_modal_error, "That name can't be used. Please pick another one.");
            return false;
        }
        if (np->set_player_name) np->set_player_name(np->user_data, name);
        return true;
    }
    char old_default[96];
    // Built from the old player name, so this must run before that name is overwritten. A lobby
    // called "Ann's Lobby" becomes "Bob's Lobby" when Ann changes to Bob; one called "Friday"
    // stays, and an empty one is filled in.
    default_lobby_name(m->lobby_player_name, old_default, sizeof old_default);
    const bool follows_name =
        m->lobby_room_name[0] == '\0' || std::strcmp(m->lobby_room_name, old_default) == 0;
    launcher_text_copy(m->lobby_player_name, name);
    launcher_text_copy(m->settings.netplay_name, name);  // kept with the settings
    if (follows_name) default_lobby_name(np_effective_name(m), m->lobby_room_name, sizeof m->lobby_room_name);
    if (np && np->set_player_name) np->set_player_name(np->user_data, m->lobby_player_name);
    return true;
}

}  // namespace

void draw_netplay_player_modal(LauncherModel* m, const LauncherTheme& th) {
    constexpr const char* kPopup = "Player Name";
    if (!m || !np_begin_flag_modal(kPopup, m->name_prompt_open != 0, 0)) return;

    const HolvanLauncherCNetplayCallbacks* np = np_table(m);
    // The account block is drawn only when the host offers accounts and reports them available.
    // Otherwise the modal is a plain name prompt and signed_in stays false.
    const bool accounts = np && np->account_state && np->account_available &&
                          np->account_available(np->user_data) != 0;
    const bool signed_in = accounts && draw_account_block(m, th, np);
    np_text(th.text_muted, tr(signed_in ? "Display name (other players see this)" : "Player name"));
    ImGui::SetNextItemWidth(320);
    const bool entered = ImGui::InputText("##player_name", m->name_edit, sizeof m->name_edit,
                                          ImGuiInputTextFlags_EnterReturnsTrue);
    launcher_debug_note_item("##player_name");
    // Refers to the text field, the item drawn last. The first edit removes the error, so a
    // complaint about the old name does not stand beside the new one.
    if (ImGui::IsItemEdited()) m->player_modal_error[0] = '\0';
    else if (m->player_modal_error[0]) {
        char shown[256];  // it may hold the account service's own text
        np_display_text(m->player_modal_error, sizeof m->player_modal_error, shown, sizeof shown);
        np_text_wrapped(th.warn, shown, 320);
    }

    ImGui::Spacing();
    if (button(tr("Cancel"), ImVec2(120, 0))) {
        // Cancelling drops the edit and goes back to the name in force. When there is none, the
        // netplay pages cannot be used, so the user returns to the dashboard and
        // player_name_prompted is reset to let the prompt come up again.
        launcher_text_copy(m->name_edit, np_effective_name(m));
        if (!m->name_edit[0]) {
            m->player_modal_error[0] = '\0';
            m->name_prompt_open = 0;
            m->player_name_prompted = 0;
            launcher_model_set_view(m, LAUNCHER_VIEW_DASHBOARD);
        } else {
            m->name_prompt_open = 0;
            m->player_modal_error[0] = '\0';
        }
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    ImGui::SameLine();
    const bool saved = button(tr("Save"), ImVec2(120, 0), m->name_edit[0] != '\0');
    // Enter does not go through the Save button, so its disabled state does not cover that route
    // and the empty name is tested again. If saving fails, the modal stays open with the error
    // that save_player_name has set.
    if ((saved || entered) && m->name_edit[0] && save_player_name(m, np, signed_in)) {
        m->name_prompt_open = 0;
        m->player_modal_error[0] = '\0';
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
