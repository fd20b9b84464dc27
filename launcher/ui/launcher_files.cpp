// launcher_files.cpp — desktop file dialogs, the extension rules and the opener of launcher_files.h.
#include "launcher/ui/launcher_files.h"

#include "launcher/ui/launcher_picker_text.h"
#include "launcher/ui/launcher_portal.h"
#include "runtime/config/env/env_record.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Runs the desktop's open, save and folder dialogs through the portal, and hands warnings and
// links to replaceable functions that default to SDL. Each dialog request passes through a "try"
// function, which empties the buffer, checks that a portal answers and then calls
// launcher_portal_pick with mode 0 for open, 1 for save or 2 for folder. The plain variants wrap
// these and reduce the result to 1 or 0. The two function pointers are the only state kept here.
LauncherWarningFn g_warning;
LauncherOpenUrlFn g_opener;

// Also empties the buffer, so a later failure cannot leave an old path in it. The "try" functions
// therefore call it before anything else.
bool usable(char* out, uint64_t out_size) {
    if (!out || out_size == 0) return false;
    out[0] = 0;
    return true;
}

}  // namespace

void launcher_set_warning_box(LauncherWarningFn fn) { g_warning = fn; }

void launcher_show_warning(const char* title, const char* message) {
    if (g_warning) g_warning(title, message);
    else SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title, message, nullptr);
}

void launcher_set_url_opener(LauncherOpenUrlFn fn) { g_opener = fn; }

int launcher_open_url(const char* url) {
    if (!url) return 0;
    const bool allowed = std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0 ||
                         std::strncmp(url, "file:", 5) == 0;
    if (!allowed) return 0;
    if (g_opener) return g_opener(url);
    // SDL_OpenURL reports success as 0, so its result is turned round; an installed opener's
    // result is passed back unchanged.
    return SDL_OpenURL(url) == 0 ? 1 : 0;
}

// The desktop's dialogs are the XDG portal's file chooser, used only when a portal answers on the
// session bus; otherwise every dialog reports that it could not run and the pick routing opens the
// built-in browser.
int launcher_native_file_picker_available() { return launcher_portal_available() ? 1 : 0; }

int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* filter_name,
                           char* out, uint64_t out_size) {
    if (!usable(out, out_size)) return -1;
    if (!launcher_portal_available()) return -1;
    const int r = launcher_portal_pick(0, title, patterns, count, filter_name, nullptr, out, out_size);
    // A cancelled dialog or a failed portal call goes back to the caller unchanged; only a chosen
    // file reaches the extension check.
    if (r != 1) return r;
    if (launcher_picker_extension_accepted(out, patterns, count)) return 1;
    const std::string message = "This file type is not supported here.\nChoose a file with one of these extensions: " +
                                launcher_picker_extension_list(patterns, count);
    launcher_show_warning(title && *title ? title : "Select file", message.c_str());
    // A refused file must look like a cancelled dialog, so the path already copied is wiped and 0
    // returned. Answering -1 would signal that no dialog ran.
    out[0] = 0;
    return 0;
}

int launcher_pick_file(const char* title, const char* const* patterns, int count, const char* filter_name, char* out,
                       uint64_t out_size) {
    // Folds -1 into 0, so the caller cannot tell a cancelled dialog from one that never ran. Code
    // that wants to fall back to another picker needs the "try" form.
    return launcher_try_pick_file(title, patterns, count, filter_name, out, out_size) == 1 ? 1 : 0;
}

int launcher_pick_rom(char* out, uint64_t out_size) {
    return launcher_pick_file("Select game file", nullptr, 0, nullptr, out, out_size);
}

int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count, const char* filter_name,
                                char* out, uint64_t out_size) {
    if (!usable(out, out_size)) return -1;
    if (!launcher_portal_available()) return -1;
    // No extension check follows: the name comes back as the portal call left it, whatever its
    // ending.
    return launcher_portal_pick(1, title, patterns, count, filter_name, nullptr, out, out_size);
}

int launcher_pick_save_file(const char* title, const char* const* patterns, int count, const char* filter_name,
                            char* out, uint64_t out_size) {
    return launcher_try_pick_save_file(title, patterns, count, filter_name, out, out_size) == 1 ? 1 : 0;
}

int launcher_try_pick_folder_in(const char* title, const char* start, char* out, uint64_t out_size) {
    if (!usable(out, out_size)) return -1;
    if (!launcher_portal_available()) return -1;
    return launcher_portal_pick(2, title, nullptr, 0, nullptr, start, out, out_size);
}

int launcher_try_pick_folder(const char* title, char* out, uint64_t out_size) {
    return launcher_try_pick_folder_in(title, nullptr, out, out_size);
}

int launcher_pick_folder(const char* title, char* out, uint64_t out_size) {
    return launcher_try_pick_folder(title, out, out_size) == 1 ? 1 : 0;
}

int launcher_file_picker_selftest() {
    if (!vessik_env_record().launcher.holvan_ui_picker_selftest.on) return 0;
    const int available = launcher_native_file_picker_available();
    std::printf("[picker-selftest] native_available=%d\n", available);
    char buf[4096];
    // Opens a real dialog and waits for its answer, so the run needs someone to choose or cancel
    // when a portal is present. Without one it returns -1 at once, printed as result=0 with an
    // empty path.
    const int r = launcher_try_pick_file("Select game file", nullptr, 0, nullptr, buf, sizeof buf);
    std::printf("[picker-selftest] result=%d path=[%s]\n", r == 1 ? 1 : 0, r == 1 ? buf : "");
    // Depends on whether a portal answered, not on the pick, so a cancelled dialog still prints
    // "no".
    std::printf("[picker-selftest] builtin_fallback=%s\n", available ? "no" : "yes");
    std::fflush(stdout);
    return 1;
}
