// launcher_pick.h — pick requests and the launcher's built-in file browser.
//
// A screen that needs a file, a save name or a folder fills a `PickRequest` and hands it to
// `ui_pick`. The desktop dialog (launcher_files.h) is tried first; when there is none, when it
// reports an error, or for a kind other than 0, 1 or 2, the built-in browser opens instead and
// `g_native_picker_failed` is set for the rest of the run. Either way `on_done` runs exactly once
// with the chosen UTF-8 path, or null on cancel: at once for the desktop dialog, on the frame the
// player confirms or cancels for the browser. Opening the browser again while it shows drops the
// pending callback uncalled.
//
// The browser (`g_picker`) is drawn every frame by its host with `draw_builtin_rom_picker_contents`:
// the view router in a modal popup, or the setup wizard in place of its page for `embedded`
// requests. Its listing is cached and reread when the folder text changes, when the folder's
// modification time changes, or every 250 ms. Rows are ordered folders first, then by name ignoring
// ASCII case, ties by the exact name. UI thread only.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "launcher/launcher_theme.h"

struct LauncherModel;

using PickDone = std::function<void(const char*)>;

struct PickRequest {
    int kind = 0;  // 0 open a file, 1 save under a name, 2 choose a folder
    std::string title;
    std::vector<std::string> filters;  // "*.cue"; "*" or "*.*" any file; empty: any file
    std::string filter_name;
    std::string start_path;
    bool embedded = false;  // drawn inside the calling screen (the setup wizard)
    PickDone on_done;

    PickRequest() = default;
    PickRequest(PickRequest&& o) noexcept;
    PickRequest& operator=(PickRequest&& o) noexcept;
    PickRequest(const PickRequest&) = delete;
    PickRequest& operator=(const PickRequest&) = delete;
};

extern char g_pick_buf[512];
extern bool g_native_picker_failed;

void ui_pick(LauncherModel* m, PickRequest request);
void ui_pick_file(LauncherModel* m, const char* title, std::vector<std::string> filters, const char* filter_name,
                  PickDone done);
void ui_pick_save_file(LauncherModel* m, const char* title, std::vector<std::string> filters,
                       const char* filter_name, PickDone done);
void ui_pick_folder(LauncherModel* m, const char* title, PickDone done);
// A ready request for a game image: "Select game file" for an empty title, the non-null patterns,
// and as start the model's medium or HOLVAN_DISC_HINT when either names a regular file.
PickRequest rom_pick_request(const LauncherModel* m, const char* title, const char* const* patterns, int count,
                             const char* filter_name, bool embedded);

struct PickerEntry {
    std::string path;
    bool is_dir = false;
};

struct BuiltinPicker {
    bool is_open = false;
    bool embedded = false;
    bool focus_file = false;
    int kind = 0;
    char title[96] = "Select file";
    char folder[1024] = "";
    char selection[1024] = "";
    char message[256] = "";
    bool overwrite_armed = false;
    std::vector<std::string> filters;
    std::string filter_label;
    PickDone on_done;

    // The cached listing and what it was read from.
    std::vector<PickerEntry> entries;
    std::vector<std::string> labels;  // each row's text and identity, built with the listing
    std::string listed_folder;
    long long listed_mtime = 0;
    bool listed_ok = false;
    std::chrono::steady_clock::time_point listed_at{};
};

extern BuiltinPicker g_picker;

void open_builtin_picker(const LauncherModel* m, PickRequest request);
// One frame of the open browser; `in_popup` closes the caller's popup right before finishing.
void draw_builtin_rom_picker_contents(LauncherModel* m, const LauncherTheme* th, bool in_popup);
bool builtin_picker_matches(const std::string& path);
void builtin_picker_finish(const char* result);
// The browser's rows for its current folder text (read now, without the cache).
std::vector<PickerEntry> builtin_picker_list(const char* folder, bool* opened);
// The view router's host: the modal popup while a browser that is not embedded is open.
void draw_builtin_picker_popup(LauncherModel* m, const LauncherTheme* th);
