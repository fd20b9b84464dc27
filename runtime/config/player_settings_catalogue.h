// Player settings catalogue: the 42 extra player preferences beside the fixed keys of settings.toml.
//
// Offered here: `PlayerSettingSpec`, the constant catalogue `kExtraPlayerSettings`, the group captions
// and `player_setting_id` / `find_player_setting`. One table serves every part of the program that
// handles these settings alike: the launcher's settings pages (label, page, group, kind, range,
// choices), the settings.toml reader and writer (user_settings), the legacy player-settings migration
// and the host enhancement requests. A value travels everywhere as text (the text that stands in the
// TOML file, without quotes) and is keyed by the setting's id, "table.key".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace VessikV4 {

enum class PlayerSettingKind : std::int32_t {
    Boolean = 0,
    Integer = 1,
    Decimal = 2,
    Text = 3,
    Choice = 4,
    Resolution = 5,
};

struct PlayerSettingSpec {
    const char* table;   // "video", "runtime", "audio" or "controller"
    const char* key;     // key inside that table
    const char* label;   // caption on the settings page
    const char* page;    // "Display", "PGXP" or "General"
    PlayerSettingKind kind;
    double min;          // smallest accepted value (Integer and Decimal)
    double max;          // largest accepted value (Integer and Decimal)
    const char* choices; // comma-separated accepted values (Choice), else ""
    const char* group;   // caption of a group of related rows, or null
};

inline constexpr const char* kCrtFilter = "CRT filter";
inline constexpr const char* kImageFiltering = "Image filtering";
inline constexpr const char* kAutomaticResolution = "Automatic resolution";
inline constexpr const char* kRewind = "Rewind";

inline constexpr const char* kInternalResolutionChoices =
    "default,1x,2x,3x,4x,5x,6x,7x,8x,9x,10x,11x,12x,13x,14x,15x,16x,17x,18x,19x,20x,21x,22x,23x,"
    "24x,25x,26x,27x,28x,29x,30x,31x,32x,native,720p,1080p,1440p,4k,5k,8k,display,auto";

inline constexpr std::size_t kExtraPlayerSettingCount = 42;

// In their fixed order: the settings writer emits the rows of a table in this order and the reader
// visits them in it.
extern const std::array<PlayerSettingSpec, kExtraPlayerSettingCount> kExtraPlayerSettings;

// "table.key", e.g. "video.internal_resolution".
std::string player_setting_id(const PlayerSettingSpec& spec);

// The row whose id is `id`, or null.
const PlayerSettingSpec* find_player_setting(std::string_view id);

} // namespace VessikV4
