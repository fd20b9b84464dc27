// overlay_startup.cpp — the overlay start-up worker (see overlay_startup.h).
//
// Everything the player might have got wrong degrades to the interpreter with a console line; only
// a capture path the store cannot hold and a configured compiler that is missing or corrupt stop
// the start, because then the cache the player asked for cannot be made as configured.
#include "runtime/native/overlay_startup.h"

#include "runtime/config/env/env_record.h"
#include "runtime/config/host_paths.h"
#include "runtime/config/runtime_config.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/psx_sha256_file.h"
#include "runtime/state/launch_timing.h"
#include "runtime/native/autocompile.h"
#include "runtime/native/autocompile_report.h"
#include "runtime/native/code_provider.h"
#include "runtime/native/overlay_autocapture.h"
#include "runtime/native/overlay_backend.h"
#include "runtime/native/overlay_cache.h"
#include "runtime/native/overlay_capture.h"
#include "runtime/native/overlay_dispatch.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/native/overlay_preserve.h"
#include "runtime/platform/file_lock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr int kEnvWalkFolders = 8;

// A text switch as a string, empty when unset.
std::string env_text(const EnvText& v) { return v.text ? v.text : ""; }

std::string trim(const std::string& s) {
    const char* ws = " \t\r\n\f\v";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

struct CaptureLocation {
    std::string captures, root;
    fs::path base;
};

// Reads the capture keys of one environment file; true when it opened.
bool read_env_file(const fs::path& file, CaptureLocation& loc) {
    std::ifstream in(file);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                                  (value.front() == '\'' && value.back() == '\'')))
            value = value.substr(1, value.size() - 2);
        if (key == "PSX_OVERLAY_CAPTURES") {
            loc.captures = value;
            loc.base = file.parent_path();
        } else if (key == "PSX_OVERLAY_CAPTURE_ROOT") {
            loc.root = value;
            loc.base = file.parent_path();
        }
    }
    return true;
}

// Project root ".vessik.env" and ".env", then ".vessik.env" from the executable's folder upward.
void search_env_files(const OverlayStartupParams& p, CaptureLocation& loc) {
    std::vector<fs::path> candidates = {p.project_root / ".vessik.env", p.project_root / ".env"};
    fs::path dir = p.exe_dir;
    for (int i = 0; i < kEnvWalkFolders; ++i) {
        candidates.push_back(dir / ".vessik.env");
        const fs::path parent = dir.parent_path();
        if (parent == dir || parent.empty()) break;
        dir = parent;
    }
    for (const fs::path& file : candidates)
        if (read_env_file(file, loc) && (!loc.captures.empty() || !loc.root.empty())) return;
}

fs::path capture_store_path(const OverlayStartupParams& p, const fs::path& default_store) {
    const EnvNativeSwitches& env = vessik_env_record().native;
    CaptureLocation loc{env_text(env.overlay_captures), env_text(env.overlay_capture_root), p.project_root};
    if (loc.captures.empty() && loc.root.empty()) search_env_files(p, loc);
    auto anchored = [&](const std::string& v) {
        const fs::path path(v);
        return VessikV4::host_path_is_absolute(path) ? path : loc.base / path;
    };
    fs::path store = default_store;
    if (!loc.captures.empty())
        store = anchored(loc.captures);
    else if (!loc.root.empty())
        store = anchored(loc.root) / p.game_id / "overlay_captures.json";
    std::error_code ec;
    const fs::path parent = store.parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    if (ec) {
        std::fprintf(stderr, "vessik: cannot create overlay capture store %s: %s\n", parent.string().c_str(),
                     ec.message().c_str());
        return default_store;
    }
    return store.lexically_normal();
}

bool is_lower_hex(const std::string& s, size_t n) {
    if (s.size() != n) return false;
    for (const char c : s)
        if (!std::strchr("0123456789abcdef", c) || c == '\0') return false;
    return true;
}

std::string file_sha256_hex(const fs::path& file) {
    uint8_t digest[32];
    if (psx_sha256_file(file, digest) != PSX_FILE_HASH_OK) return "";
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (const uint8_t b : digest) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

[[noreturn]] void store_refused(const fs::path& named) {
    throw std::runtime_error("shared overlay compiler unavailable or corrupt: " + named.string() +
                             "; repair or reinstall the shared compiler store, or rebuild as portable");
}

// Held until the process ends: the store cannot be replaced while this runtime uses its compiler.
std::once_flag s_store_lock_once;
PlatformFileLock* s_store_lock = nullptr;
bool s_store_lock_held = false;

std::string verify_compiler_store(const fs::path& toolchain, const fs::path& marker, const std::string& line) {
    std::error_code ec;
    if (fs::file_size(marker, ec) != 65 || ec) store_refused(marker);
    std::ifstream mf(marker, std::ios::binary);
    std::string hash, rest;
    if (!std::getline(mf, hash) || !is_lower_hex(hash, 64) || std::getline(mf, rest)) store_refused(marker);

    const fs::path clang(line);
    if (!VessikV4::host_path_is_absolute(clang) || clang.filename() != "clang" ||
        clang.parent_path().filename() != "bin")
        store_refused(toolchain / "compiler.txt");
    const fs::path store = clang.parent_path().parent_path();
    if (store.filename() != "overlay-clang-" + hash) store_refused(store);

    const fs::path lock = store.string() + ".lock";
    std::call_once(s_store_lock_once, [&] { s_store_lock_held = platform_file_lock_shared_try(lock, &s_store_lock) == 1; });
    if (!s_store_lock_held) store_refused(lock);

    const fs::path sums = store / "SHA256SUMS.txt";
    if (file_sha256_hex(sums) != hash) store_refused(sums);
    std::ifstream in(sums, std::ios::binary);
    if (!in) store_refused(sums);
    std::string entry, previous;
    bool first = true, has_clang = false;
    while (std::getline(in, entry)) {
        if (entry.size() < 67 || !is_lower_hex(entry.substr(0, 64), 64) || entry.compare(64, 2, "  ") != 0)
            store_refused(sums);
        const std::string name = entry.substr(66);
        if (!first && !(previous < name)) store_refused(sums);
        const fs::path rel(name);
        if (rel.is_absolute() || VessikV4::host_path_is_absolute(rel) || name.find_first_of("\\:") != std::string::npos ||
            rel.lexically_normal().generic_string() != name)
            store_refused(sums);
        for (const fs::path& part : rel)
            if (part == "..") store_refused(sums);
        const fs::path file = store / rel;
        if (!fs::is_regular_file(file, ec) || file_sha256_hex(file) != entry.substr(0, 64)) store_refused(file);
        if (name == "bin/clang") has_clang = true;
        previous = name;
        first = false;
    }
    if (in.bad() || !has_clang) store_refused(sums);
    return line;
}

// The first line of compiler.txt without trailing line feeds, carriage returns and spaces.
std::string compiler_line(const fs::path& toolchain) {
    std::ifstream in(toolchain / "compiler.txt", std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) return "";
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

}  // namespace

std::string resolve_overlay_compiler_path(const fs::path& toolchain, const std::string& line) {
    const fs::path marker = toolchain / "compiler-store.sha256";
    std::error_code ec;
    if (fs::exists(marker, ec)) return verify_compiler_store(toolchain, marker, line);
    if (line.empty()) return "";
    const fs::path named(line);
    const fs::path candidate = VessikV4::host_path_is_absolute(named) ? named : toolchain / named;
    const fs::path absolute = VessikV4::host_absolute(candidate, ec);
    if (ec) return "";
    const fs::path normal = absolute.lexically_normal();
    return fs::is_regular_file(normal, ec) ? normal.string() : "";
}

std::vector<std::string> overlay_startup_compile_arguments(const fs::path& toolchain, const std::string& tier,
                                                           const std::string& capture_path,
                                                           const std::optional<std::string>& game_toml,
                                                           const fs::path& cache_dir,
                                                           const std::string& compiler_path) {
    std::vector<std::string> argv = {
        (toolchain / "python" / "bin" / "python3").string(),
        (toolchain / "compile_overlays.py").string(),
        "--captures", capture_path,
        "--game-toml", game_toml ? *game_toml : "game.toml",
        "--recompiler", (toolchain / "vessik-game").string(),
        "--runtime-include", (toolchain / "include").string(),
        "--project-root", toolchain.string(),
        "--out-dir", cache_dir.string(),
    };
    if (g_psx_cps_mode) argv.push_back("--cps");
    argv.push_back("--compiler");
    argv.push_back(tier);
    if (tier == "gcc" && !compiler_path.empty()) {
        argv.push_back("--gcc");
        argv.push_back(compiler_path);
    }
    if (tier == "tcc") {
        argv.push_back("--tcc");
        argv.push_back((toolchain / "tcc" / "tcc").string());
    }
    return argv;
}

OverlayStartupOutcome overlay_startup_run(const OverlayStartupParams& p) {
    OverlayStartupOutcome out;
    const fs::path cache_dir = p.exe_dir / "cache";
    const fs::path toolchain = p.exe_dir / "overlay_toolchain";
    const fs::path default_store = p.exe_dir / "overlay_captures.json";
    const std::string cache_text = cache_dir.string();

    // The capture store.
    fs::path store = capture_store_path(p, default_store);
    if (!overlay_capture_set_path(store.string().c_str())) {
        store = default_store;
        if (!overlay_capture_set_path(store.string().c_str()))
            throw std::runtime_error("overlay capture path exceeds runtime limit");
    }
    out.capture_path = store.string();
    overlay_capture_set_enabled(1);
    std::printf("vessik: additive overlay capture store = %s (+ .d history)\n", out.capture_path.c_str());

    std::string history;
    if (p.capture_history && !p.capture_persist_dir.empty()) {
        const fs::path persist(p.capture_persist_dir);
        const fs::path folder = VessikV4::host_path_is_absolute(persist) ? persist : p.project_root / persist;
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec)
            std::fprintf(stderr, "vessik: cannot create overlay capture history %s: %s\n", folder.string().c_str(),
                         ec.message().c_str());
        else
            history = folder.string();
    }
    overlay_capture_configure_history(p.capture_history ? 1 : 0, history.empty() ? nullptr : history.c_str(),
                                      p.game_id.c_str());

    // The loader and the functions that must stay interpreted.
    (void)overlay_loader_init(cache_text.c_str(), p.game_id.c_str(), p.config_hash);
    for (const uint32_t address : p.native_block) (void)overlay_loader_native_block_add(address);
    if (!p.native_block.empty())
        std::printf("vessik: overlay native blocklist seeded with %zu entr%s\n", p.native_block.size(),
                    p.native_block.size() == 1 ? "y" : "ies");
    overlay_autocapture_set_enabled(0);

    // The toolchain and its compiler.
    const char* backend_choice = p.backend_choice.empty() ? nullptr : p.backend_choice.c_str();
    std::error_code ec;
    if (!fs::exists(toolchain / "python" / "bin" / "python3", ec))
        out.toolchain_usable = false;
    else if (vessik_env_record().native.overlay_allow_stale_toolchain.on)
        out.toolchain_usable = true;
    else
        // A toolchain of another code generator would fill cache folders this runtime never reads.
        out.toolchain_usable =
            autocompile_check_toolchain_hash((toolchain / "include").string().c_str(), overlay_loader_codegen_hash()) != 0;

    const std::string line = compiler_line(toolchain);
    out.compiler_path = resolve_overlay_compiler_path(toolchain, line);
    if (!line.empty() && !VessikV4::host_path_is_absolute(fs::path(line)) && out.compiler_path.empty())
        throw std::runtime_error("bundled overlay compiler is missing: " + (toolchain / line).string());

    if (p.has_compile_command || out.toolchain_usable)
        out.compiler_ready = autocompile_toolchain_available() != 0 || !out.compiler_path.empty();
    out.backend = overlay_backend_resolve(backend_choice, out.compiler_ready ? 1 : 0);

    auto built = [&](const char* tier) {
        return VessikV4::join_command_arguments(
            overlay_startup_compile_arguments(toolchain, tier, out.capture_path, p.game_toml, cache_dir, out.compiler_path));
    };
    if (out.backend == 3) {
        if (p.has_tcc_compile_command) {
            out.command = p.tcc_compile_command;
        } else if (out.toolchain_usable) {
            out.command = built("tcc");
            std::printf("vessik: tcc tier using bundled toolchain (%s)\n", toolchain.string().c_str());
        } else {
            std::printf("vessik: tcc tier active but no bundled toolchain at %s (overlay gaps -> interpreter)\n",
                        toolchain.string().c_str());
        }
    } else {
        if (p.has_compile_command) {
            out.command = p.compile_command;
        } else if (out.toolchain_usable) {
            out.command = built("gcc");
            std::printf("vessik: gcc tier using bundled toolchain (%s) with %s\n", toolchain.string().c_str(),
                        out.compiler_path.empty() ? "gcc from PATH" : out.compiler_path.c_str());
        }
    }

    const EnvNativeSwitches& env = vessik_env_record().native;
    if (const std::string over = env_text(env.overlay_autocompile_cmd); !over.empty()) {
        out.command = over;
        std::printf("vessik: overlay autocompile command overridden by environment\n");
    }
    bool arm = out.command.has_value();
    if (env.overlay_autocompile_off.on) {
        std::printf("vessik: overlay autocompile disabled by environment\n");
        arm = false;
    }
    if (arm) {
        autocompile_set_cache_paths(cache_text.c_str(), out.capture_path.c_str());
        const std::string cwd = env_text(env.overlay_autocompile_cwd);
        out.working_folder = cwd.empty() ? p.project_root.string() : cwd;
        autocompile_configure(out.command->c_str(), out.working_folder.c_str());
        overlay_autocapture_set_enabled(1);
        out.autocompile_enabled = true;
        std::printf("vessik: overlay autocompile enabled (%s); cache=%s; captures=%s\n",
                    overlay_backend_name(out.backend), cache_text.c_str(), out.capture_path.c_str());
    }
    std::fflush(stdout);

    code_provider_init(backend_choice, out.compiler_ready ? 1 : 0);
    return out;
}

void overlay_startup_body(const OverlayStartupParams& params) {
    VessikV4::HostLaunchTimingScope scope(VessikV4::HostLaunchStage_OverlayWorker, nullptr, nullptr);
    try {
        (void)overlay_startup_run(params);
    } catch (...) {
        // The start is refused: the preserve writer that the capture store started must not
        // outlive it, or the process could not end.
        preserve_writer_stop();
        throw;
    }
    scope.ok = 1;
}
