// launcher_mods_bench — the CPU side of a Mods view frame on a headless ImGui context: the
// Features page over a provider of 200 features in 8 groups, search empty, the list rebuilt and
// sorted and the selected feature's details drawn (ModFeaturesFrame, frames per second as
// items_per_second).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include <imgui.h>

#include "launcher/model/launcher_model.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_mods.h"
#include "tests/launcher/imgui_headless.h"
#include "tests/launcher/launcher_model_fixture.h"

namespace {

// Draws the Features page over synthetic records held in memory. The struct fills a vector and
// serves it through a table of C callbacks that find the object again through user_data. That
// pointer is the object's own address, so a copied or moved instance would still refer to the old
// one, and the object has to outlive the model built over it. The table goes into the host info
// before the model is built, and the timed loop then only draws.
struct Features {
    HolvanLauncherCModProvider p{};
    std::vector<HolvanLauncherCModFeature> list;
    explicit Features(int n) {
        for (int i = 0; i < n; ++i) {
            HolvanLauncherCModFeature f{};
            std::snprintf(f.package_id, sizeof f.package_id, "mod.pack%d", i % 20);
            std::snprintf(f.id, sizeof f.id, "feature-%03d", i);
            // Scrambles the names so that they do not arrive in order. 37 shares no factor with
            // 200, so each name stays unique: i = 1 gives 037 and i = 6 gives 022.
            std::snprintf(f.name, sizeof f.name, "Feature %03d", (i * 37) % n);
            std::snprintf(f.group, sizeof f.group, "Group %d", i % 8);
            std::snprintf(f.package_name, sizeof f.package_name, "Pack %d", i % 20);
            std::snprintf(f.description, sizeof f.description, "Changes part %d of the game.", i);
            f.enabled = i % 3 == 0;
            f.channel = i % 11 == 0 ? 1 : 0;
            list.push_back(f);
        }
        p.user_data = this;
        // Lambdas without captures convert to plain function pointers, so the object has to come
        // in through u.
        p.feature_count = [](void* u) { return int(static_cast<Features*>(u)->list.size()); };
        p.feature_get = [](void* u, int i, HolvanLauncherCModFeature* out) {
            auto* self = static_cast<Features*>(u);
            // The negative test comes first, so the cast to size_t sees only valid values. An
            // index out of range returns 0 and leaves out untouched.
            if (i < 0 || size_t(i) >= self->list.size()) return 0;
            *out = self->list[size_t(i)];
            return 1;
        };
        // Reports success but changes nothing, so the list stays the same from frame to frame.
        p.feature_enable = [](void*, const char*, const char*, int) { return 1; };
    }
};

void ModFeaturesFrame(benchmark::State& state) {
    Features fake(200);
    PsxHost host;
    host.info.mod_provider = &fake.p;
    auto m = built_model(&host.settings, &host.info);
    ImGuiHeadless gui(1280, 800);
    LauncherTheme th;
    launcher_theme_for_game(&th, "psx");
    g_th = &th;
    for (auto _ : state)
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1280, 800));
            ImGui::Begin("mods", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            draw_mod_features(m.get(), th);
            ImGui::End();
        });
    g_th = nullptr;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ModFeaturesFrame);

}  // namespace
