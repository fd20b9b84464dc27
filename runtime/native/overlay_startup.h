// overlay_startup.h — the overlay start-up work that start-up runs on its worker thread when the
// game's [runtime] enables the overlay cache. In this order it prepares the capture store (path,
// history), the overlay loader (cache folder, native block list), checks the overlay toolchain
// staged beside the executable (its python3, its compiler, its code-generator hash), chooses the
// compiler tier and the compile command, arms the automatic compiler and automatic capture, and
// sets up the code provider.
//
// The built compile command names the staged python3 and compile_overlays.py with every path as
// one argument; a configured command (game.toml or PSX_OVERLAY_AUTOCOMPILE_CMD) is split into
// arguments by the automatic compiler. Neither ever reaches a shell.
//
// Caller: start-up (`overlay_startup_body`, once per process, on its own thread, joined before the
// guest boots). Tests call `overlay_startup_run` over a fixture folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What start-up hands the worker; filled only when the overlay cache is on, never written here.
struct OverlayStartupParams {
    std::filesystem::path exe_dir;       // the running executable's folder
    std::filesystem::path project_root;  // folder of the loaded game.toml
    std::string game_id;
    bool capture_history = false;
    std::string capture_persist_dir;
    uint32_t config_hash = 0;
    std::vector<uint32_t> native_block;
    std::string backend_choice;  // "auto", "gcc", "tcc", "auto-no-gcc" or empty
    std::optional<std::string> game_toml;
    bool has_compile_command = false;
    bool has_tcc_compile_command = false;
    std::string tcc_compile_command;
    std::string compile_command;
};

// What the worker decided, for the tests and the start-up log.
struct OverlayStartupOutcome {
    std::string capture_path;
    bool toolchain_usable = false;
    std::string compiler_path;
    bool compiler_ready = false;
    int backend = 0;                  // 1 gcc, 3 tcc
    std::optional<std::string> command;  // the compile command, when one was chosen
    bool autocompile_enabled = false;
    std::string working_folder;
};

// Runs every step; throws std::runtime_error with the text for the player when the capture path
// cannot be set or the configured compiler is missing or corrupt.
OverlayStartupOutcome overlay_startup_run(const OverlayStartupParams& params);

// Start-up's entry: `overlay_startup_run` timed as the launch stage "overlay_worker".
void overlay_startup_body(const OverlayStartupParams& params);

// The compiler named by the first line of the toolchain's compiler.txt: empty when there is none.
// With a shared compiler store (compiler-store.sha256 in the toolchain folder) the store is checked
// against its sums file and its lock taken once per process; throws when it fails.
std::string resolve_overlay_compiler_path(const std::filesystem::path& toolchain, const std::string& line);

// The built compile command for tier "gcc" or "tcc" as an argument vector.
std::vector<std::string> overlay_startup_compile_arguments(const std::filesystem::path& toolchain,
                                                           const std::string& tier,
                                                           const std::string& capture_path,
                                                           const std::optional<std::string>& game_toml,
                                                           const std::filesystem::path& cache_dir,
                                                           const std::string& compiler_path);
