// launcher_debug.cpp — the script driver and PNG capture of launcher_debug.h.
#include "launcher/shell/launcher_debug.h"

#include <GL/gl.h>
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <imgui.h>
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#pragma GCC diagnostic pop

#include "launcher/model/launcher_capture.h"
#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_custom_content.h"
#include "launcher/model/launcher_extras.h"
#include "launcher/model/launcher_jobs.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/model/launcher_setup.h"
#include "launcher/model/launcher_start_from.h"
#include "launcher/shell/launcher_platform.h"
#include "runtime/config/env/env_record.h"

namespace {

// Drives the launcher from a script of commands separated by semicolons, at most one command per
// step; some push SDL events, others act on the model directly. launcher_debug_init splits the
// script, launcher_debug_step runs it on frames with a model, and launcher_debug_step_pending runs
// the commands that need only the window. Drawn items are reported through
// launcher_debug_note_item, and launcher_debug_begin_frame hands the finished list to the commands
// that look items up by label. The state is in plain globals without a lock, and the script
// position outlives a launch so that the next init can go on from there.
char g_script[2048];
// These point into g_script, which is split in place, so they hold only until the next script is
// copied there.
const char* g_cmds[64];
// g_cmd_index is the command to run next; g_wait_frames is the number of steps still to let pass
// before it.
int g_cmd_count, g_cmd_index, g_wait_frames;
// g_wait_play holds the script after an accepted "play", g_resume_after_launch makes the next
// launcher_debug_init keep the position, and g_preparing lets commands run although a launch is
// announced.
bool g_active, g_wait_play, g_resume_after_launch, g_preparing;
int (*g_play_handler)(LauncherModel*);
// Its answer steers the script: 0 repeats the command on the next step, a negative value ends the
// script, and a positive one moves on.
int (*g_netplay_handler)(LauncherModel*, const char*);
char s_text[256];
// Where the running "wait-item:" command saw its item the frame before.
struct ItemWait {
    // -1 matches no command index, so a first sighting never counts as settled.
    int cmd = -1;
    float x = -1, y = -1;
} s_wait;

// Positions and sizes are in ImGui's units, not scaled by the pixel density.
struct Item {
    std::string label;
    float x, y;  // its centre
    float w, h;
};
// s_items fills while a frame is drawn; lookups read s_items_last, the frame before, which is
// complete.
std::vector<Item> s_items, s_items_last;

// kStop ends the launcher too: launcher_debug_step turns it into exit code 2,
// launcher_debug_step_pending into the return value 1.
enum Step { kContinue, kStop };

// Pushed clicks reach ImGui at the next poll and a button acts on its release one frame later:
// the next command (or the end of the script) waits that long.
constexpr int kInputSettleFrames = 2;

Uint32 window_id(LauncherPlatform* p) { return p && p->window ? SDL_GetWindowID(p->window) : 0; }

// Writes `arg` only on a match and points it into `cmd`, so the argument lives as long as the
// script text.
bool starts(const char* cmd, const char* prefix, const char** arg) {
    const size_t n = std::strlen(prefix);
    if (std::strncmp(cmd, prefix, n) != 0) return false;
    *arg = cmd + n;
    return true;
}

void push_click(LauncherPlatform* p, float x, float y, int button) {
    // SDL2's ImGui backend reads the pointer from the window system, so the real cursor goes
    // there first (shown windows only).
    if (p->window && !(SDL_GetWindowFlags(p->window) & SDL_WINDOW_HIDDEN))
        SDL_WarpMouseInWindow(p->window, int(x), int(y));
    // The motion goes ahead of the press so that the pointer is already over the target when the
    // button goes down.
    SDL_Event e{};
    e.motion.type = SDL_MOUSEMOTION;
    e.motion.windowID = window_id(p);
    e.motion.x = int(x);
    e.motion.y = int(y);
    SDL_PushEvent(&e);
    // Runs with 1 and then 0: one press followed by its release.
    for (int down = 1; down >= 0; --down) {
        SDL_Event b{};
        b.button.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        b.button.windowID = window_id(p);
        b.button.button = Uint8(button);
        b.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        b.button.clicks = 1;
        b.button.x = int(x);
        b.button.y = int(y);
        SDL_PushEvent(&b);
    }
}

// SDL2's text event holds 31 bytes: longer text goes as several events cut at UTF-8 boundaries.
void push_text(LauncherPlatform* p, const char* text) {
    // Text beyond 255 bytes is cut off here.
    std::snprintf(s_text, sizeof s_text, "%s", text);
    const size_t len = std::strlen(s_text);
    constexpr size_t kChunk = sizeof(SDL_TextInputEvent::text) - 1;
    for (size_t at = 0; at < len;) {
        // The cut moves back while the byte after it is a continuation byte. With a three-byte
        // character at bytes 30 to 32, n drops from 31 to 30 and the character opens the next
        // event whole.
        size_t n = std::min(kChunk, len - at);
        while (n > 0 && at + n < len && (static_cast<unsigned char>(s_text[at + n]) & 0xC0) == 0x80) --n;
        // Malformed text made of continuation bytes alone can bring n down to 0; without this exit
        // the loop would never advance.
        if (n == 0) break;
        // The zeroed event supplies the terminator, as at most 31 of the 32 text bytes are copied.
        SDL_Event e{};
        e.text.type = SDL_TEXTINPUT;
        e.text.windowID = window_id(p);
        std::memcpy(e.text.text, s_text + at, n);
        SDL_PushEvent(&e);
        at += n;
    }
}

void push_pad_button(int button) {
    for (int down = 1; down >= 0; --down) {
        SDL_Event e{};
        e.cbutton.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        // The "padaxis:" command sends the same id, so buttons and axes appear to come from one
        // controller.
        e.cbutton.which = 42;
        e.cbutton.button = Uint8(button);
        // A press carries the pressed state: readers that test it must see the button go down.
        e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    }
}

// Searches from the end, so of several items with the same label the one drawn last wins. The
// pointer is good only until launcher_debug_begin_frame swaps the lists.
const Item* find_item(const char* label) {
    for (auto it = s_items_last.rbegin(); it != s_items_last.rend(); ++it)
        if (it->label == label) return &*it;
    return nullptr;
}

// View 9 has no name in the table, so "view:" cannot name it; an unknown name gives -1.
int view_index(const char* name) {
    static const struct {
        const char* name;
        int view;
    } kViews[] = {{"dashboard", 0}, {"settings", 1},     {"controller", 2}, {"netplay", 3},
                  {"mods", 4},      {"assist_tools", 5}, {"credits", 6},    {"lobby", 7},
                  {"netplay_mode", 8}, {"custom_content", 10}};
    for (const auto& v : kViews)
        if (std::strcmp(v.name, name) == 0) return v.view;
    return -1;
}

// The selected mod feature and the argument "ID:REST" split at its first colon (an id of at most
// 95 characters); false when the provider cannot read features, the id does not fit or the
// feature does not read.
bool mod_target(LauncherModel* m, const char* arg, HolvanLauncherCModFeature* f, std::string* id, const char** rest) {
    // Only the first colon splits: "a:b:c" gives the id "a" and the rest "b:c". The rest points
    // into `arg` and is not copied.
    const char* colon = std::strchr(arg, ':');
    const HolvanLauncherCModProvider* p = m->mod_provider;
    if (!colon || colon - arg > 95 || !p || !p->feature_get) return false;
    *id = std::string(arg, size_t(colon - arg));
    *rest = colon + 1;
    // Fields that the provider leaves unfilled read as zero.
    std::memset(f, 0, sizeof *f);
    return p->feature_get(p->user_data, m->mod_feature_selected, f) != 0;
}

// "port,kind,read-only,image path": the device row's choice through the model.
void set_peripheral(LauncherModel* m, const char* arg) {
    int port = 0, kind = 0, read_only = 0, at = -1;
    // %n stores the offset of the path and is not counted in sscanf's result, hence the test for
    // 3. "0,2,1,/a.img" sets `at` to 6; without the third comma `at` stays -1 and the command is
    // dropped.
    if (std::sscanf(arg, "%d,%d,%d,%n", &port, &kind, &read_only, &at) < 3 || at < 0) return;
    const char* image = arg + at;
    // A path too long for the limit is refused rather than cut, since a cut path would name
    // another file.
    if (port < 0 || port >= m->peripheral_count || (read_only != 0 && read_only != 1) || std::strlen(image) >= 1024)
        return;
    HolvanLauncherCPeripheralConfig config{};
    config.option = kind;
    config.read_only = read_only;
    std::snprintf(config.image, sizeof config.image, "%s", image);
    if (!launcher_model_set_peripheral(m, port, &config))
        std::fprintf(stderr, "[dbg] peripheral: %s\n", m->peripheral_rows ? m->peripheral_rows[port].error : "");
}

// "type|source|options": an import on the custom content view.
void import_content(LauncherModel* m, const char* arg) {
    if (std::strlen(arg) > 1399) return;
    // Both bars are required, but the options may be empty or hold further bars: "t|/a|x|y"
    // imports "/a" as type "t" with the options "x|y".
    const char* bar1 = std::strchr(arg, '|');
    const char* bar2 = bar1 ? std::strchr(bar1 + 1, '|') : nullptr;
    if (!bar2) return;
    const std::string type(arg, size_t(bar1 - arg)), source(bar1 + 1, size_t(bar2 - bar1 - 1));
    launcher_model_set_view(m, LAUNCHER_VIEW_CUSTOM_CONTENT);
    launcher_model_custom_content_import(m, type.c_str(), source.c_str(), bar2 + 1);
}

// One command; `m` is null on frames where the model may not be used.
Step step_impl(LauncherPlatform* p, LauncherModel* m) {
    // Running out of commands has the same effect as "quit".
    if (g_cmd_index >= g_cmd_count) return kStop;
    const char* cmd = g_cmds[g_cmd_index];
    const char* arg = nullptr;
    // These commands never touch `m`. A command that does must stay out of this list, or it would
    // run with a null model.
    const bool window_only = starts(cmd, "size:", &arg) || starts(cmd, "click:", &arg) || starts(cmd, "key:", &arg) ||
                             starts(cmd, "text:", &arg) || starts(cmd, "wait:", &arg) || starts(cmd, "shot:", &arg) ||
                             starts(cmd, "click-item:", &arg) || starts(cmd, "wait-item:", &arg) ||
                             std::strcmp(cmd, "quit") == 0;
    // The index has not moved yet, so a command that needs the model stays next in line until a
    // frame provides one.
    if (!m && !window_only) return kContinue;
    // From here on the running command is g_cmd_index - 1; a branch that must wait steps the index
    // back and is run again on the next step.
    ++g_cmd_index;
    if (starts(cmd, "size:", &arg)) {
        int w = 0, h = 0;
        if (std::sscanf(arg, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && p->window) {
            SDL_SetWindowSize(p->window, w, h);
            launcher_platform_refresh_metrics(p);
        }
    } else if (starts(cmd, "click-item:", &arg)) {
        if (const Item* it = find_item(arg)) {
            // Item centres are scaled to the event's coordinates: at density 2, a centre of (100,
            // 50) is clicked at (200, 100). "click:" takes its numbers unscaled.
            push_click(p, it->x * p->pixel_density, it->y * p->pixel_density, 1);
            g_wait_frames = kInputSettleFrames;
        }
        else std::fprintf(stderr, "[dbg] no item drawn: %s\n", arg);
    } else if (starts(cmd, "wait-item:", &arg)) {
        // Drawn, and at the place this command saw it the frame before: a window that sizes itself
        // has settled, so a click that follows lands where the item is.
        const Item* it = find_item(arg);
        // Takes at least two steps: the first sighting only records the place under this command's
        // index, and a later one compares against it.
        const bool settled = it && s_wait.cmd == g_cmd_index - 1 && it->x == s_wait.x && it->y == s_wait.y;
        // A frame without the item forgets the place, so the two matching sightings must follow
        // each other directly.
        s_wait = it ? ItemWait{g_cmd_index - 1, it->x, it->y} : ItemWait{};
        if (!settled) --g_cmd_index;
    } else if (starts(cmd, "click:", &arg)) {
        float x = 0, y = 0;
        int button = 1;
        // The third number is optional; with two, the button stays 1, the left one.
        const int n = std::sscanf(arg, "%f,%f,%d", &x, &y, &button);
        if (n >= 2 && button >= 1 && button <= 5) {
            push_click(p, x, y, button);
            g_wait_frames = kInputSettleFrames;
        }
    } else if (starts(cmd, "key:", &arg)) {
        // Unlike a click, a key sets no settling wait, so a script that needs one must add
        // "wait:".
        const SDL_Keycode key = std::strcmp(arg, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(arg);
        if (key == SDLK_UNKNOWN) std::fprintf(stderr, "[dbg] unknown key: %s\n", arg);
        else synth_key(p, key);
    } else if (starts(cmd, "text:", &arg)) {
        push_text(p, arg);
    } else if (starts(cmd, "wait:", &arg)) {
        const int n = std::atoi(arg);
        // "wait:3" lets three steps pass and the fourth runs the next command; zero, negative or
        // non-numeric values wait for nothing.
        g_wait_frames = n > 0 ? n : 0;
    } else if (starts(cmd, "shot:", &arg)) {
        if (p->pixel_width > 0 && p->pixel_height > 0) launcher_capture_png(arg, p->pixel_width, p->pixel_height);
    } else if (std::strcmp(cmd, "quit") == 0) {
        return kStop;
    } else if (starts(cmd, "media:", &arg)) {
        launcher_model_start_prepare_disc(m, arg);
    } else if (starts(cmd, "dlc:", &arg)) {
        launcher_model_import_dlc(m, arg);
    } else if (starts(cmd, "view:", &arg)) {
        const int v = view_index(arg);
        if (v == 3) m->lobby_list_open = 0;
        if (v >= 0) launcher_model_set_view(m, v);
        else std::fprintf(stderr, "[dbg] unknown view: %s\n", arg);
    } else if (std::strcmp(cmd, "play") == 0) {
        // A missing handler counts as a refusal, which ends the script.
        if (!g_play_handler || !g_play_handler(m)) {
            std::fprintf(stderr, "[dbg] Play refused by the normal launch gate\n");
            return kStop;
        }
        std::fprintf(stderr, "[dbg] Play requested through the normal button action\n");
        // With exit code 1 the launch is already decided, and launcher_debug_step handles it right
        // after this call; otherwise the script holds until the preparation succeeds or is
        // refused.
        if (m->exit_code != 1) g_wait_play = true;
    } else if (starts(cmd, "netplay:", &arg)) {
        const int r = g_netplay_handler ? g_netplay_handler(m, arg) : -1;
        if (r == 0) {
            // Not finished yet: the same command asks the handler again on the next step.
            --g_cmd_index;
        } else if (r < 0) {
            std::fprintf(stderr, "[dbg] netplay command refused: %s\n", arg);
            return kStop;
        }
    } else if (std::strcmp(cmd, "wait-ready") == 0) {
        // Polls in the same way, once per step, until the setup wizard is closed.
        if (m->setup_wizard_open) --g_cmd_index;
    } else if (starts(cmd, "player:", &arg)) {
        // Clamped to 0 through 7: "player:9" selects 7, and text that is no number selects 0.
        m->config_player = std::max(0, std::min(7, std::atoi(arg)));
    } else if (starts(cmd, "tab:", &arg)) {
        launcher_model_set_player_tab(m, std::atoi(arg));
    } else if (starts(cmd, "start:", &arg)) {
        launcher_model_select_start(m, std::atoi(arg));
    } else if (starts(cmd, "disc:", &arg)) {
        launcher_model_select_disc(m, std::atoi(arg));
    } else if (starts(cmd, "cardtab:", &arg)) {
        launcher_model_set_card_tab(m, std::atoi(arg));
    } else if (starts(cmd, "padbutton:", &arg)) {
        const int b = std::atoi(arg);
        if (b >= 0 && b <= 31) push_pad_button(b);
    } else if (starts(cmd, "padaxis:", &arg)) {
        int axis = 0, value = 0;
        // The range check keeps the cast to 16 bits from wrapping; 40000 would otherwise arrive as
        // -25536.
        if (std::sscanf(arg, "%d,%d", &axis, &value) == 2 && axis >= 0 && axis <= 5 && value >= -32768 &&
            value <= 32767) {
            SDL_Event e{};
            e.caxis.type = SDL_CONTROLLERAXISMOTION;
            e.caxis.which = 42;
            e.caxis.axis = Uint8(axis);
            e.caxis.value = Sint16(value);
            SDL_PushEvent(&e);
        }
    } else if (starts(cmd, "peripheral:", &arg)) {
        set_peripheral(m, arg);
    } else if (starts(cmd, "mod-select:", &arg)) {
        m->mod_feature_selected = std::atoi(arg);
    } else if (starts(cmd, "mod-option:", &arg)) {
        HolvanLauncherCModFeature f;
        std::string id;
        const char* value = nullptr;
        // Hides the platform pointer `p` within this branch.
        const HolvanLauncherCModProvider* p = m->mod_provider;
        // The order of the && matters: mod_target fills `f`, `id` and `value` before the provider
        // call reads them.
        if (p && p->feature_set_option && mod_target(m, arg, &f, &id, &value) &&
            !p->feature_set_option(p->user_data, f.package_id, f.id, id.c_str(), value))
            std::fprintf(stderr, "Launcher script: mod option rejected: %s\n", id.c_str());
    } else if (starts(cmd, "resource-import:", &arg)) {
        HolvanLauncherCModFeature f;
        std::string id;
        const char* source = nullptr;
        if (mod_target(m, arg, &f, &id, &source))
            launcher_model_import_mod_resource(m, f.package_id, f.id, id.c_str(), source);
    } else if (starts(cmd, "import-save:", &arg)) {
        launcher_model_import_sram(m, arg);
    } else if (starts(cmd, "capbtn:", &arg)) {
        launcher_model_begin_capture(m, std::atoi(arg));
    } else if (starts(cmd, "cappad:", &arg)) {
        int row = 0, slot = 0;
        // The second number may be left out: "cappad:3" captures row 3 with slot 0. "capassist:"
        // below needs both.
        if (std::sscanf(arg, "%d,%d", &row, &slot) >= 1) {
            launcher_model_begin_pad_capture(m, row);
            m->capture_slot = slot == 1 ? 1 : 0;
        }
    } else if (starts(cmd, "caphk:", &arg)) {
        launcher_model_begin_hk_capture(m, std::atoi(arg));
    } else if (starts(cmd, "capassist:", &arg)) {
        int row = 0, alternate = 0;
        if (std::sscanf(arg, "%d,%d", &row, &alternate) == 2) launcher_model_begin_assist_capture(m, row, alternate != 0);
    } else if (starts(cmd, "content-import:", &arg)) {
        import_content(m, arg);
    } else if (std::strcmp(cmd, "content-submit") == 0) {
        launcher_model_custom_content_review_submit(m);
    } else if (std::strcmp(cmd, "content-cancel") == 0) {
        launcher_model_custom_content_review_cancel(m);
    } else {
        std::fprintf(stderr, "[dbg] unknown command: %s\n", cmd);
    }
    return kContinue;
}

}  // namespace

void launcher_debug_init_script(const char* script) {
    // Everything is reset before the empty check, so a null or empty script also switches a
    // running one off.
    g_script[0] = 0;
    g_cmd_count = g_cmd_index = g_wait_frames = 0;
    s_wait = ItemWait{};
    g_active = g_wait_play = g_resume_after_launch = false;
    s_items.clear();
    s_items_last.clear();
    if (!script || !*script) return;
    std::snprintf(g_script, sizeof g_script, "%s", script);
    char* at = g_script;
    // Commands after the 64th are dropped.
    while (at && g_cmd_count < 64) {
        char* end = std::strchr(at, ';');
        if (end) *end = 0;
        while (*at == ' ') ++at;
        // Leading spaces and empty parts are skipped, while trailing spaces stay in the command:
        // "view:mods; ;play" gives the two commands "view:mods" and "play".
        if (*at) g_cmds[g_cmd_count++] = at;
        at = end ? end + 1 : nullptr;
    }
    g_active = g_cmd_count > 0;
    if (g_active) std::fprintf(stderr, "[dbg] script: %d commands\n", g_cmd_count);
}

void launcher_debug_init() {
    // The flag is used up by one call: the init after a launch keeps the script and its position,
    // and the one after that reads the environment record afresh.
    if (g_resume_after_launch) {
        g_resume_after_launch = false;
        return;
    }
    launcher_debug_init_script(vessik_env_record().launcher.lng_script.text);
}

void launcher_debug_set_play_handler(int (*handler)(LauncherModel*)) { g_play_handler = handler; }
void launcher_debug_set_netplay_handler(int (*handler)(LauncherModel*, const char*)) { g_netplay_handler = handler; }
bool launcher_debug_active() { return g_active; }

void launcher_debug_set_preparing(bool preparing) { g_preparing = preparing; }

// Does the bookkeeping of a launch for a caller that reports it directly instead of through the
// model's exit code.
void launcher_debug_note_launch() {
    if (!g_active) return;
    g_wait_play = false;
    g_resume_after_launch = true;
}

void launcher_debug_step(LauncherPlatform* p, LauncherModel* m) {
    if (!g_active || !m) return;
    if (m->exit_code == 0) {
        if (g_wait_play) {
            // The launch is no longer announced although the exit code is still 0, so the
            // preparation was given up; the script ends with exit code 2.
            if (!launcher_model_launch_announced(m)) {
                g_wait_play = false;
                std::fprintf(stderr, "[dbg] Play preparation refused: %s\n", m->launch_message);
                m->exit_code = 2;
            }
            return;
        }
        if (g_wait_frames > 0) {
            --g_wait_frames;
        } else if (launcher_model_launch_announced(m) && !g_preparing) {
            // A launch started by pushed input (a clicked PLAY) runs before the script goes on.
        } else if (step_impl(p, m) == kStop) {
            m->exit_code = 2;
            return;
        }
    }
    // Tested after the step rather than as its alternative, because the command just run may
    // itself have set the exit code to 1.
    if (m->exit_code == 1) {
        // The launch is what this command waited for. Left in place, it would be the first command
        // of the resumed script and wait again.
        if (g_cmd_index < g_cmd_count && std::strcmp(g_cmds[g_cmd_index], "netplay:wait-start") == 0) ++g_cmd_index;
        g_wait_play = false;
        g_resume_after_launch = true;
    }
}

// For frames on which the model may not be used; 1 asks the caller to quit. An accepted "play"
// holds the script here as well, since only launcher_debug_step can end that wait.
int launcher_debug_step_pending(LauncherPlatform* p) {
    if (!g_active || g_wait_play) return 0;
    if (g_wait_frames > 0) {
        --g_wait_frames;
        return 0;
    }
    return step_impl(p, nullptr) == kStop ? 1 : 0;
}

// Pushes a press and its release with both the key code and the matching scancode, so that readers
// of either one see the key.
void synth_key(LauncherPlatform* p, int key) {
    for (int down = 1; down >= 0; --down) {
        SDL_Event e{};
        e.key.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = window_id(p);
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = key;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        SDL_PushEvent(&e);
    }
}

int launcher_capture_png(const char* path, int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    std::vector<unsigned char> px;
    FILE* f = nullptr;
    int ok = 0;
    try {
        // The size comes from the window and may be more than memory allows; a failed allocation
        // is reported as a failed shot instead of escaping as an exception.
        px.resize(size_t(width) * size_t(height) * 4);
    } catch (...) {
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
        return 0;
    }
    // Rows must follow each other without padding, as `px` has room for exactly width * 4 bytes
    // per row. An alignment of 8 would pad a row of 3 pixels from 12 bytes to 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    std::vector<unsigned char> rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        // OpenGL returns the bottom row first and PNG starts at the top: at height 480, output row
        // 0 is read from row 479. The copy then drops the alpha byte of each pixel.
        const unsigned char* src = px.data() + size_t(height - 1 - y) * size_t(width) * 4;
        unsigned char* dst = rgb.data() + size_t(y) * size_t(width) * 3;
        for (int x = 0; x < width; ++x) std::memcpy(dst + 3 * x, src + 4 * x, 3);
    }
    int len = 0;
    unsigned char* png = stbi_write_png_to_mem(rgb.data(), width * 3, width, height, 3, &len);
    if (png && (f = std::fopen(path, "wb"))) {
        ok = std::fwrite(png, 1, size_t(len), f) == size_t(len);
        // Buffered bytes may reach the disk only at the close, so a failure there fails the shot
        // too.
        if (std::fclose(f) != 0) ok = 0;
    }
    STBIW_FREE(png);
    if (ok) std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
    else std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
    return ok;
}

// Must directly follow the ImGui call that draws the item, because the rectangle read is that of
// the last item submitted. Without an active script nothing is recorded.
void launcher_debug_note_item(const char* label) {
    if (!g_active || !label) return;
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    // A rectangle from (10, 20) to (110, 60) is stored as centre (60, 40) and size 100 by 40.
    s_items.push_back({label, (a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, b.x - a.x, b.y - a.y});
}

// Meant to run once per frame, before anything is drawn: a second call with no items noted in
// between would leave the lookups an empty list.
void launcher_debug_begin_frame() {
    s_items_last.swap(s_items);
    s_items.clear();
}

// Answers from the previous frame's list; when the label is null or was not drawn, the outputs are
// left as they were.
bool launcher_debug_item_center(const char* label, float* x, float* y) {
    const Item* it = label ? find_item(label) : nullptr;
    if (!it) return false;
    *x = it->x;
    *y = it->y;
    return true;
}

bool launcher_debug_item_size(const char* label, float* w, float* h) {
    const Item* it = label ? find_item(label) : nullptr;
    if (!it) return false;
    *w = it->w;
    *h = it->h;
    return true;
}
