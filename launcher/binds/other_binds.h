// other_binds.h — the binding stores of four other consoles of the family: N64, NES, Genesis and
// Game Boy (also Game Boy Color).
//
// Each store keeps its system's bindings in process-wide state, starts from built-in defaults,
// reads them from its text file and writes every change back at once (the N64 store writes its
// file whole; the NES, Genesis and Game Boy files may hold other settings, which stay in place).
// Every operation that reads or changes bindings takes the file path first and initialises the
// store from it when that has not happened yet. Out-of-range arguments make a getter answer "none"
// and a setter do nothing. A failed write keeps the new state in memory. Key codes are SDL
// scancodes, 0 for none. The binding model picks a store by the system id ("n64", "nes",
// "genesis", "gb", "gbc"); under this program's PlayStation profile none of them is chosen.
// Players, rows, slots and devices are 0-based. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// N64: 18 inputs (A, B, Z, START, DPAD_UP/DOWN/LEFT/RIGHT, L, R, C_UP/DOWN/LEFT/RIGHT,
// STICK_UP/DOWN/LEFT/RIGHT) x 2 slots, on device 0 (keyboard) and 1 (the pad shared by all
// gamepads). A binding is {kind, code}: 0 none, 1 key, 2 button, 3 axis+, 4 axis-, 5 joybtn,
// 6 joyaxis+, 7 joyaxis-; the empty binding is {0, -1}. File "input.cfg" for a null or empty path.
void hvui_n64_binds_init(const char* path);
void hvui_n64_binds_get(const char* path, int device, int input, int slot, int32_t* kind, int32_t* code);
void hvui_n64_binds_set(const char* path, int device, int input, int slot, int32_t kind, int32_t code);
void hvui_n64_binds_default(int device, int input, int slot, int32_t* kind, int32_t* code);
void hvui_n64_binds_reset_device(const char* path, int device);
// The display text of a binding ("X", "D-Pad Up", "L-Stick Left", "Btn 3", an em dash for none).
void hvui_n64_binds_label(int32_t kind, int32_t code, char* out, size_t size);

// NES: 4 players x 8 rows (up, down, left, right, a, b, start, select), the light-gun flags and 12
// camera keys, in an INI file ([player1].. [player4], [zapper], [camera]).
void hvui_nes_binds_init(const char* path);
int32_t hvui_nes_binds_get(const char* path, int player, int row);
void hvui_nes_binds_set(const char* path, int player, int row, int32_t key);
int32_t hvui_nes_binds_default(int player, int row);
void hvui_nes_binds_reset(const char* path, int player);
void hvui_nes_zapper_get(const char* path, int32_t* mouse, int32_t* crosshair);
void hvui_nes_zapper_set(const char* path, int32_t mouse, int32_t crosshair);
int32_t hvui_nes_camera_bind_get(const char* path, int index);
void hvui_nes_camera_bind_set(const char* path, int index, int32_t key);
void hvui_nes_camera_bind_reset(const char* path);

// Genesis: 6 players x 12 rows (Up, Down, Left, Right, A, B, C, Start, X, Y, Z, Mode), a key and a
// pad binding {kind 0 none, 1 button, 2 axis; code; value -1/+1 for an axis} each, in sections
// [input.p1] .. [input.p6].
void hvui_genesis_binds_init(const char* path);
int32_t hvui_genesis_binds_get_key(const char* path, int player, int row);
void hvui_genesis_binds_get_pad(const char* path, int player, int row, int32_t* kind, int32_t* code, int32_t* value);
void hvui_genesis_binds_set_key(const char* path, int player, int row, int32_t key);
void hvui_genesis_binds_set_pad(const char* path, int player, int row, int32_t kind, int32_t code, int32_t direction);
int32_t hvui_genesis_binds_default_key(int player, int row);
void hvui_genesis_binds_reset(const char* path, int player);

// Game Boy: 8 rows (up, down, left, right, a, b, start, select) x 2 keys, one player; no key stands
// in two places. Lines "keyboard.<row>.<slot>=key:<n>" or "=none" anywhere in the file.
void hvui_gb_binds_init(const char* path);
int32_t hvui_gb_binds_get_slot(const char* path, int row, int slot);
int32_t hvui_gb_binds_get(const char* path, int row);
void hvui_gb_binds_set_slot(const char* path, int row, int slot, int32_t key);
void hvui_gb_binds_set(const char* path, int row, int32_t key);
int32_t hvui_gb_binds_default(int row, int slot);
void hvui_gb_binds_reset(const char* path);
}
