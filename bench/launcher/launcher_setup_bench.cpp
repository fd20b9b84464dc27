// launcher_setup_bench.cpp (part of launcher_ui_bench) — CPU-side frames (NewFrame to Render on a
// headless context, frames per second as items_per_second) of the built-in browser on a folder of
// 10,000 files (floor 120), beside the same folder read and sorted afresh each frame, and of the
// first-run setup wizard's media page (floor 1,000).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_setup_wizard.h"
#include "tests/launcher/imgui_headless.h"
#include "tests/launcher/launcher_model_fixture.h"

namespace {

namespace fs = std::filesystem;

struct BigFolder {
    fs::path root;
    BigFolder() {
        std::string pattern = (fs::temp_directory_path() / "vessik-browser-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        root = pattern;
        for (int i = 0; i < 10000; ++i) std::ofstream(root / ("Track " + std::to_string(i) + (i % 2 ? ".bin" : ".cue")));
    }
    ~BigFolder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

void browser_frames(benchmark::State& state, bool relist_every_frame) {
    static BigFolder folder;
    ImGuiHeadless gui(1100, 880);
    LauncherTheme th;
    launcher_theme_for_game(&th, "psx");
    g_th = &th;
    PickRequest r;
    r.filters = {"*.cue", "*.bin"};
    r.start_path = folder.root.string();
    open_builtin_picker(nullptr, std::move(r));
    const auto draw = [&] {
        ImGui::Begin("browser");
        if (relist_every_frame) g_picker.listed_folder.clear();
        draw_builtin_rom_picker_contents(nullptr, &th, false);
        ImGui::End();
    };
    gui.frame(draw);
    for (auto _ : state) gui.frame(draw);
    state.SetItemsProcessed(state.iterations());
    state.counters["entries"] = double(g_picker.entries.size());
    builtin_picker_finish(nullptr);
    g_th = nullptr;
}

void BuiltinBrowserFrame(benchmark::State& state) { browser_frames(state, false); }
BENCHMARK(BuiltinBrowserFrame);

void BuiltinBrowserFrameRelisted(benchmark::State& state) { browser_frames(state, true); }
BENCHMARK(BuiltinBrowserFrameRelisted);

void WizardFrame(benchmark::State& state) {
    ImGuiHeadless gui(1100, 880);
    LauncherTheme th;
    launcher_theme_for_game(&th, "psx");
    g_th = &th;
    PsxHost host;
    auto m = built_model(&host.settings, &host.info);
    m->setup_mode = m->setup_wizard_open = 1;
    for (auto _ : state) gui.frame([&] { draw_setup_wizard_modal(m.get(), &th); });
    state.SetItemsProcessed(state.iterations());
    g_th = nullptr;
}
BENCHMARK(WizardFrame);

}  // namespace
