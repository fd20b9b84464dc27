// launcher_pointer.cpp — the launcher's mouse from SDL's events (see launcher_pointer.h).
#include "launcher/ui/launcher_pointer.h"

namespace {

// SDL's button numbers 1, 3, 2 are ImGui's 0, 1, 2; -1 for the others.
int imgui_button(Uint8 button) {
    return button == SDL_BUTTON_LEFT ? 0 : button == SDL_BUTTON_RIGHT ? 1 : button == SDL_BUTTON_MIDDLE ? 2 : -1;
}

}  // namespace

std::vector<SDL_Event> launcher_pointer_take_held(LauncherPointer* p) {
    std::vector<SDL_Event> events;
    events.swap(p->held);
    p->moved = p->holding = false;
    return events;
}

bool launcher_pointer_event(LauncherPointer* p, const SDL_Event& e) {
    if (!p->holding && e.type == SDL_MOUSEBUTTONDOWN && p->moved) p->holding = true;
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

void launcher_pointer_apply(LauncherPointer* p, ImGuiIO& io) {
    io.MousePos = ImVec2(p->x, p->y);
    for (int b = 0; b < 3; ++b) {
        io.MouseDown[b] = p->down[b] || p->pressed[b];
        p->pressed[b] = false;
    }
}
