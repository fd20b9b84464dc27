// Setup side of the code-generation host: the deferred rebuild. The running setup host cannot
// rebuild the executable it runs from, so the rebuild and PGO jobs only write a shell script into
// the build directory; the last act of the process starts it in a session of its own, shown in the
// console window of tools/rebuild_console when that lies beside the program. The script waits for
// this process to end, ensures the toolchain, runs the generator's "rebuild" and starts the product
// with "--launcher".
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/native/codegen_host_impl.h"
#include "runtime/native/codegen_toolchain.h"
#include "runtime/native/codegen_toolchain_impl.h"
#include "runtime/platform/machine.h"
#include "runtime/platform/file.h"
#include "runtime/platform/process.h"
#include "runtime/platform/relaunch.h"

static const char kNoPython[] =
    "No usable Python. Install the portable toolchain step (includes CPython under python/), or set MORVAST_PYTHON.";
static const char kHelperName[] = "holvan_deferred_rebuild.sh";
static const char kHelperLog[] = "holvan_deferred_rebuild.log";
// The console window that shows the script's progress, beside the program.
static const char kConsoleName[] = "vessik-rebuild-console";

// The log beside the script: everything the script prints, then the product's own output.
static std::string deferred_rebuild_log_path() {
    char p[1200];
    return join_path(p, sizeof p, g_build_dir, kHelperLog) ? p : "";
}

// ---- the script ------------------------------------------------------------------------------------
// A value as the shell reads it back unchanged: in single quotes, each ' written as '\''.
static std::string sh_quoted(const char* value) {
    std::string q = "'";
    for (const char* p = value; *p; ++p) q += *p == '\'' ? std::string("'\\''") : std::string(1, *p);
    return q + "'";
}

// The display name goes into GAME_DISPLAY: DISPLAY is the X server's, which the product needs.
static const char kWaitBlock[] =
    "pause() {\n"
    "  if [ -t 0 ]; then printf 'Press Enter to continue . . . '; read -r _; fi\n"
    "}\n"
    "echo \"Waiting for $GAME_DISPLAY to exit...\"\n"
    "while kill -0 \"$PARENT_PID\" 2>/dev/null; do\n"
    "  sleep 1\n"
    "done\n"
    "echo \"Ensuring toolchain...\"\n"
    "cd \"$ROOT\" || exit 1\n"
    "if [ -n \"${TC_BIN:-}\" ]; then PATH=\"$TC_BIN:$PATH\"; export PATH; fi\n"
    "if ! \"$PYTHON\" \"$CLI\" ensure-toolchain --project-root \"$ROOT\"; then\n"
    "  echo\n"
    "  echo \"Toolchain missing. Download cmake-clang-v1 or set\"\n"
    "  echo \"MORVAST_TOOLCHAIN_DIR / pass --toolchain-zip on rebuild.\"\n"
    "  pause\n"
    "  exit 1\n"
    "fi\n";

static const char kRebuildCommand[] =
    "echo \"Building...\"\n"
    "\"$PYTHON\" \"$CLI\" rebuild --project-root \"$ROOT\" --config \"$CONFIG\" --build-dir \"$BUILD_DIR\" --target "
    "\"$TARGET\" --exe-basename \"$EXE_BASE\" --no-pgo --prune-after build-intermediates\n";

static const char kPgoCommand[] =
    "echo \"PGO optimize (instrument + train + rebuild)...\"\n"
    "\"$PYTHON\" \"$CLI\" rebuild --project-root \"$ROOT\" --config \"$CONFIG\" --build-dir \"$BUILD_DIR\" --target "
    "\"$TARGET\" --exe-basename \"$EXE_BASE\" --disc \"$DISC\" --force-pgo --pgo-video\n";

static const char kTail[] =
    "if [ $? -ne 0 ]; then\n"
    "  echo\n"
    "  echo \"Build failed. Fix the errors above, then rebuild manually.\"\n"
    "  pause\n"
    "  exit 1\n"
    "fi\n"
    "EXE_FINAL=$EXE\n"
    "PUBLISHED=\n"
    "if [ -f \"$BUILD_DIR/vessik_exe_name-$TARGET.txt\" ]; then\n"
    "  IFS= read -r PUBLISHED < \"$BUILD_DIR/vessik_exe_name-$TARGET.txt\" || true\n"
    "  PUBLISHED=$(printf '%s' \"$PUBLISHED\" | tr -d '\\r')\n"
    "fi\n"
    "if [ -n \"$PUBLISHED\" ] && [ -f \"$BUILD_DIR/$PUBLISHED\" ]; then EXE_FINAL=$BUILD_DIR/$PUBLISHED; fi\n"
    "if [ -n \"${GEN_MARKER:-}\" ] && [ ! -f \"$GEN_MARKER\" ]; then\n"
    "  echo\n"
    "  echo \"Build finished but the generated game code is missing:\"\n"
    "  echo \"  $GEN_MARKER\"\n"
    "  echo \"Launching now would reopen setup in a loop. Please report\"\n"
    "  echo \"this to the port maintainer: the boot-EXE name in\"\n"
    "  echo \"game.toml disagrees with GEN_MARKER in CMakeLists.txt.\"\n"
    "  pause\n"
    "  exit 1\n"
    "fi\n"
    "if [ ! -f \"$EXE_FINAL\" ]; then\n"
    "  echo\n"
    "  echo \"Build finished but the game executable is missing:\"\n"
    "  echo \"  $EXE_FINAL\"\n"
    "  pause\n"
    "  exit 1\n"
    "fi\n"
    "echo \"Starting $GAME_DISPLAY...\"\n"
    "cd \"$ROOT\" || exit 1\n"
    // Started on its own, as the console window that shows this script closes: its output goes on
    // into the log.
    "\"$EXE_FINAL\" --launcher </dev/null >>\"$LOG\" 2>&1 &\n"
    "exit 0\n";

bool deferred_rebuild_script_text(int pgo, const char* disc, unsigned long parent_pid, char* out, size_t cap) {
    std::string s = "#!/bin/sh\n";
    s += std::string("# ") + g_display + " - " + (pgo ? "PGO optimize" : "rebuilding") + "\n";
    s += "if [ -t 1 ]; then printf '\\033]0;%s\\007' " +
         sh_quoted((std::string(g_display) + " - " + (pgo ? "PGO optimize" : "rebuilding")).c_str()) + "; fi\n";
    auto var = [&s](const char* name, const char* value) { s += std::string(name) + "=" + sh_quoted(value) + "\n"; };
    var("PARENT_PID", std::to_string(parent_pid).c_str());
    var("PYTHON", host_python());
    var("CLI", g_cli_path);
    var("ROOT", host_project_root());
    var("CONFIG", g_game_toml);
    var("BUILD_DIR", g_build_dir);
    var("TARGET", g_cmake_target);
    var("EXE_BASE", g_exe_basename);
    var("EXE", g_exe_path);
    var("GAME_DISPLAY", g_display);
    var("LOG", deferred_rebuild_log_path().c_str());
    char marker[1200];
    if (join_path(marker, sizeof marker, host_project_root(), cfg_game_dispatch())) var("GEN_MARKER", marker);
    if (pgo && disc && *disc) var("DISC", disc);
    if (host_selected_toolchain_bin()[0]) var("TC_BIN", host_selected_toolchain_bin());
    s += kWaitBlock;
    s += pgo ? kPgoCommand : kRebuildCommand;
    s += kTail;
    return tc_copy(out, cap, s.c_str());
}

int write_deferred_rebuild_helper(int pgo, const char* disc, char* err, size_t err_size) {
    char msg[1300];
    if (!join_path(g_helper_path, sizeof g_helper_path, g_build_dir, kHelperName)) {
        g_helper_path[0] = 0;
        set_job_text(err, err_size, "Failed to form helper path.");
        return 0;
    }
    if (!g_build_dir[0] || !mkdir_p(g_build_dir)) {
        std::snprintf(msg, sizeof msg, "Failed to create build dir: %s", g_build_dir);
        set_job_text(err, err_size, msg);
        return 0;
    }
    static char text[65536];
    const bool formed = deferred_rebuild_script_text(pgo, disc, static_cast<unsigned long>(platform_process_self_id()), text, sizeof text);
    FILE* f = formed ? std::fopen(g_helper_path, "wb") : nullptr;
    bool ok = f != nullptr;
    if (ok) {
        const size_t n = std::strlen(text);
        ok = std::fwrite(text, 1, n, f) == n;
        ok = std::fflush(f) == 0 && ok;
        ok = std::fclose(f) == 0 && ok;
        // A cut script must never count as written: it would run half a build.
        if (!ok) platform_file_remove(g_helper_path);
    }
    if (!ok) {
        std::snprintf(msg, sizeof msg, "Failed to write rebuild helper: %s", g_helper_path);
        set_job_text(err, err_size, msg);
        return 0;
    }
    return 1;
}

// ---- the two jobs --------------------------------------------------------------------------------
// The common part of both jobs after their own checks: toolchain, Python, the script.
static int schedule(int pgo, const char* disc, char* out, size_t ocap, char* err, size_t ecap,
                    HostProgressFn progress, void* user) {
    if (!host_ensure_toolchain_with_progress(1, nullptr, err, ecap, progress, user)) return 0;
    if (!select_toolchain_and_python()) return set_job_text(err, ecap, kNoPython), 0;
    // The texts name the system that rebuilds once this program has ended.
    const std::string system = platform_system_name();
    report(progress, user, 0.4f,
           ("Scheduling " + system + (pgo ? " PGO optimize" : " rebuild") + " after exit\xE2\x80\xA6").c_str());
    if (!write_deferred_rebuild_helper(pgo, disc, err, ecap)) return 0;
    g_relaunch_is_helper = 1;
    set_job_text(out, ocap, g_helper_path);
    report(progress, user, 1.0f,
           ("Exiting so " + system + (pgo ? " can run PGO train + rebuild" : " can rebuild safely") + "\xE2\x80\xA6").c_str());
    return 1;
}

int host_rebuild_game(const char*, char* out, int out_size, char* err, int err_size,
                      HostProgressFn progress, void* user) {
    const size_t ecap = err_size > 0 ? static_cast<size_t>(err_size) : 0;
    g_relaunch_is_helper = 0;
    if (!g_ready || !g_build_dir[0]) return set_job_text(err, ecap, "CMake build environment is not available."), 0;
    if (!host_project_root()[0]) return set_job_text(err, ecap, "Project root is not available."), 0;
    return schedule(0, nullptr, out, out_size > 0 ? static_cast<size_t>(out_size) : 0, err, ecap, progress, user);
}

int host_pgo_optimize(const char* disc, char* out, int out_size, char* err, int err_size,
                      HostProgressFn progress, void* user) {
    const size_t ecap = err_size > 0 ? static_cast<size_t>(err_size) : 0;
    g_relaunch_is_helper = 0;
    if (!g_ready || !g_build_dir[0]) return set_job_text(err, ecap, "CMake build environment is not available."), 0;
    if (g_cfg && g_cfg->cmake_target && g_cfg->exe_basename && (host_project_root()[0] || discover_project_root()) &&
        sources_missing_now())
        return set_job_text(err, ecap,
                            "Generated game C is missing \xE2\x80\x94 finish Generate & rebuild in the setup wizard first."),
               0;
    if (!disc || !*disc || !tc_is_file(disc))
        return set_job_text(err, ecap, "Select a playable disc image before optimizing FMV."), 0;
    if (!host_project_root()[0]) return set_job_text(err, ecap, "Project root is not available."), 0;
    return schedule(1, disc, out, out_size > 0 ? static_cast<size_t>(out_size) : 0, err, ecap, progress, user);
}

// ---- end of the process --------------------------------------------------------------------------
// The script runs in a session of its own, shown by the console window beside the program when there
// is one (it also copies the script's lines to the standard output this process leaves it, and keeps
// the log); without it the script's output goes straight to the log.
static bool start_detached(const std::vector<std::string>& argv, bool helper, std::string* why) {
    PlatformDetachedOptions o;
    o.working_dir = host_project_root();
    if (!helper) return platform_spawn_detached_with(argv[0], argv, o, why);
    o.new_session = true;
    const std::string log = deferred_rebuild_log_path();
    char self[1100], folder[1100], console[1200];
    if (self_exe_path(self, sizeof self) && dirname_copy(folder, sizeof folder, self) &&
        join_path(console, sizeof console, folder, kConsoleName) && tc_is_file(console)) {
        std::vector<std::string> c = {console, "--title", std::string(g_display) + " - rebuilding", "--log", log, "--"};
        c.insert(c.end(), argv.begin(), argv.end());
        return platform_spawn_detached_with(console, c, o, why);
    }
    o.output_log = log;
    return platform_spawn_detached_with(argv[0], argv, o, why);
}

[[noreturn]] void vessik_codegen_host_relaunch_to(const char* relaunch, const char* disc) {
    if (!relaunch || !*relaunch) {
        std::fprintf(stderr, "vessik-codegen: relaunch requested but no path\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    const char* product = g_exe_path[0] ? g_exe_path : relaunch;
    const char* root = host_project_root();
    char p[1200];
    if (disc && *disc) {
        write_sidecar_near_exe(product, "disc.cfg", disc);
        write_line_file("disc.cfg", disc);
        if (root[0] && join_path(p, sizeof p, root, "disc.cfg")) write_line_file(p, disc);
    } else {
        sync_project_disc_cfg_to_product(product);
    }
    sync_project_settings_to_product(product);

    char bios[1100] = "", line[1100];
    if (g_wizard_bios[0] && tc_is_file(g_wizard_bios) && absolutize_existing_file(g_wizard_bios, bios, sizeof bios)) {
    } else if (g_wizard_bios_explicit) {
        bios[0] = 0;
        write_sidecar_near_exe(product, "bios.cfg", nullptr);
        write_line_file("bios.cfg", nullptr);
        if (root[0] && join_path(p, sizeof p, root, "bios.cfg")) write_line_file(p, nullptr);
        if (g_build_dir[0] && join_path(p, sizeof p, g_build_dir, "bios.cfg")) write_line_file(p, nullptr);
    } else {
        const bool read = read_line_file("bios.cfg", line, sizeof line) ||
                          (!tc_is_file("bios.cfg") && root[0] && join_path(p, sizeof p, root, "bios.cfg") &&
                           read_line_file(p, line, sizeof line));
        if (read && !absolutize_existing_file(line, bios, sizeof bios)) bios[0] = 0;
    }
    if (bios[0]) {
        std::memcpy(g_wizard_bios, bios, sizeof bios);
        write_sidecar_near_exe(product, "bios.cfg", bios);
        write_line_file("bios.cfg", bios);
        if (root[0] && join_path(p, sizeof p, root, "bios.cfg")) write_line_file(p, bios);
    }

    std::string why;
    bool started;
    if (g_relaunch_is_helper) {
        std::fprintf(stderr, "vessik-codegen: starting deferred rebuild helper\n");
        started = start_detached({"/bin/sh", relaunch}, true, &why);
    } else {
        std::fprintf(stderr, "vessik-codegen: relaunching %s\n", relaunch);
        started = start_detached({relaunch, "--launcher"}, false, &why);
    }
    if (!started) {
        std::fprintf(stderr, "vessik-codegen: CreateProcess failed\nvessik-codegen: %s\n", why.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

