// The launcher's mod provider table as the launcher's mod screen calls it every frame:
//   - ProviderFeatureList: the feature count, then every feature record filled through the table,
//     over 50 packages of 20 features (each with two options, an author link, a status-file name
//     and requirements between packages), a third of the features on (items_per_second = feature
//     records; floor 10,000).
// One core; run pinned (taskset -c N).
#include <benchmark/benchmark.h>

#include <string>

#include "runtime/host/mod_provider_table.h"
#include "runtime/mods/mod_runtime_record.h"

namespace {

void ProviderFeatureList(benchmark::State& state) {
    VessikV4::RuntimeMods& rt = VessikV4::mod_runtime_state();
    rt.manager = VessikV4::ModPackageManager("/nonexistent-mods-root/mods");
    for (int p = 0; p < 50; ++p) {
        VessikV4::ModPackage pkg;
        pkg.id = "pkg" + std::to_string(p);
        pkg.version = "1.0.0";
        pkg.name = "Package " + std::to_string(p);
        pkg.author = "Author";
        pkg.author_links.push_back({"Site", "https://example.invalid/" + pkg.id});
        pkg.description = std::string(300, 'd');
        for (int f = 0; f < 20; ++f) {
            VessikV4::ModFeature feature;
            feature.id = "f" + std::to_string(f);
            feature.name = "Feature " + std::to_string(f);
            feature.description = std::string(200, 'e');
            feature.status_file = "status/" + feature.id + ".txt";
            pkg.features.push_back(feature);
            for (int o = 0; o < 2; ++o) {
                VessikV4::ModOption option;
                option.feature = feature.id;
                option.id = "o" + std::to_string(o);
                option.default_value = "false";
                pkg.options.push_back(option);
            }
            if (p + 1 < 50 && f % 4 == 0)
                pkg.requirements.push_back({feature.id, "pkg" + std::to_string(p + 1), "^1.0.0",
                                            "f" + std::to_string((f + 1) % 20), {}});
            if (f % 3 == 0) rt.manager.selections[pkg.id].features[feature.id].enabled = true;
        }
        rt.manager.catalog[pkg.id].emplace(pkg.version, pkg);
    }
    rt.initialized = true;
    const HolvanLauncherCModProvider* provider = mod_runtime_launcher_provider();
    HolvanLauncherCModFeature record;
    std::int64_t filled = 0;
    for (auto _ : state) {
        const int count = provider->feature_count(nullptr);
        for (int i = 0; i < count; ++i) filled += provider->feature_get(nullptr, i, &record);
        benchmark::DoNotOptimize(record);
    }
    if (filled != static_cast<std::int64_t>(state.iterations()) * 1000) state.SkipWithError("records missing");
    state.SetItemsProcessed(filled);
    rt = VessikV4::RuntimeMods{};
}
BENCHMARK(ProviderFeatureList)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
