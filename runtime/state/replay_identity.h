// replay_identity.h — who a replay belongs to, and the state-identity digests.
//
// A replay plays only on the game, disc image, BIOS and boot mode it was recorded with; another
// build or executable only warns. The identity is four texts (build, boot serial, BIOS name, boot
// mode) and a disc digest: the SHA-256 of a single image file (kind 2), or of a cue sheet and its
// tracks (kind 1: the cue file's own digest, then a newline and each BINARY track's digest). The
// disc is read whole, so its digest is computed once per session, on the first identity request.
//
// Start-up sets the source (`replay_identity_set_product`) at every session start; the replay
// session asks for the current identity when a recording or a playback starts and compares a
// recorded identity with it (`replay_identity_check`). The `source_stateio_*` digests (file,
// executable, input-route file, the `PSX_*` configuration environment) are offered to other callers;
// the overlay compiler uses the file digest. Emulation thread; the statics take no lock.
#pragma once

#include <cstddef>
#include <cstdint>

struct ReplayIdentity {
    char build[128];
    char serial[128];
    char bios[128];
    char boot_mode[128];
    uint32_t disc_digest_kind;  // 1 cue sheet and tracks, 2 single image file
    uint8_t disc_digest[32];
};

// Keeps the serial, the disc path and the BIOS name (the BIOS file name without folders and its
// last extension, a name that starts with its only dot kept whole); forgets the disc digest. Returns
// the BIOS name's length.
int replay_identity_set_product(const char* serial, const char* disc_path, const char* bios_path);
// 1 with the identity filled, or 0 with the reason in `message`.
int replay_identity_current(ReplayIdentity* identity, int kernel_hle, int boot_skip, char* message, size_t size);
// "hle", "hle-calls", "hle-boot" or "lle".
const char* replay_identity_boot_mode(int kernel_hle, int boot_skip);
// Null with the digest, else the message.
const char* replay_identity_disc_digest(const char* path, uint32_t* kind, uint8_t digest[32]);
// The rest of the first line of `text` that starts with "key=", cut to size - 1; empty when none.
void replay_identity_line_value(const char* text, const char* key, char* out, size_t size);
// 0 refuse (with the reason), 1 same build, 2 compatible (another build or executable).
int replay_identity_check(const ReplayIdentity* recorded, const char* recorded_product, const ReplayIdentity* player,
                          const char* player_product, char* message, size_t size);

// Each output holds at least 65 bytes: 64 lower-case hex digits and a NUL. 1 on success, else 0 with
// an empty output.
int source_stateio_file_sha256(const char* path, char* out);
int source_stateio_exe_sha256(char* out);
int source_stateio_route_sha256(char* out);
int source_stateio_config_digest_hex(char* out);
bool source_stateio_config_digest_accepts(const char* expected);
