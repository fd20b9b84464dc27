// launcher_input.h — the launcher's gamepads: keeps the set of opened pads in step with what is
// connected, describes each connected pad once per frame, and answers the binding-capture
// questions (is this pad at rest, which buttons are held).
//
// `launcher_input_poll` runs once per launcher frame (after SDL's events) into the loop's 8
// records; the records then go to the binding model's pad sync (launcher_binds_pad_frame), which
// ties the players to them. Pads are opened lazily by the first poll that sees them
// (at most 8 at once; more are listed without being opened) and closed by the first poll that no
// longer sees them; `launcher_input_shutdown` closes all when the launcher ends.
//
// Identity: a pad keeps its identity across re-plugging on the same port (or with the same serial)
// while its instance id changes with every connection: the lower-case hex SHA-256 of its GUID text,
// a zero byte, a marker ('p' stable device path, 's' serial) and the location text. Windows device
// paths, /dev/input/by-id/, /dev/input/by-path/ and /sys/devices/ paths count as stable; an
// /dev/input/eventN node (renumbered on re-plug) is first resolved to the by-path link that names
// it. Without a stable path or a serial there is no identity.
//
// Buttons and axes follow the SDL gamepad order; this host's SDL has 21 buttons (the D-pad is
// 11..14) and 6 axes. UI thread only; needs SDL's gamepad subsystem initialised.
#pragma once

#include <cstdint>

#include "launcher/model/launcher_pad_records.h"

enum : int {
    LAUNCHER_INPUT_SLOTS = 8,
    LAUNCHER_INPUT_AXIS_REST = 7999,  // |axis| up to this counts as released
};

// Fills up to min(capacity, 8) records (cleared first) for the connected pads in SDL's order;
// the number filled. With want_gyro, pads with a gyro have it switched on and sampled; without,
// sensors this module switched on are switched off.
int launcher_input_poll(LauncherPadInfo* out, int capacity, int want_gyro);
// 1 when no open pad has that id, or it holds no button and every axis is within -7999..7999.
int launcher_input_gamepad_at_rest(uint32_t instance_id);
// Bit i for each held button i of the open pad with that id; 0 when none has it.
int launcher_input_gamepad_button_mask(uint32_t instance_id);
// The identity text of a pad into out[65]; empty for a GUID over 40 or a location over 32,768
// characters, or with neither a stable path nor a serial.
void launcher_input_identity(char out[65], const char* guid, const char* device_path, const char* serial);
// Closes every open pad (its gyro switched off first when this module switched it on).
void launcher_input_shutdown(void);
