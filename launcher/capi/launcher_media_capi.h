/* launcher_media_capi.h — the records through which the launcher asks the host about media:
 * whether a disc and a BIOS will work, what a memory-card file holds, one disc of a multi-disc set,
 * and the two preparation jobs (build a BIOS module, convert a raw disc dump). The launcher declares
 * them and reads what the host writes; the host's callbacks fill them (runtime/host/launcher_media.h).
 * Plain C layout; launcher_capi_layout.h pins every offset. */
#ifndef HOLVAN_LAUNCHER_MEDIA_CAPI_H
#define HOLVAN_LAUNCHER_MEDIA_CAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Disc verification of one image path; the caller zeroes the record, the host returns 1 when it
 * filled it. The launcher's names for two fields: `has_filesystem` is "recognised" (the disc reads
 * as this game's kind of disc), `state` is the verdict. */
typedef struct HolvanLauncherCDiscVerify {
    char serial[16];  /* the boot serial, or the one the game expects when the disc has none */
    char region[8];
    uint32_t has_filesystem;
    uint32_t state;  /* verdict: 1 ok, 2 warning, 3 refused */
    uint32_t track_count;
    uint32_t netplay_ok;  /* the content is what this build and a pending match need */
    char toc_fingerprint[65];  /* 64 hexadecimal digits */
    char detail[160];
    uint32_t regional_handoff;  /* the disc belongs to another regional executable */
    uint32_t roster_status;     /* 0 not judged, 1 one of the game's serials, 2 none of them */
    char expected_serials[96];
} HolvanLauncherCDiscVerify;

/* BIOS verification; an empty path asks about the built-in BIOS. */
typedef struct HolvanLauncherCBiosVerify {
    int32_t ok;
    int32_t crc_mismatch;
    char message[160];
    int32_t needs_prepare;
    int32_t not_required;  /* no BIOS is needed at all (never set by this host) */
} HolvanLauncherCBiosVerify;

/* Summary of one memory-card file. */
typedef struct HolvanLauncherCMemcard {
    int32_t formatted;  /* a 131,072-byte file starting with "MC" */
    int32_t used_blocks;
    uint8_t block_used[15];  /* 1 where directory block i starts a save */
} HolvanLauncherCMemcard;

/* One disc of a multi-disc set. */
typedef struct HolvanLauncherCDisc {
    int32_t number;     /* 1-based; 0 or less: the row's position plus one */
    const char* label;  /* may be null */
    const char* path;   /* absolute */
} HolvanLauncherCDisc;

typedef void (*HolvanLauncherProgressFn)(void* user, float fraction, const char* text);

typedef int (*HolvanDiscVerifyFn)(const char* path, HolvanLauncherCDiscVerify* out);
typedef int (*HolvanBiosVerifyFn)(const char* path, HolvanLauncherCBiosVerify* out);
typedef int (*HolvanMemcardInspectFn)(const char* path, HolvanLauncherCMemcard* out);
typedef int (*HolvanBiosPrepareFn)(const char* path, char* error, int error_size, HolvanLauncherProgressFn progress,
                                   void* user);
typedef int (*HolvanPrepareDiscFn)(const char* source, char* out_path, int out_size, char* error, int error_size);

#ifdef __cplusplus
}
#endif

#endif
