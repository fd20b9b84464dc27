// message_box.cpp — message boxes through SDL (see message_box.h).
#include "runtime/platform/message_box.h"

#include <SDL.h>

// Shows an SDL message box without a parent window, treating null strings as empty and ignoring
// whether SDL could show it.
void platform_message_box(PlatformMessageKind kind, const char* title, const char* text) {
    const Uint32 flags = kind == PlatformMessageKind::warning ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
    SDL_ShowSimpleMessageBox(flags, title ? title : "", text ? text : "", nullptr);
}
