// codegen_host_impl.h — what the parts of the setup side of the code-generation host share: its
// module state and a few bounded helpers. Not for use outside codegen_host_*.cpp.
#pragma once

#include <cstddef>

#include "runtime/native/vessik_codegen_host.h"

// The project root lives in the toolchain side's buffer (host_set_project_root); the setup side
// accepts roots of at most 1023 characters.
inline constexpr size_t kRootCap = 1024;

extern const CodegenHostConfig* g_cfg;
extern char g_cli_path[1100];
extern char g_game_toml[1100];
extern char g_build_dir[1100];
extern char g_exe_path[1100];
extern char g_helper_path[1100];
extern char g_display[128];
extern char g_cmake_target[256];
extern char g_exe_basename[256];
extern int g_ready;
extern int g_relaunch_is_helper;
extern char g_wizard_bios[1100];
extern int g_wizard_bios_explicit;

// The record's text, or `fallback` when it is null or empty (also without a record).
const char* cfg_text(const char* CodegenHostConfig::*field, const char* fallback);
const char* cfg_game_dispatch();
// A flag switch the configuration names, on: set to a non-empty value whose first character is
// not '0'.
bool codegen_env_on(const char* name);
// Bounded formatting: false (and `out` emptied) when the text would not fit.
bool fmt_fit(char* out, size_t cap, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// Copies a text into a job's buffer (cut to it), tolerating a null buffer or a size of 0.
void set_job_text(char* out, size_t cap, const char* text);
// The game's dispatch file below the project root, when it fits 1100 bytes and is a file.
bool game_dispatch_present();
bool sources_missing_now();
// The executable's own path (at most 1099 characters); false when unknown.
bool self_exe_path(char* out, size_t cap);
// A line of the progress callback (skipped without one).
void report(HostProgressFn progress, void* user, float fraction, const char* text);
// The user's temporary folder ($TMPDIR, else the system's).
bool temp_folder(char* out, size_t cap);
// Selects a toolchain pack (discovery and, on a hit, activation) and looks for Python.
int select_toolchain_and_python();
