// keybinds_read.h — what the game reads of a keybinds.ini the launcher wrote: the key bound to a
// named button of a player, through the runtime's own reader.
#pragma once

#include <filesystem>
#include <string>

#include "runtime/devices/psx_keybinds.h"

// The key player `player` (1..8) has on `button` (for example "cross") as the game reads `file`;
// -1 when the reader knows no such button.
inline int keybinds_key_of(const std::filesystem::path& file, int player, const char* button) {
    psx_keybinds_init(file.string().c_str());
    for (int i = 0; i < psx_keybinds_button_count(); ++i)
        if (std::string(psx_keybinds_button_name(i)) == button) return psx_keybinds_get_button(player, i);
    return -1;
}
