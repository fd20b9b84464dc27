// player_settings_apply_least.cpp — LEAST FORM of the extra player settings at start (see
// player_settings_apply.h).
#include "launcher/player_settings_apply.h"

#include <cstdlib>

#include "runtime/config/host_enhancements.h"

// Clears the player's host enhancements, then routes each extra entry by its id; an output whose
// entry is absent keeps the caller's value.
void apply_extra_player_settings(const VessikV4::UserSettings& settings, bool& keep_bios_intro, int& audio_buffer_ms) {
    psx_host_enh_player_clear();
    for (const auto& [id, value] : settings.extra_player_settings) {
        if (id == "runtime.bios_hle_keep_intro") {
            keep_bios_intro = value == "true";
        } else if (id == "audio.buffer_ms") {
            char* end = nullptr;
            const long ms = std::strtol(value.c_str(), &end, 10);
            // The whole text must be a number from 1 to 1000: "60ms" stops at the m and leaves the
            // output alone.
            if (end != value.c_str() && *end == '\0' && ms > 0 && ms <= 1000) audio_buffer_ms = int(ms);
        } else {
            psx_host_enh_player_set(id.c_str(), value.c_str());
        }
    }
}
