// libFuzzer target: any text as keybinds.ini, loaded as start-up loads it, asked for every pad word,
// stick and light-gun key, then saved and loaded again: the tables saved must read back as saved.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/config_fuzz/fuzz_files.h"
#include "runtime/devices/psx_keybinds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int player = 1; player <= PSX_KEYBINDS_PLAYERS; ++player) psx_keybinds_reset_player(player);
    const auto file = fuzz_files::write("keys/keybinds.ini", std::string(reinterpret_cast<const char*>(data), size));
    const std::string folder = file.parent_path().string();
    psx_keybinds_init(folder.c_str());

    uint8_t keys[512];
    for (size_t i = 0; i < sizeof keys; ++i) keys[i] = uint8_t((i * 7) % 3 == 0);
    for (int player = 0; player <= PSX_KEYBINDS_PLAYERS + 1; ++player) {
        uint8_t sticks[4] = {128, 128, 128, 128};
        psx_keybinds_pad_word(keys, player);
        psx_keybinds_sticks(keys, player, sticks);
        psx_keybinds_dpad_active(keys, player);
    }
    for (int key = -1; key <= PSX_KEYBINDS_GUNCON_KEYS; ++key) psx_keybinds_guncon_held(keys, key);
    uint8_t host[512];
    psx_keybinds_host_keys(keys, host);

    if (!psx_keybinds_save()) return 0;
    const std::string saved = fuzz_files::read(file);
    psx_keybinds_init(folder.c_str());
    if (!psx_keybinds_save() || fuzz_files::read(file) != saved) std::abort();
    return 0;
}
