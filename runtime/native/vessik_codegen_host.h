// vessik_codegen_host.h — the setup side of the code-generation host.
//
// Unpacked from the distribution the game's executable is a setup host: it carries the runtime and
// the launcher but not the game's generated code. This module finds the game's source project on
// disk (the folder holding the marker file and the generator script), records the player's BIOS
// and disc choices in the "bios.cfg" and "disc.cfg" sidecars, runs the project's code generator on
// the player's disc, writes the deferred rebuild script that builds the product after this process
// has ended, and, once the product exists, forwards every start to it.
//
// The game names itself through a `CodegenHostConfig` (the game binding's `kCodegenConfig`); the
// runtime names no game. State is module-level and unlocked: the entry points run on the main
// thread, the jobs on the launcher's job worker, one at a time. Texts for the player go into the
// caller's error buffer; diagnostics go to standard error with the "vessik-codegen: " prefix. Every
// joined path is bounded: a step whose path would not fit is skipped or fails, never truncated.
// Every child program is started with an argument vector, never through a shell.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/native/codegen_toolchain.h"  // HostProgressFn

// The game's description for the host; a null or empty text falls back to its default.
struct CodegenHostConfig {
    const char* display_name;            // "Game"
    const char* project_root_env;        // "VESSIK_PROJECT_ROOT"
    const char* build_dir_env;           // "VESSIK_BUILD_DIR"
    const char* force_setup_env;         // "VESSIK_FORCE_SETUP"
    const char* cli_script;              // "vessik/vessik_cli.py", relative to the project root
    const char* project_marker;          // "game.toml"
    const char* config_file;             // "game.toml"
    const char* game_dispatch;           // "generated/SKTW_402.18_dispatch.c"
    const char* build_dir_name;          // "build" first, "build-release" as the last resort
    const char* cmake_target;            // required
    const char* exe_basename;            // required
    const char* hint_inprocess_rebuild;  // not read
    const char* hint_deferred_rebuild;   // Generate hint with a build directory
    const char* hint_manual_rebuild;     // Generate hint without one
};

// One disc of the roster read from game.toml (the launcher's disc record has the same fields).
struct CodegenDisc {
    int32_t number;  // from 1
    const char* label;
    const char* path;
};

// What the launcher offers for this start, worked out by `codegen_host_plan_setup`; the launcher's
// side of the host (runtime/host/codegen_host_launcher.h) turns it into the game information.
struct CodegenSetupPlan {
    int linked;             // the record is usable
    int setup_required;     // first-run setup must run (with Generate)
    int generate_available; // the project, its generator and its configuration were found
    int build_dir_known;    // rebuild, PGO and toolchain actions are offered
    int disc_count;         // the roster, when it has two or more discs
    const CodegenDisc* discs;
    const char* generate_done_text;
    const char* generate_action_label;
    const char* generate_action_hint;
};

// ---- entry points (main thread) ----------------------------------------------------------------
// Forwards this start to the built product, or answers "--setup-selfcheck"; returns only when the
// start stays in this process.
void vessik_codegen_host_forward_if_built(const CodegenHostConfig* cfg, int argc, char** argv);
// Resets the host's state, links the record and works out the setup of this start. Without a
// usable record the plan stays all zero.
void codegen_host_plan_setup(const CodegenHostConfig* cfg, CodegenSetupPlan* plan);
// After the launcher's play-after-rebuild result, with the launcher's relaunch path: hands the
// setup choices to the product and starts the deferred rebuild script or the relaunch program.
// Never returns.
[[noreturn]] void vessik_codegen_host_relaunch_to(const char* relaunch_path, const char* disc_path);
// 1 when the generated sources are missing (links the record).
int vessik_codegen_host_sources_missing(const CodegenHostConfig* cfg);

// ---- project root, build paths, roster (Part of the host every other step stands on) -----------
// Links the record and copies its names (what forward and apply do first); null unlinks.
void codegen_host_link(const CodegenHostConfig* cfg);
// Clears the paths, the roster, the readiness and the toolchain selection; the record stays linked.
void codegen_host_reset();
// Forgets the BIOS and disc choices the player made in this process.
void codegen_host_forget_choices();
int discover_project_root();
int looks_like_project_root(const char* dir);
int walk_up_for_project_root(const char* start);
int try_morvast_src_current(const char* start);
int resolve_build_paths();
void load_game_toml_disc_roster();
const char* codegen_host_project_root();
const char* codegen_host_cli_path();
const char* codegen_host_game_toml();
const char* codegen_host_build_dir();
const char* codegen_host_exe_path();
const char* codegen_host_helper_path();
int codegen_host_ready();
int codegen_host_relaunch_is_helper();
int codegen_host_disc_count();                  // 0: no roster (fewer than two discs)
const CodegenDisc* codegen_host_disc_roster();
const char* codegen_host_wizard_bios();
int codegen_host_wizard_bios_explicit();
int codegen_host_wizard_disc_count();
const char* codegen_host_wizard_disc(int i);

// ---- setup choices and the sidecars ------------------------------------------------------------
int host_persist_setup(void* user, const char* disc_path, const char* bios_path);
int host_persist_setup_discs(void* user, const char* const* disc_paths, int count, const char* bios_path);
void write_sidecar_near_exe(const char* exe_path, const char* name, const char* content);
void sync_project_settings_to_product(const char* exe_path);
void sync_project_disc_cfg_to_product(const char* exe_path);

// ---- the generate job ----------------------------------------------------------------------------
int host_prepare_generate(const char* disc, char* out, int out_size, char* err, int err_size,
                          HostProgressFn progress, void* user);
int host_preflight_project_root(char* err, size_t err_size);
void handle_progress_line(const char* line, HostProgressFn progress, void* user);
int bios_backends_missing();
const char* host_loop_breaker_note();
void host_clear_generate_stamp();
// The CRC-32 of the SCPH-1001 BIOS image, the only retail image the setup adopts by itself.
inline constexpr unsigned long kScph1001Crc32 = 0x37157331ul;

// ---- the deferred rebuild ------------------------------------------------------------------------
int host_rebuild_game(const char* disc, char* out, int out_size, char* err, int err_size,
                      HostProgressFn progress, void* user);
int host_pgo_optimize(const char* disc, char* out, int out_size, char* err, int err_size,
                      HostProgressFn progress, void* user);
// Writes "holvan_deferred_rebuild.sh" into the build directory: nonzero when all of it was written.
int write_deferred_rebuild_helper(int pgo, const char* disc, char* err, size_t err_size);
// The script's text (what the writer puts into the file), for a parent of process id `parent_pid`.
bool deferred_rebuild_script_text(int pgo, const char* disc, unsigned long parent_pid, char* out, size_t cap);

// ---- shared routines of the host (the toolchain side uses them too) -----------------------------
// Runs the argument vector with the project root as working folder and waits without a time limit.
// 1 when it ran (its exit status in `exit_code`), 0 when it did not start (`exit_code` untouched).
int run_cmdline_wait(const char* const* argv, int* exit_code);
// The absolute path of an existing file: `path` itself, else relative to the project root, else
// relative to the product executable's folder. 1 with `out` filled, else 0.
int absolutize_existing_file(const char* path, char* out, size_t cap);
// The generator script below `root`: the record's `cli_script`, else "vessik/vessik_cli.py".
int resolve_cli_path(const char* root, char* out, size_t cap);
