// libFuzzer target: any text as config.ini, whose [KeyMap] section the host hotkeys are read from,
// then every action's chords, label and matches asked for. Nothing may crash, hang or leak; an
// action holds at most four chords and its label always ends inside its buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "bench/config_fuzz/fuzz_files.h"
#include "runtime/ui/host_keymap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz_files::write("config.ini", std::string_view(reinterpret_cast<const char*>(data), size));
    host_keymap_load(path.c_str());
    for (int action = 0; action < HOST_KEY_ACTION_COUNT; ++action) {
        HostKeyBinding chords[4];
        const int n = host_keymap_bindings(action, chords);
        if (n < 0 || n > 4) std::abort();
        char label[24];
        host_keymap_label(action, label, sizeof label);
        if (!std::memchr(label, '\0', sizeof label)) std::abort();
        for (int i = 0; i < n; ++i) host_keymap_match_event(action, chords[i].key, chords[i].scancode, chords[i].mods);
    }
    return 0;
}
