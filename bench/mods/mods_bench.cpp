// The manifest reader on a large package: 200 features of 10 options each (2,000 options: switches,
// choices, integers, decimals and bindings, every tenth option disabled by its feature's switch),
// with an ordered constraint and a conditional patch per feature.
//   - ManifestRead: whole reads (items_per_second) and `vs_parse`, the time of a bare toml::parse
//     of the same file over the time of read_manifest, both measured in each iteration (floor 0.6:
//     the checks, the duplicate and disabled_by look-ups included, add at most two thirds to the
//     parse).
// One core; run pinned (taskset -c N).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <toml.hpp>

#include "runtime/mods/mod_package_manager.h"

namespace {

std::string large_manifest() {
    std::string t = "format_version = 14\nid = \"big.mod\"\nversion = \"1.0.0\"\nname = \"Big\"\n"
                    "[[target]]\ngame_id = \"G\"\n";
    for (int f = 0; f < 200; ++f) {
        t += "[[feature]]\nid = \"feature-" + std::to_string(f) + "\"\nname = \"Feature " + std::to_string(f) +
             "\"\ngroup = \"Group " + std::to_string(f % 7) + "\"\ndefault_enabled = " + (f % 2 ? "true" : "false") + "\n";
    }
    for (int f = 0; f < 200; ++f) {
        const std::string feature = "feature-" + std::to_string(f);
        for (int o = 0; o < 10; ++o) {
            t += "[[option]]\nfeature = \"" + feature + "\"\nid = \"option-" + std::to_string(o) + "\"\nlabel = \"Option " +
                 std::to_string(o) + "\"\ndescription = \"What option " + std::to_string(o) + " does\"\n";
            switch (o % 5) {
            case 0: t += "type = \"boolean\"\ndefault = \"true\"\n"; break;
            case 1:
                t += "type = \"choice\"\ndefault = \"b\"\nchoice = [{ value = \"a\", label = \"A\" }, { value = \"b\", label = \"B\" }, "
                     "{ value = \"c\", label = \"C\" }]\n";
                break;
            case 2: t += "type = \"integer\"\nmin = 0\nmax = 100\nstep = 5\ndefault = " + std::to_string(o * 5) + "\nslider = true\n"; break;
            case 3: t += "type = \"decimal\"\nmin = 0\nmax = 10\ndefault = \"2.5\"\n"; break;
            case 4: t += "type = \"binding\"\ndefault = \"key:32,mouse:1\"\n"; break;
            }
            if (o == 9) t += "disabled_by = \"option-0\"\n";
        }
        t += "[[constraint]]\nfeature = \"" + feature +
             "\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\noptions = [\"option-2\", \"option-7\"]\n";
        t += "[[patch]]\nfeature = \"" + feature + "\"\ntarget = \"disc_user\"\noffset = " + std::to_string(f * 2048) +
             "\nexpected = \"0011 2233\"\nfields = [{ offset = 0, option = \"option-2\", encoding = \"u8\" }]\n"
             "when = { option-1 = \"c\" }\n";
    }
    return t;
}

// The benchmark's own folder, removed at exit (declared before the object that removes it, so it
// outlives that object).
std::filesystem::path g_dir;

struct Cleanup {
    ~Cleanup() {
        std::error_code ec;
        if (!g_dir.empty()) std::filesystem::remove_all(g_dir, ec);
    }
} g_cleanup;

const std::filesystem::path& manifest_path() {
    static const std::filesystem::path path = [] {
        g_dir = std::filesystem::temp_directory_path() / ("mods_bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(g_dir);
        std::ofstream(g_dir / "manifest.toml", std::ios::binary) << large_manifest();
        return g_dir / "manifest.toml";
    }();
    return path;
}

void ManifestRead(benchmark::State& state) {
    const std::filesystem::path& path = manifest_path();
    using clock = std::chrono::steady_clock;
    clock::duration parse{};
    clock::duration read{};
    for (auto _ : state) {
        const auto t0 = clock::now();
        toml::value bare = toml::parse(path.string());
        benchmark::DoNotOptimize(bare);
        const auto t1 = clock::now();
        VessikV4::ModPackage package;
        std::string error;
        if (!VessikV4::ModPackageManager::read_manifest(path, package, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(package);
        const auto t2 = clock::now();
        parse += t1 - t0;
        read += t2 - t1;
    }
    state.SetItemsProcessed(state.iterations());
    if (read.count() > 0) state.counters["vs_parse"] = static_cast<double>(parse.count()) / static_cast<double>(read.count());
    state.counters["read_ms"] = std::chrono::duration<double, std::milli>(read).count() / std::max<double>(1, state.iterations());
    state.counters["parse_ms"] = std::chrono::duration<double, std::milli>(parse).count() / std::max<double>(1, state.iterations());
}
BENCHMARK(ManifestRead)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace
