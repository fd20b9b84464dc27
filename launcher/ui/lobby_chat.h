// lobby_chat.h — the parts of the netplay screens that deal with other people: the chat panel
// (log and input line) of the room chat and the lobby list's server chat, the country flag before
// a player's name, the right-click player menu (ignore, block, report, the moderation list), and
// the two modals the view router draws every frame: "Player Name" (sign-in and display name) and
// "Report Message".
//
// Chat lines and names come from other players: every text is cut to its buffer, drawn as plain
// text (never as a format) and shown through `emoji_display`; lines of ignored or blocked senders
// are hidden, one's own never. Ignoring and blocking go to the moderation list
// (launcher/shell/launcher_moderation.h); reports and names go through the netplay table.
//
// The modals keep their state in the model's flags and buffers; they open themselves while their
// flag is set. UI thread only, inside an ImGui frame.
#pragma once

#include <cstddef>

#include "launcher/launcher_theme.h"

struct LauncherModel;
struct HolvanLauncherCNetplayChatMessage;

// Where a chat panel takes its lines from: `send` answers 0 accepted, non-zero refused; `get`
// answers 1 when it filled the record.
struct ChatPanelIo {
    void* user_data;
    int (*send)(void* user, const char* text);
    int (*count)(void* user);
    int (*get)(void* user, int index, HolvanLauncherCNetplayChatMessage* out);
};

// The size of a chat panel's input buffer.
constexpr int kChatInputSize = 256;

// A chat log and its input line under ImGui id `id`. `title` may be null or empty (no heading).
// `input` holds kChatInputSize bytes; `*last_seq` is the sequence of the last line shown (the
// log scrolls to the bottom when it changes); `*focus` gives the input keyboard focus once.
// A refused line stays in the input and `send_failed` goes to the model's `np_status`.
void draw_chat_panel(LauncherModel* m, const LauncherTheme& th, const ChatPanelIo& io, const char* id,
                     const char* title, const char* empty_text, const char* hint, const char* send_failed,
                     char* input, int* last_seq, bool* focus);

// A country flag for a two-letter code (either case) and a 6-pixel gap for the name that follows
// on the same line; nothing for anything else.
void np_draw_country_flag(const LauncherTheme& th, const char* code);

// Attaches the player menu to the last drawn item (right click), in online play only.
// `account_id` may be empty (the player cannot be ignored); `message_id` may be null or empty
// (no report entry).
void np_player_menu(LauncherModel* m, const LauncherTheme& th, const char* account_id, const char* name,
                    const char* message_id);

// The "Player Name" and "Report Message" modals, drawn every frame; each opens while its model
// flag (`name_prompt_open`, `report_open`) is set.
void draw_netplay_player_modal(LauncherModel* m, const LauncherTheme& th);
void draw_netplay_report_modal(LauncherModel* m, const LauncherTheme& th);
// The "Ignored & Blocked" modal: the moderation list with a Remove button on each entry, drawn
// every frame; it opens while `moderation_list_open` is set.
void draw_netplay_moderation_modal(LauncherModel* m, const LauncherTheme& th);

// Another player's text made safe to draw: read within `text_cap` bytes (the record's array, which
// may lack its terminator), invalid UTF-8 shown as U+FFFD, control characters as spaces, cut at a
// whole character, then through `emoji_display` into `out` (always terminated).
void np_display_text(const char* text, size_t text_cap, char* out, size_t out_size);

// Text in a theme colour, drawn as it stands (never read as a format); the wrapped form breaks
// lines `width` pixels from where it starts.
void np_text(const LngColor& c, const char* text);
void np_text_wrapped(const LngColor& c, const char* text, float width);
// Places the next window at the centre of the main viewport when it appears.
void np_center_next_window();
// A modal shown while its model flag holds: opened and centred when the flag is set, closed when
// it clears. `width` 0 leaves the size to the contents. True when the body is to be drawn (the
// caller then ends the popup).
bool np_begin_flag_modal(const char* name, bool open, float width);

// The report reasons in their order: the label shown and the key sent.
constexpr int kReportReasonCount = 7;
const char* np_report_reason_label(int index);  // index outside 0..6: the first reason
const char* np_report_reason_key(int index);
