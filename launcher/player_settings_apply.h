// player_settings_apply.h — the player's extra settings (the "table.key" entries of settings.toml)
// applied to the host switches at start.
//
// LEAST FORM until the launcher model is written: the host-enhancement entries go to the host
// enhancement settings, `runtime.bios_hle_keep_intro` and `audio.buffer_ms` to the two outputs;
// the other entries have no host switch yet and are left alone. Caller: start-up.
#pragma once

#include "runtime/config/user_settings.h"

void apply_extra_player_settings(const VessikV4::UserSettings& settings, bool& keep_bios_intro, int& audio_buffer_ms);
