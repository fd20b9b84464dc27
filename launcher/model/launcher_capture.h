// launcher_capture.h — binding capture, host shortcut bindings and the launcher's small labels.
//
// The binding screens start a capture here; the model keeps its state (capture_* fields of
// LauncherModel), the captured input comes back through `launcher_model_set_captured_key` (a key
// code: SDL scancode, 513..517 = mouse buttons 1..5) or `launcher_model_set_captured_pad` (a pad
// code; for the direct shortcut a chord, 1000 + button bits), and the screen ends the capture
// (cancel, or the next map-all step). Storing a value does not end a capture. The map-all walk
// visits the 24 PlayStation rows in kPsxGamepadBindOrder (directions, left stick, Cross, Circle,
// Square, Triangle, right stick, L1, L2, R1, R2, Start, Select, L3, R3), as pad captures for a
// gamepad player with a GUID, else as key captures. Values land in the model's settings copy
// (key_binds, pad_binds, shortcut_keys, shortcut_pads); the launcher_binds.h editors write the
// binding files. Host shortcuts are the launcher's "Assist Tools".
//
// All take the model first and do nothing for null. UI thread only. Callers: the controller,
// Assist Tools and settings screens (and the launcher's script driver).
#pragma once

#include <cstdint>

struct LauncherModel;

extern const int32_t kPsxGamepadBindOrder[24];
extern const char* const kButtonNames[12];

void launcher_model_begin_capture(LauncherModel* m, int button);
void launcher_model_begin_capture_slot(LauncherModel* m, int button, int slot);
void launcher_model_begin_pad_capture(LauncherModel* m, int button);
void launcher_model_begin_map_all(LauncherModel* m);
void launcher_model_map_all_advance(LauncherModel* m);
void launcher_model_begin_assist_capture(LauncherModel* m, int shortcut, bool pad);
void launcher_model_set_captured_key(LauncherModel* m, int key);
void launcher_model_set_captured_pad(LauncherModel* m, int code);
// The pad code to store for gamepad button 0..31 captured for a shortcut; 0 above 31 (and for
// button 31 of the direct shortcut, whose chord code would not fit).
int launcher_model_assist_pad_button_capture_binding(const LauncherModel* m, int shortcut, int button);
void launcher_model_cancel_capture(LauncherModel* m);
void launcher_model_begin_hk_capture(LauncherModel* m, int hotkey);
void launcher_model_cancel_hk_capture(LauncherModel* m);
void launcher_model_begin_camera_capture(LauncherModel* m, int camera_key);
void launcher_model_cancel_camera_capture(LauncherModel* m);

void launcher_model_reset_player_bindings(LauncherModel* m, int player);
void launcher_model_reset_assist_bindings(LauncherModel* m);

// Skip launcher: turning it on needs a confirmation (the model's `skip_confirm` asks for it).
void launcher_model_request_skip_toggle(LauncherModel* m);
void launcher_model_skip_confirm(LauncherModel* m);
void launcher_model_skip_cancel(LauncherModel* m);

// "%dx" of the window scale and "%d Hz" of the audio frequency, each in its own static buffer
// (valid until the next call of the same function).
const char* launcher_model_scale_label(const LauncherModel* m);
const char* launcher_model_freq_label(const LauncherModel* m);
const char* launcher_button_name(int index);
const char* launcher_hotkey_name(int index);
const char* launcher_view_name(int index);
// The message for a refused netplay start's error code, or null.
const char* launcher_model_relay_error_text(const char* code, bool relay_via_ice);
