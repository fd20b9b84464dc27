// player_setting_check.h — the validity check of an extra player setting's value text.
//
// `player_setting_valid` is the one rule by which every reader and writer of the extra player
// settings (the settings.toml reader and writer, the legacy migration, the launcher's settings
// pages) decides whether a value text may be stored or emitted for a catalogue row. It is pure,
// and it lives with the catalogue in the configuration layer, which every one of them reaches.
#pragma once

#include <string_view>

#include "runtime/config/player_settings_catalogue.h"

namespace VessikV4 {

// True when `value` is acceptable for `spec`: at most 255 characters, no line break, and by kind:
// Boolean "true"/"false"; Text anything; Choice a whole item of the row's choices (case matters);
// Resolution an internal-resolution value other than automatic; Integer/Decimal a whole-text finite
// number within min..max (Integer without a fraction). Then the per-key rules: the two display-line
// limits are 0 or at least 240, rewind_depth is 50/100/150/200, rewind_interval 1/4/8/12/15.
bool player_setting_valid(const PlayerSettingSpec& spec, std::string_view value);

} // namespace VessikV4
