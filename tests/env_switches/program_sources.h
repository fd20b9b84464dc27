// program_sources.h — the program's own source files, for the tests that scan them against the
// table of switches: the folders runtime, libs, launcher, games and tools (the tests and
// benchmarks read the harness's own variables and are not scanned), read once per process.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct ProgramSource {
    std::string path;  // relative to the source tree
    std::string text;
};

inline const std::vector<ProgramSource>& program_sources() {
    namespace fs = std::filesystem;
    static const std::vector<ProgramSource> sources = [] {
        std::vector<ProgramSource> out;
        for (const char* folder : {"runtime", "libs", "launcher", "games", "tools"}) {
            for (const auto& entry : fs::recursive_directory_iterator(fs::path(VESSIK_SOURCE_DIR) / folder)) {
                const std::string ext = entry.path().extension().string();
                if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".c" && ext != ".hpp")) continue;
                std::ifstream in(entry.path(), std::ios::binary);
                std::ostringstream text;
                text << in.rdbuf();
                out.push_back({fs::relative(entry.path(), VESSIK_SOURCE_DIR).generic_string(), text.str()});
            }
        }
        return out;
    }();
    return sources;
}
