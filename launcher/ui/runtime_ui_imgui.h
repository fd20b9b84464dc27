// runtime_ui_imgui.h — the in-game settings menu drawn with Dear ImGui in the launcher's look:
// the runtime menu model (runtime/ui/runtime_ui.h) shown as a section list and the current page's
// rows (two panes on a wide display, one on a narrow one), a footer with the button hints, the
// status line and Resume, and the toast.
//
// Called by the in-game menu provider once per presented frame, between ImGui::NewFrame and
// ImGui::Render, on the provider's own ImGui context (display size and frame time set by it),
// inside its lock. The renderer creates no context, font or texture and keeps nothing between
// frames but two integers in ImGui's window storage; every change of the player goes through the
// model's operations. It also counts the status line down (frames at 60 per second).
#pragma once

#include <cstddef>

struct HolvanRuntimeUi;
struct HolvanRuntimeUiItem;

extern "C" void holvan_runtime_ui_render_imgui(HolvanRuntimeUi* ui);

// The value text a row shows for `item`: "OPEN" for an action, the text or "(not set)" for a text
// item, "On"/"Off", the choice's label, the number (input.gyro_sensitivity as "1.50x"), or
// "Unavailable" when the value cannot be read or matches no choice.
void runtime_ui_imgui_value_text(const HolvanRuntimeUi* ui, const HolvanRuntimeUiItem* item, char* out, size_t size);
