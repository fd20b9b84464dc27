// launcher_paks.h — controller paks of the family's Nintendo 64 port: which console ports take a
// pak, the pak kind of each ("None", "Transfer Pak", "Rumble Pak"), the Transfer Pak's Game Boy
// cartridge and battery save, the host's inspection and refusal of that pair, and the launch
// blocker that holds Play while a chosen Transfer Pak cannot be used.
//
// The pak choice lives in the settings record (`pak_override`, `tpak_rom`, `tpak_save`) unless the
// host hands over its own choice array. Reports, refusals and readability are worked out again at
// init, on every file change and before launch. A console whose profile row has no paks and whose
// host gives no pak count (this program's) has no pak ports, so every operation here is inert.
// Every operation does nothing (or answers 0, or -1 for the blocker) without a model or for a port
// outside 0 .. pak ports - 1. UI thread only; the options and the choice array are process-wide.
#pragma once

#include <cstdint>

struct LauncherModel;

enum { LAUNCHER_PAK_NONE = 0, LAUNCHER_PAK_TRANSFER = 1, LAUNCHER_PAK_RUMBLE = 2 };
extern const char* const kPakKinds[3];

// The host's entry: its pak choice array (4 kinds, or null) and the offered kinds besides "None"
// (bit k - 1 offers kind k; reset to 1 when there is no array).
extern "C" void holvan_launcher_set_n64_pak_options(int32_t options, int32_t* choices);
int32_t launcher_model_n64_pak_options(const LauncherModel* m);

int launcher_model_pak_ports(const LauncherModel* m);
int launcher_model_n64_pak_kind(const LauncherModel* m, int port);
void launcher_model_set_n64_pak_kind(LauncherModel* m, int port, int kind);
int launcher_model_tpak_enabled(const LauncherModel* m, int port);
void launcher_model_toggle_tpak(LauncherModel* m, int port);
// Choose the cartridge or its save (null or empty clears); a file the host refuses leaves the
// previous choice and puts the reason in `tpak_refusal`.
void launcher_model_set_tpak_rom(LauncherModel* m, int port, const char* path);
void launcher_model_set_tpak_save(LauncherModel* m, int port, const char* path);
void launcher_model_clear_tpak(LauncherModel* m, int port);
// Inspects every pak port (init runs it).
void launcher_model_inspect_paks(LauncherModel* m);
void launcher_model_refresh_tpak_files(LauncherModel* m);
int launcher_model_tpak_file_readable(const char* path);
// The first port whose Transfer Pak stops Play, or -1.
int launcher_model_tpak_blocking_port(const LauncherModel* m);
