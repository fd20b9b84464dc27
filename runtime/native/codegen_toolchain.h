// codegen_toolchain.h — the toolchain side of the code-generation host (vessik_codegen_host).
//
// The host rebuilds the game with a portable "toolchain pack" (CMake, Clang, a linker, optionally
// Python) installed per user in shared cache folders. This module finds a pack, proves it healthy,
// puts it into the process environment for every child program, repairs the cache folders, and
// installs packs from an archive or from the latest release. Child programs are started with an
// argument vector, never through a shell. Every change to a toolchain folder obeys
// VESSIK_TOOLCHAIN_READONLY. State is module-level; callers must not overlap (the launcher runs one
// toolchain job at a time). Texts for the player go into the caller's error buffer, diagnostics to
// standard error with the "vessik-codegen: " prefix.
#pragma once

#include <cstddef>

// Progress of a long job: user value, fraction from 0 to 1, text.
typedef void (*HostProgressFn)(void* user, float fraction, const char* text);

// ---- project root (found by the setup side of the host) ----------------------------------------
void host_set_project_root(const char* root);  // null or empty: not known
const char* host_project_root();

// ---- versions and health -------------------------------------------------------------------------
// -1, 0 or 1; suffixes after the numbers are ignored, a leading v before a digit is skipped.
int version_cmp(const char* a, const char* b);
// The "version" string of the pack root's morvast-toolchain.json (out of 64 bytes).
int read_pack_version(const char* pack_root, char* out);
int active_toolchain_meets_min();
// Runs cmake and clang --version and compiles and links a one-line program; sets the step text.
int toolchain_bin_is_healthy(const char* bin);
int cmake_path_runs(const char* program);
const char* toolchain_check_step();

// ---- discovery and activation --------------------------------------------------------------------
int collect_toolchain_cache_bases(char out[12][1400]);
// The first cache base whose path contains "morvast", else the first one (out of 1400 bytes).
int shared_toolchain_cache_base(char* out);
int pack_root_has_cmake_direct(const char* folder);
int toolchain_bin_has_cmake(const char* bin, char* out, size_t cap);
int resolve_toolchain_bin_under(const char* folder, char* out, size_t cap);
int unwrap_toolchain_pack_root(const char* folder, char* out);
int resolve_toolchain_bin(char* out, size_t cap);
void write_project_toolchain_stamp(const char* bin);
void clear_project_toolchain_stamp();
int python_path_is_store(const char* path);
int python_exe_under_py_root(const char* folder, char* out, size_t cap);
void activate_toolchain_path();
// Empties the selection and runs discovery and, on a hit, activation: 1 when a pack is selected.
int host_select_toolchain();
const char* host_selected_toolchain_bin();     // g_toolchain_bin, empty when none
void host_pin_toolchain_bin(const char* bin);  // the bin folder the code generator reported
int toolchain_rejected_count();
const char* toolchain_rejected_bin(int i);
// Forgets every choice of this process (selection, pin, programs, rejected list, note).
void host_toolchain_reset();

// ---- Python and CMake ----------------------------------------------------------------------------
int find_python();
int find_toolchain_python();
int find_cmake();
const char* host_python();
const char* host_cmake();

// With no pack, the build tools on the search path serve: CMake that runs and is no older than the
// project's CMakeLists.txt asks for, Ninja or make, and a C++ compiler (c++, g++ or clang++)
// that compiles and links a one-line program. 0 with the reason in `why` (may be null) otherwise.
int host_system_build_tools_ready(char* why, size_t cap);

// ---- folders, pointers and repair ------------------------------------------------------------------
int set_dir_aside(const char* path, char* out);  // out of 1500 bytes
// 0 leave the entry, 1 it can be put back (former path in out), 2 its former name is taken.
int aside_entry_fate(const char* base, const char* name, char* out);  // out of 1800 bytes
unsigned toolchain_aside_error();
void toolchain_put_back_set_aside();
int junction_dir(const char* link, const char* target);
void set_toolchain_latest_pointer(const char* base, const char* pack_folder);
int heal_broken_toolchain_pointers();
int harvest_store_python_toolchain(int copy);
void migrate_legacy_vessik_toolchain();
int activate_installed_pack_root(const char* folder);

// ---- installation --------------------------------------------------------------------------------
int host_install_toolchain_from_zip(const char* archive, HostProgressFn progress, void* user, char* err,
                                    size_t err_size);
int host_download_and_install_toolchain(HostProgressFn progress, void* user, char* err, size_t err_size);

// ---- service entry points ------------------------------------------------------------------------
// Modes: 0 make ready without downloading, 1 download when needed, 2 install anew.
int host_ensure_toolchain_with_progress(int mode, const char* archive, char* err, size_t err_size,
                                        HostProgressFn progress, void* user);
int host_toolchain_is_ready();
int host_portable_cmake_ready();
int host_toolchain_update_available(char* local, size_t local_size, char* remote, size_t remote_size);
void host_local_toolchain_version(char* out, size_t size);
int host_remote_toolchain_version(char* out, size_t size);
const char* host_toolchain_repair_note();  // null when there is none

// The release asset's name and the addresses it is fetched from: build-time defaults, replaced by
// VESSIK_TOOLCHAIN_RELEASE_WEB, VESSIK_TOOLCHAIN_RELEASE_API and VESSIK_TOOLCHAIN_REPO when set.
const char* toolchain_asset_name();
