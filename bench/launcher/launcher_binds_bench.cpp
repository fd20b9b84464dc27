// launcher_binds_bench — the binding stores' writes, on one folder (items_per_second):
//   ProfileApply: a keyboard profile loaded into player 1 (the folder listed, the profile read,
//                 keybinds.ini rewritten once);
//   KeyWrite:     one key set in keybinds.ini through launcher_ini_kv_write.
// Floor: ProfileApply at least 1/10 of KeyWrite — applying a profile rewrites the file once, where
// one write per key would give about 1/72. Wall-clock time: the writes wait for the disk.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "launcher/binds/kb_profiles.h"
#include "launcher/binds/launcher_ini.h"
#include "launcher/binds/psx_binds.h"
#include "launcher/binds/psx_kb_profiles.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own under the system's temporary folder, with keybinds.ini and two profiles that
// differ, so every apply changes the keys.
struct Folder {
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "vessik-binds-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        root = pattern;
        keybinds = (root / "keybinds.ini").string();
        profiles = (root / "profiles").string();
        hvui_psx_binds_init(keybinds.c_str());
        const HvuiKbAdapter* psx = hvui_psx_kb_adapter("psx");
        hvui_psx_binds_set(keybinds.c_str(), 0, 6, 26);
        hvui_kbp_save_as(psx, profiles.c_str(), "one", keybinds.c_str(), 0, 1);
        hvui_psx_binds_set(keybinds.c_str(), 0, 6, 9);
        hvui_kbp_save_as(psx, profiles.c_str(), "two", keybinds.c_str(), 0, 1);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
    std::string keybinds, profiles;
};

Folder& folder() {
    static Folder f;
    return f;
}

void ProfileApply(benchmark::State& state) {
    Folder& f = folder();
    const HvuiKbAdapter* psx = hvui_psx_kb_adapter("psx");
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        if (hvui_kbp_load(psx, f.profiles.c_str(), flip ? "one" : "two", f.keybinds.c_str(), 0) != HVUI_KBP_OK) {
            state.SkipWithError("profile load failed");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void KeyWrite(benchmark::State& state) {
    Folder& f = folder();
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        if (!launcher_ini_kv_write(f.keybinds.c_str(), "player1", "cross", flip ? "W" : "F")) {
            state.SkipWithError("key write failed");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(ProfileApply)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(KeyWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
