// bios_module_toolchain.h — a test toolchain beside a test executable folder, so that BIOS modules
// can be "built" there: Python (a link to the system's), the scripted stand-in for the build script
// (scripted_builder.py), an empty recompiler file and, when asked, a Tiny C Compiler file. The
// scripted builder is steered through the environment, which the build inherits: what it records,
// which module it publishes and how it ends (see scripted_builder.py).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

struct BiosModuleTestToolchain {
    std::filesystem::path root, args;
    BiosModuleTestToolchain(const std::filesystem::path& exe_dir, const char* builder_script, const char* module,
                            bool with_tcc = false)
        : root(exe_dir), args(exe_dir / "builder_args.txt") {
        namespace fs = std::filesystem;
        const fs::path tc = root / "overlay_toolchain";
        fs::create_directories(tc / "python/bin");
        fs::remove(tc / "python/bin/python3");  // a folder may be set up more than once
        fs::create_symlink("/usr/bin/python3", tc / "python/bin/python3");
        fs::copy_file(builder_script, tc / "bios_module_build.py", fs::copy_options::overwrite_existing);
        std::ofstream(tc / "vessik-bios").flush();
        if (with_tcc) {
            fs::create_directories(tc / "tcc");
            std::ofstream(tc / "tcc/tcc").flush();
        }
        setenv("BM_TEST_ARGS", args.c_str(), 1);
        set_module(module);
        set_mode("ok");
    }
    static void set_module(const char* module) { setenv("BM_TEST_MODULE", module, 1); }
    // "ok", "nofile" or "exit3".
    static void set_mode(const char* mode) { setenv("BM_TEST_MODE", mode, 1); }
    std::vector<std::string> builder_args() const {
        std::vector<std::string> out;
        std::ifstream f(args);
        for (std::string line; std::getline(f, line);) out.push_back(line);
        return out;
    }
};
