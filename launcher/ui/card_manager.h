// card_manager.h — the Memory Card Manager: a modal window of the launcher in which the player
// opens two memory-card files side by side and copies, deletes, imports and exports saves.
//
// Every change goes to a draft the host's card service (`HolvanCardService`, launcher_card_capi.h)
// keeps per slot; the card files change only when the player saves a card, after a confirmation.
// The manager holds no card data of its own: each command is one service request followed by a
// refresh of both slot views (card_view.h), and leaves a one-line result or error in `notice`.
// Commands that need a file name queue one file dialog (`pick`), which the launcher loop runs
// between frames (`run_pending_pick`); the completion finishes the command. Leaving the window, or
// the launcher, with unsaved drafts goes through the guard (`continue_guard`), which asks card 1
// first, then card 2.
//
// State: the namespace-scope values below, one manager per process. The save panel opens the
// manager; the launcher loop draws it after the main view, runs its dialogs, routes a quit through
// the guard and shuts it down at the end. Window texts are English and not translated. UI thread
// only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <imgui.h>

#include "launcher/capi/launcher_card_capi.h"
#include "launcher/ui/card_picker.h"
#include "launcher/ui/card_view.h"

struct LauncherModel;

namespace card_manager_ui {

enum GuardAction : int32_t { kNone = 0, kOpenOther = 1, kReload = 2, kClose = 3, kExit = 4 };

struct Guard {
    int32_t action = kNone;
    int32_t slot = 0;
    std::filesystem::path target;
    std::function<void()> then;
    bool popup_open = false;
};

struct Picker {
    bool active = false;
    cardpicker::Kind kind = cardpicker::Kind::OpenCard;
    std::filesystem::path start;
    std::function<void(const std::filesystem::path&)> done;
};

struct SavePrompt {
    bool open = false, popup_open = false;
    int32_t slot = 0;
    uint64_t revision = 0;
    std::filesystem::path target;  // empty: the card's own file
};

struct DeletePrompt {
    bool open = false, popup_open = false;
    int32_t slot = 0;
    uint64_t index = 0;
    uint64_t revision = 0;
    std::string file, title;
};

extern const HolvanCardService* api;
extern void* service;
extern cardview::View cards[2];  // index = slot: 0 Memory Card 1, 1 Memory Card 2
extern bool open;
extern bool details;
extern int32_t details_slot;
extern bool exit_ready;
extern std::string notice;
extern Guard guard;
extern Picker picker;
extern SavePrompt save_prompt;
extern DeletePrompt delete_prompt;

// A `revision` argument with all bits set stands for the slot's current view revision.
inline constexpr uint64_t kViewRevision = ~uint64_t(0);

// ---- Commands ----
// One service request, then both views refreshed. Throws std::runtime_error with the player's
// message ("No card service" without a handle).
void command(int32_t op, int32_t slot, uint64_t index, int32_t target, const std::filesystem::path& path,
             bool confirmed, uint64_t revision);
void copy_entry(const cardview::Drag& drag, int32_t target);
void copy_selected(int32_t slot);
// A dropped "PS1_CARD_SAVE" payload: copied into `target` only when it is exactly one Drag.
bool accept_drop(const void* data, int size, int32_t target);
bool save_now(int32_t slot, const std::filesystem::path& target);
void request_export(int32_t slot);
// Completions of the queued dialogs.
void request_open(int32_t slot, const std::filesystem::path& file, std::function<void()> then);
void request_import(int32_t slot, const std::filesystem::path& file);
void request_save(int32_t slot, const std::filesystem::path& file);
void request_import_dialog(int32_t slot);
void request_save_as_dialog(int32_t slot);
// "Save As and Continue": a Save Card As dialog whose save continues the guard.
void dialogs(int32_t slot);
void set_backup(int which, const char* folder);
// Performs or holds the pending guarded action.
void continue_guard();
// Queues one file dialog; false (and the notice "A file selection is already pending") while one
// is queued.
bool pick(cardpicker::Kind kind, const std::filesystem::path& start,
          std::function<void(const std::filesystem::path&)> done);

// ---- Lifecycle and the launcher loop ----
// Installs `table` and opens both cards from the launcher's card paths (the save panel's manager
// button); false with the notice "Cannot create card service" when no handle is made.
bool start(const HolvanCardService* table, const char* const paths[2]);
void shutdown();
bool any_dirty();
// A quit the player asked for: true when it must wait (the manager then shows the guard).
bool hold_quit();
// The queued dialog, run after the frame is presented: the desktop dialog when one is available
// (with `dialog`/`error` standing in for it when given), else the built-in browser.
void run_pending_pick(LauncherModel* m, cardpicker::DialogFn dialog = nullptr, cardpicker::ErrorFn error = nullptr);

// ---- Drawing ----
void draw(LauncherModel* m);
void pane(LauncherModel* m, int slot, const ImVec2& size);
// The text shortened to `width` pixels at UTF-8 character boundaries, with "..." when cut.
std::string fit(const std::string& text, float width);
// The icon frame shown at `time` seconds for a save with `frames` frames.
size_t icon_frame(size_t frames, double time);

}  // namespace card_manager_ui
