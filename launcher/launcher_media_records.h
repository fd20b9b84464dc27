// launcher_media_records.h — the records through which the launcher asks the host about media:
// whether a disc and a BIOS will work, what a memory-card file holds, and the two preparation jobs
// (build a BIOS module, convert a raw disc dump). The launcher declares them and reads what the
// host writes; the host's callbacks fill them (runtime/host/launcher_media.h). Plain C layout.
#pragma once

#include <cstdint>

extern "C" {

// Disc verification; the host zeroes the record before filling it.
struct HolvanLauncherCDiscVerify {
    char serial[16];
    char region[8];
    uint32_t has_filesystem;
    uint32_t state;  // 1 ok, 2 warning, 3 refused
    uint32_t track_count;
    uint32_t netplay_ok;
    char toc_fingerprint[65];
    char detail[160];
    uint32_t regional_handoff;
    uint32_t roster_status;  // 0 not judged, 1 one of the game's serials, 2 not
    char expected_serials[96];
};

// BIOS verification; the fifth field is the launcher's own (this host leaves it 0, read like `ok`).
struct HolvanLauncherCBiosVerify {
    int32_t ok;
    int32_t crc_mismatch;
    char message[160];
    int32_t needs_prepare;
    int32_t reserved;
};

struct HolvanLauncherCMemcard {
    int32_t formatted;
    int32_t used_blocks;
    uint8_t block_used[15];
};

typedef void (*HolvanLauncherProgressFn)(void* user, float fraction, const char* text);

typedef int (*HolvanDiscVerifyFn)(const char* path, HolvanLauncherCDiscVerify* out);
typedef int (*HolvanBiosVerifyFn)(const char* path, HolvanLauncherCBiosVerify* out);
typedef int (*HolvanMemcardInspectFn)(const char* path, HolvanLauncherCMemcard* out);
typedef int (*HolvanBiosPrepareFn)(const char* path, char* error, int error_size, HolvanLauncherProgressFn progress,
                                   void* user);
typedef int (*HolvanPrepareDiscFn)(const char* source, char* out_path, int out_size, char* error, int error_size);

// The media callbacks of the launcher's game description (the rest of the record belongs to the
// launcher shell).
struct HolvanLauncherCGameInfo {
    HolvanDiscVerifyFn ae_disc_verify;
    HolvanBiosVerifyFn ae_bios_verify;
    HolvanMemcardInspectFn ae_memcard_inspect;
    HolvanBiosPrepareFn ae_bios_prepare;
    HolvanPrepareDiscFn ae_prepare_disc;  // null when tools/prepare_disc.py is not near the executable
};

}  // extern "C"
