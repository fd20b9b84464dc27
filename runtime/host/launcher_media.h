// launcher_media.h — the host callbacks the launcher calls to check media before Play: disc and
// BIOS verification, memory-card inspection, and the two preparation jobs (a BIOS module build,
// the conversion of a raw 2448-byte-sector disc dump into a cue/bin pair by tools/prepare_disc.py).
//
// Verification and inspection run on the launcher's thread (the main thread) and write the module
// state below without locks; the two preparation jobs run on the launcher's job thread and touch
// only their arguments, the file system, the outside tools and the BIOS module builder. Start-up's
// disc-check mode also runs `ae_disc_verify`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "launcher/capi/launcher_capi.h"

// Written by the callbacks.
extern std::filesystem::path g_launcher_disc_path;
extern std::string g_session_disc_fp;
extern bool g_session_netplay_disc_ok;
// Read by the callbacks; start-up fills them.
extern std::string g_lnch_expected_serial;
extern uint32_t g_lnch_expected_crc;
extern bool g_lnch_has_crc;
extern bool g_lnch_netplay_available;
extern bool g_lnch_can_regen;
extern std::string g_lnch_argv0;

extern "C" {
int ae_disc_verify(const char* path, HolvanLauncherCDiscVerify* out);
int ae_bios_verify(const char* path, HolvanLauncherCBiosVerify* out);
int ae_memcard_inspect(const char* path, HolvanLauncherCMemcard* out);
int ae_bios_prepare(const char* path, char* error, int error_size, HolvanLauncherProgressFn progress, void* user);
int ae_prepare_disc(const char* source, char* out_path, int out_size, char* error, int error_size);
}

struct AeBiosPrepareProgress {
    HolvanLauncherProgressFn fn;
    void* user;
};
// Forwards to the job's progress callback when both are set.
void ae_bios_prepare_progress(void* pair, float fraction, const char* text);

// ae_prepare_disc with the executable's folder given (the callback uses the running executable's).
int launcher_prepare_disc_in(const std::filesystem::path& exe_dir, const char* source, char* out_path, int out_size,
                             char* error, int error_size);
// The folder holding tools/prepare_disc.py at or above `exe_dir`, else empty.
std::filesystem::path launcher_prepare_disc_root(const std::filesystem::path& exe_dir);
