// card_picker.h — the file dialogs of the memory-card manager: open a card, save a card under a
// new name, export a single save, import a single save.
//
// The manager only queues a request (`card_manager_ui::pick`); after a frame has been presented
// the launcher loop runs it (`card_manager_ui::run_pending_pick`): through `choose` with the
// desktop's dialog when one is available, else in the launcher's built-in browser with the same
// title, filter and start. `choose` builds the dialog record from the request (title, filters,
// default extension, initial folder, file name, flags), runs the dialog function and turns its
// answer into a `Choice`: the chosen file, nothing for a cancel, or an error text for a dialog
// that failed. UI thread only; the dialog is modal and the caller waits for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "launcher/ui/launcher_pick.h"

namespace cardpicker {

enum class Kind : int32_t { OpenCard = 0, SaveCardAs = 1, ExportSave = 2, ImportSave = 3 };

struct Request {
    Kind kind = Kind::OpenCard;
    std::filesystem::path start;  // a file to propose, or a folder to start in
};

struct Choice {
    std::filesystem::path path;  // empty when cancelled or failed
    std::string error;           // empty unless the dialog failed
};

// Flag words of the open and the save dialogs: explorer look, the file (open) or the path must
// exist, the current folder stays, and the save dialogs ask before an existing file is chosen.
enum : uint32_t {
    kDialogExplorer = 0x80000,
    kDialogFileMustExist = 0x1000,
    kDialogPathMustExist = 0x800,
    kDialogNoChangeDir = 0x8,
    kDialogOverwritePrompt = 0x2,
    kOpenFlags = kDialogExplorer | kDialogFileMustExist | kDialogPathMustExist | kDialogNoChangeDir,
    kSaveFlags = kDialogExplorer | kDialogPathMustExist | kDialogNoChangeDir | kDialogOverwritePrompt,
};
// Longest file name the dialog's buffer holds, in UTF-16 units (terminator included).
inline constexpr size_t kFileBufferUnits = 32768;

// What the dialog is asked to show; `file` carries the proposed name in and the chosen path out.
struct Dialog {
    std::string title;
    std::vector<std::pair<std::string, std::string>> filters;  // (description, "*.a;*.b"); the first applies
    std::string default_extension;
    std::filesystem::path initial_folder;  // empty: none
    std::string file;
    uint32_t flags = 0;
    bool save = false;
};

// Nonzero when a file was chosen (then in `file`). The error function answers the failure code of
// the last dialog: 0 for a cancel.
using DialogFn = int (*)(Dialog& dialog);
using ErrorFn = uint32_t (*)();

Dialog dialog_for(const Request& request);
// Null functions use the desktop dialog and its own failure code.
Choice choose(const Request& request, DialogFn dialog, ErrorFn error);
// The same request for the launcher's built-in browser (kind, title, patterns, start); no callback.
PickRequest builtin_request(const Request& request);

}  // namespace cardpicker
