// launcher_fakes.h — models for the media, job, BIOS, setup, card and patch tests: a cartridge
// console's model and the PlayStation one, built through launcher_model_init from host records,
// plus small file helpers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "tests/launcher/launcher_model_fixture.h"

// A cartridge console ("SUPER NINTENDO" by default) with ROM patches offered.
struct CartHost {
    HolvanLauncherCGameInfo info{};
    HolvanLauncherCSettings settings{};
    explicit CartHost(const char* system = "SUPER NINTENDO") {
        info.title = "Test Game";
        info.system_name = system;
        info.players = 1;
        info.media_noun = "ROM";
        info.rom_patch_offered = 1;
    }
    std::unique_ptr<LauncherModel> build() const { return built_model(&settings, &info); }
};

inline std::vector<uint8_t> file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<uint8_t> pattern_bytes(size_t n, uint32_t seed = 1) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        v[i] = uint8_t(seed >> 16);
    }
    return v;
}

// The names in a folder (files only, sorted).
inline std::vector<std::string> folder_names(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
