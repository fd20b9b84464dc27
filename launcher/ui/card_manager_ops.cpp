// card_manager_ops.cpp — the memory-card manager's state, its commands, the guard, the queued
// file dialog and its lifecycle (card_manager.h). The window and the panes are in
// card_manager_window.cpp.
#include <cstring>
#include <stdexcept>
#include <utility>

#include "launcher/ui/card_manager.h"
#include "launcher/ui/launcher_files.h"
#include "launcher/ui/launcher_pick.h"

namespace card_manager_ui {

// Holds the manager's whole state and turns player actions into requests to the host's card
// service. Each request goes through one function, which throws on failure and rebuilds both card
// views on success; its callers, or the wrapper around a finished file dialog, turn the exception
// into the notice line. Work that needs a file name is queued and completed later, so it captures
// slot, index and revision by value. Opening, reloading, closing and quitting are stored in the
// guard first and carried out only once the drafts concerned are clean.
const HolvanCardService* api = nullptr;
// Made by the table's create and released in shutdown through the same table, so api must not be
// replaced while this is set.
void* service = nullptr;
cardview::View cards[2];
bool open = false;
bool details = false;
int32_t details_slot = 0;
// Set once a guarded quit has found both cards clean; from then on hold_quit lets the quit pass.
bool exit_ready = false;
std::string notice;
// There is one guard, so a new guarded action replaces a waiting one along with its follow-up. The
// action stays set while the player is being asked.
Guard guard;
Picker picker;
SavePrompt save_prompt;
DeletePrompt delete_prompt;

namespace {

namespace fs = std::filesystem;

bool valid_slot(int32_t slot) { return slot == 0 || slot == 1; }

// Going through u8string makes the bytes count as UTF-8 on every platform; a plain char string
// would be read in the native encoding, which on Windows may differ.
fs::path path_of(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// A save's name on the card comes from the card, which may be foreign: what could lead out of the
// proposal's folder (separators, "..", a drive or stream mark) is dropped from the file name.
std::string safe_file_name(std::string name) {
    std::string out;
    for (char c : name)
        if (c != '/' && c != '\\' && c != ':') out += c;
    // Runs after the separators are gone, because removing them can join dots: "./." becomes ".."
    // and then an empty name. The search starts over after each cut, so "...." is removed
    // completely.
    for (size_t at; (at = out.find("..")) != std::string::npos;) out.erase(at, 2);
    return out;
}

std::string slot_number(int32_t slot) { return std::to_string(slot + 1); }

}  // namespace

void command(int32_t op, int32_t slot, uint64_t index, int32_t target, const fs::path& path, bool confirmed,
             uint64_t revision) {
    if (!service || !api || !api->run) throw std::runtime_error("No card service");
    // The request only points at this string, so it has to live until run returns.
    const std::string text = cardview::utf8_bytes(path);
    HolvanCardRequest r{};
    r.op = op;
    r.slot = slot;
    r.target = target;
    r.confirmed = confirmed ? 1 : 0;
    r.index = index;
    // Only the marker is replaced by the view's current revision. A revision captured earlier, say
    // by a drag, is passed on unchanged.
    r.revision = revision == kViewRevision && valid_slot(slot) ? cards[slot].revision : revision;
    r.path = text.c_str();
    char error[HOLVAN_CARD_ERROR_SIZE] = {};
    if (!api->run(service, &r, error, int(sizeof error))) {
        // Forces an end to the message even if the service filled the whole buffer.
        error[sizeof error - 1] = '\0';
        throw std::runtime_error(error);
    }
    // Reached only on success, so a failed request leaves both views as they were. Both are
    // rebuilt because one request may involve two cards, as a copy does.
    for (int s = 0; s < 2; ++s) cardview::rebuild(cards[s], api->card ? api->card(service, s) : nullptr);
}

void copy_entry(const cardview::Drag& drag, int32_t target) {
    try {
        command(HOLVAN_CARD_COPY, drag.source, drag.index, target, {}, false, drag.revision);
        notice = "Save copied to the other card draft. Use Save Card to write it.";
    } catch (const std::exception& e) {
        notice = e.what();
    }
}

bool accept_drop(const void* data, int size, int32_t target) {
    // The size must match before the bytes are copied into a Drag. True means the payload was
    // taken, not that the copy worked; a failed copy shows in the notice.
    if (!data || size != int(sizeof(cardview::Drag)) || !valid_slot(target)) return false;
    cardview::Drag drag;
    std::memcpy(&drag, data, sizeof drag);
    copy_entry(drag, target);
    return true;
}

void copy_selected(int32_t slot) {
    if (!valid_slot(slot) || !cardview::has_selection(cards[slot])) return;
    const int32_t other = 1 - slot;
    // Taken by value now, since the selection may have changed by the time a file dialog
    // completes.
    const cardview::Drag drag{slot, uint64_t(cards[slot].selected), cards[slot].revision};
    if (cards[other].loaded) {
        copy_entry(drag, other);
        return;
    }
    // With no card in the other slot, the player picks one first and the copy becomes the
    // follow-up of that open. If the dialog is cancelled or the open fails, nothing is copied.
    pick(cardpicker::Kind::OpenCard, cards[other].path, [other, drag](const fs::path& file) {
        request_open(other, file, [other, drag] { copy_entry(drag, other); });
    });
}

bool save_now(int32_t slot, const fs::path& target) {
    try {
        // An empty target writes the card's own file, any other path is a Save As.
        command(target.empty() ? HOLVAN_CARD_SAVE : HOLVAN_CARD_SAVE_AS, slot, 0, 0, target, true, kViewRevision);
        notice = "Memory Card " + slot_number(slot) + " saved. Backups verified.";
        return true;
    } catch (const std::exception& e) {
        notice = e.what();
        return false;
    }
}

void request_export(int32_t slot) {
    if (!valid_slot(slot) || !cardview::has_selection(cards[slot])) return;
    const cardview::View& v = cards[slot];
    // Index and revision are captured here because the view behind v can be rebuilt before the
    // dialog returns.
    const uint64_t index = uint64_t(v.selected);
    const uint64_t revision = v.revision;
    // ".mcs" is added even to a name that already ends in it: the name is the card's own.
    const fs::path start = v.path.parent_path() / path_of(safe_file_name(v.card.saves[index].file) + ".mcs");
    pick(cardpicker::Kind::ExportSave, start, [slot, index, revision](const fs::path& file) {
        command(HOLVAN_CARD_EXPORT, slot, index, 0, file, false, revision);
        notice = "MCS exported. No card changed and no backup created.";
    });
}

void request_open(int32_t slot, const fs::path& file, std::function<void()> then) {
    if (!valid_slot(slot)) return;
    guard.action = kOpenOther;
    guard.slot = slot;
    guard.target = file;
    guard.then = std::move(then);
    // A clean card is opened at once. With unsaved changes the action stays in the guard, and the
    // window asks the player.
    if (!cards[slot].dirty) continue_guard();
}

void request_import(int32_t slot, const fs::path& file) {
    // Not caught here: this runs as a dialog completion, and run_pending_pick turns the exception
    // into the notice.
    command(HOLVAN_CARD_IMPORT, slot, 0, 0, file, false, kViewRevision);
    notice = "Save imported into the draft. Use Save Card to write changes.";
}

void request_import_dialog(int32_t slot) {
    if (!valid_slot(slot)) return;
    pick(cardpicker::Kind::ImportSave, cards[slot].path.parent_path(),
         [slot](const fs::path& file) { request_import(slot, file); });
}

void request_save(int32_t slot, const fs::path& file) {
    if (!valid_slot(slot)) return;
    save_prompt.open = true;
    save_prompt.slot = slot;
    // Remembered so that the confirmation can tell whether the draft changed while it was open.
    save_prompt.revision = cards[slot].revision;
    save_prompt.target = file;
}

void request_save_as_dialog(int32_t slot) {
    if (!valid_slot(slot)) return;
    pick(cardpicker::Kind::SaveCardAs, cards[slot].path, [slot](const fs::path& file) { request_save(slot, file); });
}

void dialogs(int32_t slot) {
    if (!valid_slot(slot)) return;
    pick(cardpicker::Kind::SaveCardAs, cards[slot].path, [slot](const fs::path& file) {
        // A failed save leaves the guard waiting, so the pending action does not run over an
        // unsaved draft.
        if (save_now(slot, file)) continue_guard();
    });
}

void set_backup(int which, const char* folder) {
    if (!folder || !*folder) return;
    try {
        command(which == 0 ? HOLVAN_CARD_SET_PRIMARY_BACKUP : HOLVAN_CARD_SET_SECONDARY_BACKUP, 0, 0, 0,
                path_of(folder), false, kViewRevision);
    } catch (const std::exception& e) {
        notice = e.what();
    }
}

void continue_guard() {
    switch (guard.action) {
        case kClose:
        case kExit: {
            // Stops at the first card with changes and leaves the action set. With both cards
            // dirty, card 1 is asked about; once it is saved or discarded this runs again, finds
            // card 2, and closes only on the pass that finds neither dirty.
            for (int32_t s = 0; s < 2; ++s)
                if (cards[s].dirty) {
                    guard.slot = s;
                    return;
                }
            const bool exiting = guard.action == kExit;
            open = false;
            details = false;
            guard.action = kNone;
            guard.then = nullptr;
            if (exiting) exit_ready = true;
            return;
        }
        case kOpenOther:
        case kReload: {
            const int32_t slot = guard.slot;
            if (!valid_slot(slot)) {
                guard = Guard{};
                return;
            }
            // The follow-up belongs to this attempt: a failed open drops it with the notice.
            std::function<void()> then = std::move(guard.then);
            // A moved-from std::function has no specified value, so it is emptied explicitly.
            guard.then = nullptr;
            try {
                command(HOLVAN_CARD_OPEN, slot, 0, 0, guard.target, false, kViewRevision);
            } catch (const std::exception& e) {
                notice = e.what();
                if (!cards[slot].loaded) {
                    cards[slot].unavailable = e.what();
                    cards[slot].path = guard.target;
                }
                return;
            }
            // Cleared before the follow-up runs, so that a guarded action started by the follow-up
            // would not be wiped.
            guard.action = kNone;
            // The old index belonged to the previous contents; -1 means no selection.
            cards[slot].selected = -1;
            if (then) then();
            return;
        }
        default:
            return;
    }
}

bool pick(cardpicker::Kind kind, const fs::path& start, std::function<void(const fs::path&)> done) {
    if (picker.active) {
        notice = "A file selection is already pending";
        return false;
    }
    picker.active = true;
    picker.kind = kind;
    picker.start = start;
    picker.done = std::move(done);
    return true;
}

bool start(const HolvanCardService* table, const char* const paths[2]) {
    notice.clear();
    exit_ready = false;
    details = false;
    // Releases a service left from an earlier start, and its drafts with it, before a new one is
    // made.
    shutdown();
    // The version is checked before the table's functions are used. A mismatch returns false with
    // an empty notice.
    if (!table || table->version != 1) return false;
    api = table;
    service = table->create ? table->create() : nullptr;
    if (!service) {
        notice = "Cannot create card service";
        return false;
    }
    for (int32_t slot = 0; slot < 2; ++slot) {
        const fs::path path = path_of(paths && paths[slot] ? paths[slot] : "");
        // A card that cannot be opened does not stop the start: its slot shows the reason, and the
        // window still opens. If both fail, the notice keeps the second message.
        try {
            command(HOLVAN_CARD_OPEN, slot, 0, 0, path, false, kViewRevision);
        } catch (const std::exception& e) {
            notice = e.what();
            if (!cards[slot].loaded) {
                cards[slot].unavailable = e.what();
                cards[slot].path = path;
            }
        }
        cards[slot].selected = -1;
    }
    open = true;
    return true;
}

void shutdown() {
    // Must come before the pointers are cleared. A second call finds no service and only resets
    // the state.
    if (service && api && api->destroy) api->destroy(service);
    service = nullptr;
    api = nullptr;
    cards[0] = cardview::View{};
    cards[1] = cardview::View{};
    details = false;
    open = false;
    exit_ready = false;
    notice.clear();
    picker = Picker{};
    guard = Guard{};
    save_prompt = SavePrompt{};
    delete_prompt = DeletePrompt{};
}

bool any_dirty() { return cards[0].dirty || cards[1].dirty; }

bool hold_quit() {
    if (exit_ready || !any_dirty()) return false;
    // A repeated quit request while the exit guard is waiting does not restart it.
    if (guard.action != kExit) {
        guard = Guard{};
        guard.action = kExit;
        open = true;
        continue_guard();
    }
    return !exit_ready;
}

void run_pending_pick(LauncherModel* m, cardpicker::DialogFn dialog, cardpicker::ErrorFn error) {
    if (!picker.active) return;
    Picker queued = std::move(picker);
    // The queue is emptied before the dialog runs; otherwise a completion that calls pick would be
    // refused as already pending.
    picker = Picker{};
    const cardpicker::Request request{queued.kind, queued.start};
    // Holds its own copy of the completion, because the built-in browser calls it after this
    // function has returned. An empty path counts as a cancel.
    auto finish = [done = queued.done](const fs::path& chosen) {
        if (chosen.empty() || !done) return;
        try {
            done(chosen);
        } catch (const std::exception& e) {
            notice = e.what();
        }
    };
    const bool desktop = !dialog && launcher_native_file_picker_available() && !g_native_picker_failed;
    if (dialog || desktop) {
        cardpicker::Choice c;
        try {
            c = cardpicker::choose(request, dialog, error);
        } catch (const std::exception& e) {
            notice = e.what();
            return;
        }
        if (c.error.empty()) {
            finish(c.path);
            return;
        }
        // An error from a supplied dialog ends the request here; only a failure of the desktop
        // dialog falls through to the built-in browser.
        if (dialog) {
            notice = c.error;
            return;
        }
        // The desktop dialog could not run: the built-in browser takes the request, as for every
        // other pick of the run.
        g_native_picker_failed = true;
    }
    PickRequest r = cardpicker::builtin_request(request);
    r.on_done = [finish](const char* chosen) {
        if (chosen && *chosen) finish(path_of(chosen));
    };
    open_builtin_picker(m, std::move(r));
}

}  // namespace card_manager_ui
