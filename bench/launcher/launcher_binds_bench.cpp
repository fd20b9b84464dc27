// launcher_binds_bench — the binding stores' writes, on one folder (items_per_second):
//   ProfileApply: a keyboard profile loaded into player 1 (the folder listed, the profile read,
//                 keybinds.ini rewritten once);
//   KeyWrite:     one key set in keybinds.ini through launcher_ini_kv_write.
//   PadFrame:     one launcher frame's gamepad work (items = frames): the poll of 8 SDL virtual
//                 pads and the binding model's pad sync (launcher_binds_pad_frame) for 8 gamepad
//                 players. Floor 10,000 frames/s (under 1 % of a 60 Hz frame).
// Floor: ProfileApply at least 1/10 of KeyWrite — applying a profile rewrites the file once, where
// one write per key would give about 1/72. Wall-clock time: the writes wait for the disk.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "launcher/binds/kb_profiles.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/input/launcher_input.h"
#include "launcher/model/launcher_controllers.h"
#include "launcher/model/launcher_model.h"
#include "launcher/binds/launcher_ini.h"
#include "launcher/binds/psx_binds.h"
#include "launcher/binds/psx_kb_profiles.h"
#include "tests/support/switches.h"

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

void PadFrame(benchmark::State& state) {
    set_switch("SDL_VIDEODRIVER", "dummy");
    if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) {
        state.SkipWithError("SDL_Init failed");
        return;
    }
    char names[8][16];
    for (int i = 0; i < 8; ++i) {  // distinct names give distinct GUIDs
        std::snprintf(names[i], sizeof names[i], "Bench Pad %d", i + 1);
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = 6;
        d.nbuttons = 21;
        d.name = names[i];
        SDL_JoystickAttachVirtualEx(&d);
    }
    HolvanLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    info.players = 8;
    HolvanLauncherCSettings settings{};
    settings.multitap = 1;
    for (int p = 0; p < 8; ++p) settings.source[p] = LAUNCHER_SRC_GAMEPAD;
    auto* m = new LauncherModel{};
    launcher_model_init(m, &settings, &info, nullptr);
    Folder& f = folder();
    launcher_binds_load(m, (f.root / "config.ini").c_str(), f.keybinds.c_str());
    LauncherPadInfo pads[8];
    int bound = 0;
    for (auto _ : state) {
        const int n = launcher_input_poll(pads, 8, 0);
        launcher_binds_pad_frame(m, pads, n);
        bound = 0;
        for (int p = 0; p < 8; ++p) bound += m->pad_current[p] != 0;
    }
    state.counters["pads"] = launcher_input_poll(pads, 8, 0);
    state.counters["players_bound"] = bound;
    if (bound != 8) state.SkipWithError("not every player got a pad");
    state.SetItemsProcessed(int64_t(state.iterations()));
    launcher_input_shutdown();
    delete m;
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
    SDL_Quit();
}

BENCHMARK(ProfileApply)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(KeyWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(PadFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
