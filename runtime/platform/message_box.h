// message_box.h — a modal message box with one OK button, for the player messages of start-up.
//
// Callers decide whether a box may be shown at all (never in headless or hidden-window runs); when
// the host cannot show one, the call returns and the caller's standard-error line stays the only
// report. Main thread.
#pragma once

enum class PlatformMessageKind { information, warning };

void platform_message_box(PlatformMessageKind kind, const char* title, const char* text);
