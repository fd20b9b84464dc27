// Setup side of the code-generation host: the entry points the process entry calls — forwarding
// a start to the built product (and the "--setup-selfcheck" answer), and filling the launcher's
// game information with the setup actions, texts and callbacks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/config/env/env_record.h"
#include "runtime/native/codegen_host_impl.h"
#include "runtime/native/codegen_toolchain.h"
#include "runtime/native/codegen_toolchain_impl.h"
#include "runtime/platform/relaunch.h"

// Decides what a start of the setup host becomes: a JSON self-check answer, a hand-over to the
// built product, or a start of the host itself with a filled setup plan.
// vessik_codegen_host_forward_if_built handles the first two and returns when neither applies;
// codegen_host_plan_setup fills the plan. Each path links the config before it looks for the
// project root, because later steps work through shared state: the config behind cfg_text, the
// root and the g_ paths.
static bool cfg_usable(const CodegenHostConfig* cfg) { return cfg && cfg->cmake_target && cfg->exe_basename; }

static bool force_setup_on() {
    return codegen_env_on(cfg_text(&CodegenHostConfig::force_setup_env, "VESSIK_FORCE_SETUP"));
}

// ---- self-check ------------------------------------------------------------------------------------
static std::string json_string(const char* text) {
    // Backslashes and quotes get a backslash in front, so the path C:\game comes out as
    // "C:\\game"; null gives an empty JSON string.
    std::string s = "\"";
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\\' || *p == '"') s += '\\';
        s += *p;
    }
    return s + "\"";
}

// Whether the project's game.toml switches the overlay cache on (the last such line wins).
static bool overlay_cache_configured() {
    char p[1100];
    if (!join_path(p, sizeof p, host_project_root(), "game.toml")) return false;
    FILE* f = std::fopen(p, "r");
    if (!f) return false;
    bool on = false;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        const char* s = line;
        while (*s == ' ' || *s == '\t') ++s;
        // Only the first 13 characters are compared, so a longer key such as overlay_cache_dir
        // gets past this line; the test for = below rejects it, because its next character is an
        // underscore.
        if (std::strncmp(s, "overlay_cache", 13) != 0) continue;
        s += 13;
        while (*s == ' ' || *s == '\t') ++s;
        if (*s != '=') continue;
        ++s;
        while (*s == ' ' || *s == '\t') ++s;
        on = std::strncmp(s, "true", 4) == 0;
    }
    std::fclose(f);
    return on;
}

// Writes one JSON object to standard output and ends the process: exit code 0 when the sources are
// present, 2 when they are missing, and 1 when the config is unusable or no project root is found.
[[noreturn]] static void self_check(const CodegenHostConfig* cfg) {
    if (!cfg_usable(cfg)) {
        std::fputs("{\"error\": \"no codegen host config linked\"}\n", stdout);
        std::fflush(stdout);
        std::exit(1);
    }
    codegen_host_link(cfg);
    if (!host_project_root()[0] && !discover_project_root()) {
        std::fputs("{\"error\": \"project root not found\"}\n", stdout);
        std::fflush(stdout);
        std::exit(1);
    }
    const bool missing = sources_missing_now();
    const bool dispatch = game_dispatch_present();
    const bool backends = !bios_backends_missing();
    char crc[16];
    std::snprintf(crc, sizeof crc, "0x%08lX", kScph1001Crc32);
    std::vector<std::pair<std::string, std::string>> members = {
        {"display_name", json_string(cfg_text(&CodegenHostConfig::display_name, "Game"))},
        {"project_root", json_string(host_project_root())},
        {"expected_bios_stem", json_string("SCPH1001")},
        {"expected_bios_id", json_string("SCPH-1001")},
        {"expected_bios_crc32", json_string(crc)},
        {"game_dispatch", json_string(cfg_game_dispatch())},
        {"game_dispatch_present", dispatch ? "true" : "false"},
        {"bios_backends_present", backends ? "true" : "false"},
        {"sources_missing", missing ? "true" : "false"},
        {"overlay_cache_configured", overlay_cache_configured() ? "true" : "false"},
    };
    g_tc_repair_note[0] = 0;
    host_select_toolchain();
    members.push_back({"toolchain_ready", host_portable_cmake_ready() ? "true" : "false"});
    members.push_back({"toolchain_note", json_string(g_tc_repair_note)});
    std::string out = "{\n";
    for (size_t i = 0; i < members.size(); ++i)
        out += (i ? ",\n" : "") + std::string("  \"") + members[i].first + "\": " + members[i].second;
    out += "\n}\n";
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    std::exit(missing ? 2 : 0);
}

// ---- forward ---------------------------------------------------------------------------------------
void vessik_codegen_host_forward_if_built(const CodegenHostConfig* cfg, int argc, char** argv) {
    // Looked for before the other tests, so the self-check is answered even when forwarding is
    // switched off or setup is forced.
    for (int i = 1; i < argc && argv && argv[i]; ++i)
        if (!std::strcmp(argv[i], "--setup-selfcheck")) self_check(cfg);
    if (!cfg_usable(cfg) || vessik_env_record().native.vessik_no_forward.on) return;
    codegen_host_link(cfg);
    if (force_setup_on()) return;
    // A setup host whose sources are missing runs its own launcher, so that the player can Generate.
    if ((host_project_root()[0] || discover_project_root()) && sources_missing_now()) return;
    if (!discover_project_root() || !resolve_build_paths() || !tc_is_file(g_exe_path)) return;
    char self[1100];
    // If the product is this very executable, starting it would lead back here and forward again
    // without end; when the own path cannot be found, the host does not forward either.
    if (!self_exe_path(self, sizeof self) || host_paths_same_file(self, g_exe_path)) return;
    std::fprintf(stderr, "vessik-codegen: setup host forwarding to product build:\n  %s\n", g_exe_path);
    sync_project_disc_cfg_to_product(g_exe_path);
    sync_project_settings_to_product(g_exe_path);

    // The argument vector within the 4096-byte command line of the product's start.
    std::vector<std::string> args = {g_exe_path};
    // The program path costs its length plus 2 and each argument its length plus 3, so --headless,
    // 10 characters long, counts as 13.
    size_t length = std::strlen(g_exe_path) + 2;
    bool launcher_given = false;
    for (int i = 1; i < argc && argv[i]; ++i) {
        const size_t add = std::strlen(argv[i]) + 3;
        // Copying stops at the first argument that would pass 4095, so the product gets an
        // unbroken leading run of the arguments, never one with a gap.
        if (length + add > 4095) break;
        length += add;
        args.emplace_back(argv[i]);
        for (const char* s : {"--launcher", "--no-launcher", "--headless", "--headless-opengl", "--hidden-window"})
            launcher_given = launcher_given || !std::strcmp(argv[i], s);
    }
    const EnvHostSwitches& env = vessik_env_record().host;
    // The launcher is asked for only when neither the arguments nor the environment have already
    // chosen a mode.
    if (!launcher_given && !env.no_launcher.on && !env.headless.on && length + 12 <= 4095)
        args.emplace_back("--launcher");
    // The start becomes the product's: from the caller's folder, so that the paths it was given mean
    // what they meant to the caller, and with the product's exit code for whoever waits for it.
    std::fflush(stdout);
    std::fflush(stderr);
    std::string why;
    platform_replace_process(g_exe_path, args, &why);
    // Reached only when the replacement failed; the function then returns and the caller goes on
    // in the setup host.
    std::fprintf(stderr, "vessik-codegen: failed to start product exe (error %s)\n", why.c_str());
}

// ---- setup of this start ----------------------------------------------------------------------------
static const char kDeferredHint[] =
    "Uses your disc with the local vessik SDK to regenerate generated/, then quits and rebuilds via a helper so the "
    "running .exe is not locked.";
static const char kManualHint[] =
    "Regenerates generated/ with the local vessik SDK. Build dir could not be resolved \xE2\x80\x94 rebuild manually, "
    "then relaunch.";

void codegen_host_plan_setup(const CodegenHostConfig* cfg, CodegenSetupPlan* plan) {
    *plan = CodegenSetupPlan{};
    if (!cfg_usable(cfg)) return;
    codegen_host_reset();
    codegen_host_link(cfg);
    const bool forced = force_setup_on();
    plan->linked = 1;
    if (!discover_project_root()) {
        plan->setup_required = forced ? 1 : 0;
        return;
    }
    resolve_cli_path(host_project_root(), g_cli_path, sizeof g_cli_path);
    if (!join_path(g_game_toml, sizeof g_game_toml, host_project_root(),
                   cfg_text(&CodegenHostConfig::config_file, "game.toml")) ||
        !tc_is_file(g_game_toml)) {
        // The path is emptied again when no config file is found there; the plan stays linked but
        // offers no generation.
        g_game_toml[0] = 0;
        return;
    }
    g_ready = 1;
    select_toolchain_and_python();
    load_game_toml_disc_roster();
    if (codegen_host_disc_count() >= 2) {
        plan->disc_count = codegen_host_disc_count();
        plan->discs = codegen_host_disc_roster();
    }
    plan->generate_available = 1;
    plan->generate_done_text = "Sources ready \xE2\x80\x94 building\xE2\x80\xA6";
    // A known build folder lets the action rebuild as well; otherwise the label, hint and closing
    // text all switch to the manual rebuild.
    if (resolve_build_paths()) {
        plan->build_dir_known = 1;
        plan->generate_action_label = "Generate & rebuild\xE2\x80\xA6";
        plan->generate_action_hint = cfg_text(&CodegenHostConfig::hint_deferred_rebuild, kDeferredHint);
    } else {
        plan->generate_action_label = "Generate sources\xE2\x80\xA6";
        plan->generate_action_hint = cfg_text(&CodegenHostConfig::hint_manual_rebuild, kManualHint);
        plan->generate_done_text = "Sources generated. Rebuild manually, then relaunch.";
    }
    if (sources_missing_now()) {
        plan->setup_required = 1;
        // With setup forced the hint chosen above stays; otherwise the loop breaker note, if there
        // is one, takes its place.
        if (!forced)
            if (const char* note = host_loop_breaker_note()) plan->generate_action_hint = note;
        return;
    }
    // Reached only with the sources present, so the generate stamp survives both a start with
    // missing sources, which returned above, and a forced one.
    if (forced) plan->setup_required = 1;
    else host_clear_generate_stamp();
}
