// launcher_controller_bench.cpp (part of launcher_ui_bench) — the controller configuration view of
// a keyboard player, one frame on the CPU side (NewFrame to Render on a headless context over a
// temporary binding folder), frames per second as items_per_second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "launcher/binds/launcher_binds.h"
#include "launcher/model/launcher_controllers.h"
#include "launcher/model/launcher_model.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_controller_view.h"
#include "launcher/ui/launcher_fonts.h"
#include "tests/launcher/imgui_headless.h"
#include "tests/launcher/launcher_model_fixture.h"
#include "tests/support/switches.h"

namespace {

// Draws a keyboard player's controller view once per iteration, over a folder named after the
// process. Everything that feeds the view is set up before the timed loop: the profiles switch
// comes before the binding load, and the headless context before the fonts. The g_th pointer and
// the profiles switch outlive the function, so both are reset before the folder is deleted.
const std::string kCtlFonts = LAUNCHER_FONT_DIR;

void ControllerViewFrame(benchmark::State& state) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ctlbench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    set_switch("HOLVAN_UI_KEYBOARD_PROFILES_DIR", (dir / "profiles").string().c_str());
    ImGuiHeadless gui(1100, 880);
    LauncherTheme th;
    launcher_theme_for_game(&th, "psx");
    g_th = &th;
    apply_scale(th, 1.0f, (kCtlFonts + "/LatoLatin-Regular.ttf").c_str(), (kCtlFonts + "/NotoSansJP-Subset.ttf").c_str(),
                (kCtlFonts + "/NotoSansSymbols2-Regular.ttf").c_str(), nullptr);
    // The host info keeps only a pointer and a separate count, so the 4 below must follow this
    // array's length.
    static const char* const kShortcuts[] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};
    PsxHost host;
    host.info.host_shortcut_labels = kShortcuts;
    host.info.host_shortcut_count = 4;
    auto m = built_model(&host.settings, &host.info);
    // Neither ini file is written here, so a fresh folder gives the load nothing to read. The
    // source is set afterwards, which makes the keyboard the last choice for player 0 before the
    // first frame.
    launcher_binds_load(m.get(), (dir / "config.ini").string().c_str(), (dir / "keybinds.ini").string().c_str());
    launcher_model_set_source(m.get(), 0, LAUNCHER_SRC_KEYBOARD, 0, nullptr, nullptr);
    const auto frame = [&] {
        // ImGui applies these two calls to the next Begin only, so they are repeated each frame to
        // keep the window filling the 1100 by 880 context.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1100, 880));
        ImGui::Begin("view");
        draw_controller_config_view(m.get(), th);
        ImGui::End();
    };
    for (auto _ : state) gui.frame(frame);
    state.SetItemsProcessed(state.iterations());
    g_th = nullptr;
    set_switch("HOLVAN_UI_KEYBOARD_PROFILES_DIR", nullptr);
    std::filesystem::remove_all(dir);
}
BENCHMARK(ControllerViewFrame);

}  // namespace
