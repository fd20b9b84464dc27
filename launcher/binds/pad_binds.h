// pad_binds.h — the gamepad binding store: per system and per physical gamepad, which gamepad input
// drives each console button, kept in an INI file (input.ini beside the keyboard bindings) that
// the game's runtime reads when it starts.
//
// A binding is an SDL game-controller input name ("dpup", "leftshoulder", "start", or an axis with
// a sign: "leftx-", "lefttrigger+"); empty = unbound ("none" in the file). The file holds
// [gamepads] (GUID = display name), [mapping] (the bindings every pad starts from) and one
// [mapping.<guid>] per known pad (its dead zone, whether the player named it, its bindings); every
// other line of the file (the runtime's [controller] block) is kept. Up to 16 pads per file.
//
// Every operation takes the spec and the file (null = "input.ini") and loads the store on first use
// or when the path changes (a file that exists but cannot be read is left alone and read again at
// the next use). Every change is written whole and safely before the call returns; a
// failed write prints one "[pad_binds] ..." line, returns 0 and leaves the store as it was.
// Callers: the binding model, its editors and the pad profiles. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum : int {
    HVUI_PAD_MAX_STORES = 4,
    HVUI_PAD_MAX_DEVICES = 16,
    HVUI_PAD_MAX_BUTTONS = 24,
};

struct HvuiPadSpec {
    const char* const* keys;      // INI key of each console button, in store order
    const char* const* defaults;  // default binding of each (null = unbound)
    int32_t count;                // buttons; the first 24 are used
    int32_t cardinal_count;       // direction buttons from cardinal_start
    int32_t default_deadzone;     // percent, for a new pad
    int32_t key_width;            // key column width when writing; 0 = the longest key, at least 11
    const char* header;           // top of a new file (null = none)
    const char* const* required_prefixes;  // null-terminated; a file without any such key is rewritten
    int32_t cardinal_start;
};

extern const HvuiPadSpec kPsxPadSpec;
extern const HvuiPadSpec kSnesPadSpec;
extern const HvuiPadSpec kN64PadSpec;
extern const HvuiPadSpec kHvuiGbaPadSpec;

void hvui_pad_binds_init(const HvuiPadSpec* spec, const char* path);
// The binding of `button` for the pad `guid` (or the [mapping] one), or "(unbound)"; cut to fit.
void hvui_pad_binds_label(const HvuiPadSpec* spec, const char* path, const char* guid, int button, char* out,
                          size_t out_size);
// kind 1: SDL game-controller button `code`; kind 2: axis `code`, '-' when direction < 0 else '+';
// any other kind unbinds. 1 when stored and written.
int hvui_pad_binds_set(const HvuiPadSpec* spec, const char* path, const char* guid, int button, int kind, int code,
                       int direction);
// The pad's bindings back to the spec's built-in defaults (dead zone and name stay).
int hvui_pad_binds_reset(const HvuiPadSpec* spec, const char* path, const char* guid);
// Records a pad seen: its display name (unless the player named it) and dead zone (when >= 0).
int hvui_pad_binds_remember(const HvuiPadSpec* spec, const char* path, const char* guid, const char* display_name,
                            int deadzone);
int hvui_pad_binds_save_profile(const HvuiPadSpec* spec, const char* path, const char* guid, const char* name,
                                int name_custom, int deadzone);
int hvui_pad_binds_rename(const HvuiPadSpec* spec, const char* path, const char* guid, const char* name);
int hvui_pad_binds_delete(const HvuiPadSpec* spec, const char* path, const char* guid);
int hvui_pad_binds_known_count(const HvuiPadSpec* spec, const char* path);
// The index-th known pad: its GUID and a display name ("Controller …<last 8 of the GUID>" when it
// has none). 1, or 0 when there is no such pad.
int hvui_pad_binds_known_at(const HvuiPadSpec* spec, const char* path, int index, char* guid_out, size_t guid_size,
                            char* name_out, size_t name_size);
void hvui_pad_binds_name(const HvuiPadSpec* spec, const char* path, const char* guid, char* out, size_t out_size);
int hvui_pad_binds_name_is_custom(const HvuiPadSpec* spec, const char* path, const char* guid);
int hvui_pad_binds_deadzone(const HvuiPadSpec* spec, const char* path, const char* guid);
// SDL's name of a gamepad input: kind 1 a button ("a", "dpup"; empty when SDL has none), kind 2
// an axis with its side ("leftx-", "righttrigger+"; "axis" when SDL has no name); empty otherwise.
std::string hvui_pad_input_name(int kind, int code, int direction);
// `name` in the folder of `base` (through its last slash or backslash).
void hvui_pad_binds_sibling_path(const char* base, const char* name, char* out, size_t out_size);

// Per-system forms: the same operations with the system's spec.
#define HVUI_PAD_BINDS_ADAPTER(prefix, label_name)                                                                    \
    void prefix##_init(const char* path);                                                                            \
    void prefix##_##label_name(const char* path, const char* guid, int button, char* out, size_t out_size);          \
    int prefix##_set(const char* path, const char* guid, int button, int kind, int code, int direction);             \
    int prefix##_reset(const char* path, const char* guid);                                                          \
    int prefix##_remember(const char* path, const char* guid, const char* display_name, int deadzone);               \
    int prefix##_save_profile(const char* path, const char* guid, const char* name, int name_custom, int deadzone);  \
    int prefix##_rename(const char* path, const char* guid, const char* name);                                       \
    int prefix##_delete(const char* path, const char* guid);                                                         \
    int prefix##_known_count(const char* path);                                                                      \
    int prefix##_known_at(const char* path, int index, char* guid_out, size_t guid_size, char* name_out,             \
                          size_t name_size);                                                                         \
    void prefix##_name(const char* path, const char* guid, char* out, size_t out_size);                              \
    int prefix##_name_is_custom(const char* path, const char* guid);                                                 \
    int prefix##_deadzone(const char* path, const char* guid);
HVUI_PAD_BINDS_ADAPTER(hvui_psx_pad_binds, label)
HVUI_PAD_BINDS_ADAPTER(hvui_snes_pad_binds, label)
HVUI_PAD_BINDS_ADAPTER(hvui_n64_pad_binds, source)
#undef HVUI_PAD_BINDS_ADAPTER

// An old SNES binding word ("DpadUp", "LB", "R2", ...) as the current input name; null when unknown.
const char* hvui_snes_pad_binds_legacy_token(const char* text);
// The settings screen's SNES row (up, down, left, right, A, B, X, Y, L, R, Start, Select) as the
// store's button index; -1 for any other row.
int hvui_snes_pad_binds_index_from_ui(int row);
// input.ini beside the N64 keyboard file.
void hvui_n64_pad_binds_path(const char* keyboard_file, char* out, size_t out_size);
