// memcard.h — the two memory-card images and their files ("card1.mcd", "card2.mcd").
//
// A card file is the 131,072-byte image exactly as the guest sees it (1024 sectors of 128 bytes),
// optionally followed by an opaque extension payload of at most 131,072 bytes that only an installed
// extension codec understands. Every completed guest write rewrites the whole file through the
// atomic file writer, so the file on disk is always a whole card; a card path that is a symbolic
// link is written where the link leads (the link stays). A missing file is created as a freshly
// formatted card; a file that exists but cannot be read (no permission, an I/O error, a folder of
// that name, a file too short) leaves the slot empty and is never written. A card whose file is
// marked read-only, or whose payload is over the limit or unreadable, is used read-only: the guest's
// writes fail and the file stays as it is (said once when it is opened). Opening a card also
// removes the temporary files an interrupted save of it left behind. A run of failed writes is told
// on standard error by its first failure, then a count at most once a second.
//
// Callers: the controller port's card protocol (sectors, flush), start-up (memcard_init_slots, and
// memcard_flush_all at shutdown and exit), the launcher's memory-card manager, save states, replays
// and the debug server. Slot 0 is port 1. Main (emulation) thread only.
#pragma once

#include <cstdint>

extern "C" {

enum : uint32_t {
    MEMCARD_BYTES = 131072,
    MEMCARD_SECTORS = 1024,
    MEMCARD_SECTOR_BYTES = 128,
    MEMCARD_PATH_CAPACITY = 512,  // bytes of a bound path, terminator included
    MEMCARD_MAX_EXTENSION = 131072,
};

// Per-slot path records of memcard_init_slots: a disabled slot gets no card; an enabled slot with a
// path binds it; otherwise "card1.mcd" / "card2.mcd" in the folder.
struct PsxMemcardSlots {
    const char* card1_path;
    int card1_inserted;
    const char* card2_path;
    int card2_inserted;
};

// Extension codec: load (negative on failure) and save (a length above MEMCARD_MAX_EXTENSION on
// failure). A mod runtime installs it; the host removes it when a game session ends.
typedef int (*MemcardExtensionLoadFn)(int slot, const uint8_t* image, const uint8_t* payload, uint32_t length);
typedef uint32_t (*MemcardExtensionSaveFn)(int slot, const uint8_t* image, uint8_t* buffer, uint32_t capacity);

// What the launcher shows of a card file.
struct MemcardSummary {
    uint32_t exists;     // the file opened
    uint32_t formatted;  // a whole image that starts with "MC"
    uint32_t used_entries;
    uint32_t capacity;  // always 15
    uint8_t used[15];   // per directory frame
    int64_t modified;   // seconds since the epoch
    int64_t size;
};

// Opens the cards of a session (ignored while a replay runs). Returns a mask of the enabled slots
// left empty because their file exists but could not be used (bit 0 slot 0); memcard_slot_problem
// then tells why, and nothing was written to those files.
int memcard_init_slots(const char* folder, const PsxMemcardSlots* slots);
int memcard_init(const char* folder);
// The reason the last memcard_init_slots left the slot empty, or an empty text.
const char* memcard_slot_problem(int slot);

int memcard_is_present(int slot);
// 0, or -1 for a bad slot, no card or a sector >= 1024.
int memcard_read_sector(int slot, uint32_t sector, uint8_t out[128]);
int memcard_write_sector(int slot, uint32_t sector, const uint8_t data[128]);
// Writes a dirty card that has a path; a clean card or one without a path is left alone.
void memcard_flush(int slot);
void memcard_flush_all(void);
// 0 after a successful write, -1 after a failed one, -2 when writing was refused (an extension
// payload that could not be read or decoded would be lost); -1 for a bad slot.
int memcard_last_flush_result(int slot);

void memcard_set_extension_codec(MemcardExtensionLoadFn load, MemcardExtensionSaveFn save);
int memcard_extension_codec_active(void);

int memcard_export_raw(int slot, uint8_t out[131072]);
int memcard_import_raw(int slot, const uint8_t image[131072]);
int memcard_rebind_dir(const char* folder);
int memcard_rebind_path(int slot, const char* path);
int memcard_rebind_paths(const char* path1, const char* path2);
int memcard_reload_bound(void);

void memcard_format(uint8_t buffer[131072]);
int memcard_format_file(const char* path);
int memcard_summary_path(const char* path, MemcardSummary* out);

int memcard_replay_supported(void);
int memcard_replay_begin(const uint8_t* images, uint32_t mask);
void memcard_replay_end(void);

int memcard_debug_info(int slot, const char** path, uint8_t header[2], int* present, int* dirty);
uint32_t memcard_debug_read_buffer(int slot, uint32_t offset, uint32_t length, uint8_t* out);

}  // extern "C"
