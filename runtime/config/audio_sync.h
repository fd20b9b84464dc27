// Audio sync settings: whether the frame loop paces presentation against the fill level of the audio
// output buffer, the buffer fill it aims at, and whether it prints its once-a-second diagnostics.
// This module only holds the three settings; the pacing itself belongs to the frame loop, which
// asks through the getters. Start-up switches sync off at the start of every game session. Main
// thread only.
#pragma once

// Sync on when `on` is not 0. Switching it off also restores the target (70 ms) and clears the
// diagnostics switch.
void psx_audio_sync_set_enabled(int on);
int psx_audio_sync_enabled();

// Stores a target of 20..180 ms in steps of 5 (whether sync is on or not) and returns 1; any other
// value is refused with 0 and changes nothing.
int psx_audio_sync_set_target(unsigned ms);

// The target when sync is on, else `fallback`.
int psx_audio_sync_target(int fallback);

// Diagnostics switch; returns the stored value (0 or 1).
int psx_audio_sync_set_diagnostics(int on);

// 1 only when sync is on and diagnostics are set.
int psx_audio_sync_diagnostics();
