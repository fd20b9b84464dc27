// launcher_shell_bench.cpp (part of launcher_ui_bench) — the launcher's normal screen: one dashboard frame on the CPU side
// (NewFrame to Render on a headless context, frames per second as items_per_second) and the real
// frame loop left idle for 2 s on a window (frames_per_second: the 16 ms event wait paces it).
// Run under xvfb-run.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_platform.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_views.h"
#include "tests/launcher/imgui_headless.h"
#include "tests/launcher/launcher_model_fixture.h"

namespace {

const std::string kShellFonts = LAUNCHER_FONT_DIR;

void DashboardFrame(benchmark::State& state) {
    ImGuiHeadless gui(1100, 880);
    LauncherTheme th;
    launcher_theme_for_game(&th, "psx");
    g_th = &th;
    apply_scale(th, 1.0f, (kShellFonts + "/LatoLatin-Regular.ttf").c_str(), (kShellFonts + "/NotoSansJP-Subset.ttf").c_str(),
                (kShellFonts + "/NotoSansSymbols2-Regular.ttf").c_str(), nullptr);
    PsxHost host;
    auto m = built_model(&host.settings, &host.info);
    for (auto _ : state) gui.frame([&] { draw_ui(m.get(), &th, 1100); });
    state.SetItemsProcessed(state.iterations());
    g_th = nullptr;
}
BENCHMARK(DashboardFrame);

int s_frames;
std::chrono::steady_clock::time_point s_start;

// Counts presented frames and asks the loop to close after 2 s.
void idle_hook(void*, LauncherModel*, LauncherPlatform* p, int kind) {
    if (kind != 1) return;
    ++s_frames;
    if (std::chrono::steady_clock::now() - s_start >= std::chrono::seconds(2)) p->close_requested = 1;
}

void IdleLoop(benchmark::State& state) {
    PsxHost host;
    LauncherTheme th;
    launcher_theme_for_game(&th, "psx");
    launcher_backend_set_assets_directory(LAUNCHER_ASSETS_ROOT);
    holvan_launcher_set_host_frame_hook(idle_hook, nullptr);
    double fps = 0;
    for (auto _ : state) {
        auto m = built_model(&host.settings, &host.info);
        LauncherPlatform p{};
        if (!launcher_platform_open(&p, "idle", 1100, 880)) {
            state.SkipWithError("no window");
            break;
        }
        s_frames = 0;
        s_start = std::chrono::steady_clock::now();
        launcher_backend_run(&p, m.get(), &th);
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - s_start).count();
        fps = s_frames / secs;
        launcher_platform_close(&p);
    }
    holvan_launcher_set_host_frame_hook(nullptr, nullptr);
    launcher_backend_set_assets_directory(nullptr);
    state.counters["frames_per_second"] = fps;
}
BENCHMARK(IdleLoop)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
