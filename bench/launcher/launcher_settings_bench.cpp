// launcher_settings_bench — the CPU side of Settings frames on a headless ImGui context: the
// Display page over a provider of three runtime features with 45 options, and ten times that
// (SettingsDisplayFrame/1, /10), and the Shader row over a preset folder of 1,000 files
// (ShaderRowFrame); frames per second as items_per_second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>

#include <imgui.h>

#include "launcher/model/launcher_model.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/settings_view.h"
#include "launcher/ui/shader_presets.h"
#include "tests/launcher/imgui_headless.h"
#include "tests/launcher/launcher_model_fixture.h"
#include "tests/launcher/settings_fake_provider.h"

namespace {

namespace fs = std::filesystem;

// Option keys that land on every card and heading of the Display page.
const char* const kKeys[] = {"video.dithering", "video.bloom", "video.pgxp_seam", "video.geometry_correction",
                             "video.crt"};
// Runs parallel to kKeys: the same index picks both, so the two arrays must keep equal length and
// order. Only the last key gets a heading.
const char* const kSections[] = {"", "", "", "", "CRT filter"};

// The argument multiplies the options per page: 3 pages of 15 give 45 at scale 1, and 450 at scale
// 10.
void SettingsDisplayFrame(benchmark::State& state) {
    const int scale = int(state.range(0));
    FakeProvider fake;
    const char* const pages[] = {"general", "display", "pgxp"};
    for (const char* page : pages) {
        FakeFeature& f = fake.add("psx.runtime.settings", page, page, page);
        for (int i = 0; i < 15 * scale; ++i) {
            // The key repeats every 5 options and the kind every 3, so 15 options pair each key
            // with each kind exactly once. Option 7 has k = 2 and 7 % 3 = 1, which makes it the
            // integer video.pgxp_seam7. The appended index keeps keys distinct within a page.
            const int k = i % 5;
            FakeOption o = i % 3 == 0   ? fake_bool(std::string(kKeys[k]) + std::to_string(i), "true", kSections[k])
                           : i % 3 == 1 ? fake_int(std::string(kKeys[k]) + std::to_string(i), "4", 0, 16)
                                        : fake_choice(std::string(kKeys[k]) + std::to_string(i), "b", {"a", "b", "c"});
            // Only the boolean helper was given a section, so it is set here for the other two
            // kinds as well.
            o.section = kSections[k];
            f.options.push_back(o);
        }
    }
    PsxHost host;
    // The model is built from this host info, so the provider table goes in first. The provider is
    // declared before the model and is therefore destroyed after it.
    host.info.mod_provider = &fake.table;
    auto m = built_model(&host.settings, &host.info);
    ImGuiHeadless gui(1600, 900);
    LauncherTheme th;
    launcher_theme_for_game(&th, "psx");
    g_th = &th;
    for (auto _ : state)
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1560, 900));
            ImGui::Begin("settings", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            draw_psx_settings_page(m.get(), th, 1);
            ImGui::End();
        });
    state.SetItemsProcessed(state.iterations());
    g_th = nullptr;
}
// Each Arg is a separate run and arrives as state.range(0).
BENCHMARK(SettingsDisplayFrame)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void ShaderRowFrame(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() / ("launcher-shader-bench-" + std::to_string(::getpid()));
    // 20 folders of 50 files make the 1,000 presets. Odd numbers get .glsl and even ones .glslp,
    // so both extensions occur equally often.
    for (int d = 0; d < 20; ++d)
        for (int i = 0; i < 50; ++i) {
            const fs::path p = root / "assets" / "shaders" / ("set" + std::to_string(d)) /
                               ("preset_" + std::to_string(i) + (i % 2 ? ".glsl" : ".glslp"));
            fs::create_directories(p.parent_path());
            std::ofstream(p) << "x";
        }
    // Presets installed a while ago: folders changed moments before a walk are walked again.
    const fs::file_time_type installed = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Adding a file updates its folder's modification time, so the times are set back only after
    // the last file is written. Setting a folder's own time does not touch its parent, so the
    // order among these calls is free.
    for (const fs::path& dir : {root / "assets", root / "assets" / "shaders"}) fs::last_write_time(dir, installed);
    for (int d = 0; d < 20; ++d)
        fs::last_write_time(root / "assets" / "shaders" / ("set" + std::to_string(d)), installed);
    // Set before the first frame, so that the temporary tree is in place as the assets directory
    // when the row is first drawn.
    launcher_backend_set_assets_directory(root.string().c_str());
    PsxHost host;
    host.info.shader_offered = 1;
    auto m = built_model(&host.settings, &host.info);
    m->shader_offered = 1;
    // Names a file that the loop above really made: 49 is odd, so its extension is .glsl.
    std::snprintf(m->settings.shader, sizeof m->settings.shader, "%s", "assets/shaders/set19/preset_49.glsl");
    ImGuiHeadless gui(1280, 720);
    LauncherTheme th;
    launcher_theme_for_game(&th, "psx");
    g_th = &th;
    for (auto _ : state)
        gui.frame([&] {
            ImGui::Begin("shader", nullptr, ImGuiWindowFlags_NoSavedSettings);
            draw_shader_row(m.get(), th);
            ImGui::End();
        });
    state.SetItemsProcessed(state.iterations());
    // Shown beside the frame rate, so a run whose folder walk found other than 1,000 files can be
    // told apart.
    state.counters["presets"] = double(shader_presets().size());
    g_th = nullptr;
    launcher_backend_set_assets_directory("");
    // With an error code, a failed delete does not throw out of the benchmark.
    std::error_code ec;
    fs::remove_all(root, ec);
}
BENCHMARK(ShaderRowFrame)->Unit(benchmark::kMillisecond);

}  // namespace
