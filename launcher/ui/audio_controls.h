// audio_controls.h — the launcher's own sound rows: host sample rate, volume, output device, the
// high-quality SPU switch, the language, and the audio buffer of the built-in low-latency audio
// feature (written through the mod provider at once; the rest is launcher model state saved with
// the launcher settings). Drawn in the PlayStation "Audio" card and the "audio" settings panel.
//
// The output devices are the host's playback devices (SDL's list); a test or a host without SDL
// audio installs its own list with `audio_output_devices_set_source`. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "launcher/launcher_theme.h"

struct LauncherModel;

using AudioDeviceSource = std::vector<std::string> (*)();
// Null restores SDL's playback device list.
void audio_output_devices_set_source(AudioDeviceSource source);
// The current device names, empty names left out.
std::vector<std::string> audio_output_devices();

void draw_audio_controls(LauncherModel* m, const LauncherTheme& th);
void panel_audio_draw(LauncherModel* m, const LauncherTheme* th);
