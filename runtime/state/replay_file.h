// replay_file.h — the replay file (".psxrpl", magic "VSSKTI3"): its records, writer and reader.
//
// A replay file holds one recorded run of player-1 input and what is needed to start it again and
// check it: the identity of who recorded it, an anchor machine-state image or a power-on start with
// the recorded memory cards, the recorded settings, product and compiled-code texts, state digests
// every 60 frames, and a RAM checkpoint at its end. Layout: a 28-byte header, tagged extension
// entries padded to 4 bytes, then one 12-byte record per frame; all little-endian.
//
// The writer checks everything before it writes a byte; the reader checks the whole file (every
// entry, the records, the size) before it fills anything, folds equal records into steps, and only
// locates the large payloads (anchor, cards, digests, thumbnail, code log) by offset. Both return
// null on success or a constant message; the caller adds its prefix. Used by the replay session
// (recording writes, playback reads) on the emulation thread; no state of its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "runtime/state/replay_checkpoint.h"
#include "runtime/state/replay_identity.h"

inline constexpr uint32_t kReplayMaxFrames = 1000000;
inline constexpr uint32_t kReplayMaxExtension = 16777216;
inline constexpr uint32_t kReplayCardBytes = 131072;
inline constexpr uint32_t kReplayMaxSettings = 4096;
inline constexpr uint32_t kReplayMaxProduct = 1024;
inline constexpr uint32_t kReplayMaxCodeSet = 4096;
inline constexpr uint32_t kReplayMaxCodeLog = 4194304;
inline constexpr uint32_t kReplayMaxName = 96;

// One state digest: the frame, then the core, av, aux and ext parts.
struct ReplayStateDigest {
    uint32_t frame, core, av, aux, ext;
};
static_assert(sizeof(ReplayStateDigest) == 20);

#pragma pack(push, 1)
// One frame's input as the recorder keeps it: buttons (active-low) and the stick word as it goes to
// the file (the stick bytes s0 s1 s2 s3 stored as s1 s0 s3 s2).
struct ReplayFrameInput {
    uint16_t buttons;
    uint32_t sticks;
};
#pragma pack(pop)
static_assert(sizeof(ReplayFrameInput) == 6);

#pragma pack(push, 2)
// A run of equal frame records.
struct ReplayStep {
    uint32_t run;
    uint16_t buttons;
    uint32_t sticks;
    uint8_t flag;
};
#pragma pack(pop)
static_assert(sizeof(ReplayStep) == 12);

// What the writer is given. A null text counts as empty.
struct ReplayFileRecord {
    const ReplayIdentity* identity;
    const ReplayFrameInput* frames;
    uint32_t frame_count;
    const ReplayCheckpoint* end_checkpoint;
    const uint8_t* anchor;
    uint32_t anchor_length;
    uint32_t power_on;
    const uint8_t* cards;  // the images of the cards in the mask, one after another
    uint32_t card_mask;
    const char* settings;
    const ReplayStateDigest* digests;
    uint32_t digest_count;
    const uint32_t* thumbnail;
    uint16_t thumbnail_width, thumbnail_height;
    const char* name;
    const char* product;
    const char* code_set;
    const char* code_log;
};

// What the reader fills. Offsets are relative to where reading started and point past any count or
// mask word.
struct ReplayFileInfo {
    uint32_t frame_count;
    uint32_t step_count;
    char build[128], serial[128], bios[128], boot_mode[128];
    uint32_t disc_digest_kind;
    uint8_t disc_digest[32];
    ReplayCheckpoint end;
    uint32_t anchor_present, anchor_offset, anchor_length;
    char settings[kReplayMaxSettings + 1];
    uint32_t digest_count, digest_offset;
    uint32_t thumbnail_width, thumbnail_height, thumbnail_offset;
    char name[kReplayMaxName + 1];
    uint32_t power_on;
    uint32_t card_mask, cards_offset;
    char product[kReplayMaxProduct + 1];
    char code_set[kReplayMaxCodeSet + 1];
    uint32_t code_log_offset, code_log_length;
};

// Null on success, else the message. The stream stays open; a failed write leaves it partly written.
const char* replay_file_write(std::FILE* stream, const ReplayFileRecord* record);
// The same file as bytes in `out` (replaced), for a writer that puts the file in place whole.
const char* replay_file_write_bytes(std::vector<uint8_t>* out, const ReplayFileRecord* record);
// Reads and checks the file from the stream's position; `info` is written only on success.
const char* replay_file_read(std::FILE* stream, ReplayFileInfo* info, ReplayStep* steps, uint32_t capacity);
// The name entry's byte rule: 1..96 bytes, each at least 0x20 and not 0x7F.
bool replay_file_name_ok(const char* bytes, uint32_t length);
