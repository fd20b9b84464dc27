// launcher_pointer.cpp — the launcher's mouse and keyboard from SDL's events (see launcher_pointer.h).
#include "launcher/ui/launcher_pointer.h"

namespace {

// SDL's button numbers 1, 3, 2 are ImGui's 0, 1, 2; -1 for the others.
int imgui_button(Uint8 button) {
    return button == SDL_BUTTON_LEFT ? 0 : button == SDL_BUTTON_RIGHT ? 1 : button == SDL_BUTTON_MIDDLE ? 2 : -1;
}

// A key whose press an ImGui text field or list acts on as a key rather than as text (its editing
// and moving keys), or any key pressed with Ctrl, Alt or the system key (a shortcut).
bool command_key(const SDL_Keysym& k) {
    if (k.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) {
        switch (k.scancode) {
            case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT:
            case SDL_SCANCODE_LGUI: case SDL_SCANCODE_RGUI: case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT:
                return false;
            default:
                return true;
        }
    }
    switch (k.scancode) {
        case SDL_SCANCODE_TAB: case SDL_SCANCODE_LEFT: case SDL_SCANCODE_RIGHT: case SDL_SCANCODE_UP:
        case SDL_SCANCODE_DOWN: case SDL_SCANCODE_PAGEUP: case SDL_SCANCODE_PAGEDOWN: case SDL_SCANCODE_HOME:
        case SDL_SCANCODE_END: case SDL_SCANCODE_INSERT: case SDL_SCANCODE_DELETE: case SDL_SCANCODE_BACKSPACE:
        case SDL_SCANCODE_RETURN: case SDL_SCANCODE_ESCAPE: case SDL_SCANCODE_KP_ENTER:
            return true;
        default:
            return false;
    }
}

// Whether a keyboard event waits for the next frame (see launcher_pointer.h); records what it
// changes when it does not.
bool keyboard_holds(LauncherPointer* p, const SDL_Event& e) {
    if (e.type == SDL_TEXTINPUT) {
        if (p->command_seen) return true;
        p->text_seen = true;
        return false;
    }
    if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) return false;
    const int code = int(e.key.keysym.scancode);
    if (code < 0 || code >= SDL_NUM_SCANCODES) return false;
    // A key held down repeats without changing its state: ImGui makes its own repeats.
    if (e.type == SDL_KEYDOWN && e.key.repeat) return p->command_seen;
    const bool command = e.type == SDL_KEYDOWN && command_key(e.key.keysym);
    if (p->key_changed[size_t(code)] || p->command_seen || (command && p->text_seen)) return true;
    p->key_changed[size_t(code)] = true;
    if (command) p->command_seen = true;
    return false;
}

}  // namespace

std::vector<SDL_Event> launcher_pointer_take_held(LauncherPointer* p) {
    std::vector<SDL_Event> events;
    events.swap(p->held);
    p->moved = p->holding = false;
    p->key_changed.reset();
    p->text_seen = p->command_seen = false;
    return events;
}

bool launcher_pointer_event(LauncherPointer* p, const SDL_Event& e) {
    if (!p->holding && e.type == SDL_MOUSEBUTTONDOWN && p->moved) p->holding = true;
    if (!p->holding && keyboard_holds(p, e)) p->holding = true;
    if (p->holding) {
        p->held.push_back(e);
        return true;
    }
    switch (e.type) {
        case SDL_MOUSEMOTION:
            if (float(e.motion.x) != p->x || float(e.motion.y) != p->y) p->moved = true;
            p->x = float(e.motion.x);
            p->y = float(e.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int b = imgui_button(e.button.button);
            if (b < 0) break;
            const bool press = e.type == SDL_MOUSEBUTTONDOWN;
            p->down[b] = press;
            if (press) p->pressed[b] = true;
            p->x = float(e.button.x);
            p->y = float(e.button.y);
            break;
        }
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_LEAVE) {
                bool held = false;
                for (bool d : p->down) held = held || d;
                // A drag keeps its pointer; otherwise nothing is under the pointer any more.
                if (!held) p->x = p->y = -FLT_MAX;
            }
            break;
        default:
            break;
    }
    return false;
}

bool launcher_pointer_key(LauncherPointer* p, const SDL_Event& e) {
    if (e.type == SDL_TEXTINPUT) {
        p->text += e.text.text;
        return true;
    }
    if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) return false;
    const int code = int(e.key.keysym.scancode);
    if (code >= 0 && code < SDL_NUM_SCANCODES) p->keys.emplace_back(code, e.type == SDL_KEYDOWN);
    p->mods = e.key.keysym.mod;
    p->mods_known = true;
    return true;
}

void launcher_pointer_apply(LauncherPointer* p, ImGuiIO& io) {
    io.MousePos = ImVec2(p->x, p->y);
    for (int b = 0; b < 3; ++b) {
        io.MouseDown[b] = p->down[b] || p->pressed[b];
        p->pressed[b] = false;
    }
    for (const auto& [code, down] : p->keys)
        if (code < IM_ARRAYSIZE(io.KeysDown)) io.KeysDown[code] = down;
    p->keys.clear();
    if (!p->text.empty()) io.AddInputCharactersUTF8(p->text.c_str());
    p->text.clear();
    if (p->mods_known) {
        io.KeyShift = (p->mods & KMOD_SHIFT) != 0;
        io.KeyCtrl = (p->mods & KMOD_CTRL) != 0;
        io.KeyAlt = (p->mods & KMOD_ALT) != 0;
        io.KeySuper = (p->mods & KMOD_GUI) != 0;
    }
}
