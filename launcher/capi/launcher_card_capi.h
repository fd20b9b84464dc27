/* launcher_card_capi.h — the memory-card service a host may hand to the launcher's memory-card
 * manager (`HolvanLauncherCGameInfo.card_service`): a table of functions over a handle, the request
 * the manager sends for each command and the snapshot of one card slot the service reports back.
 *
 * The service keeps one draft per slot (0 and 1): every command but Save and SaveAs changes only
 * the draft; the card files change only through those two, and Export writes only its own
 * single-save file. The manager uses a table only at `version` 1. After every `run` that succeeds
 * it asks `card` for slot 0 and slot 1; a snapshot stays valid until the next call on the handle.
 * Texts are NUL-terminated UTF-8. This program's host supplies no service. */
#ifndef HOLVAN_LAUNCHER_CARD_CAPI_H
#define HOLVAN_LAUNCHER_CARD_CAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum HolvanCardOp {
    HOLVAN_CARD_OPEN = 0,     /* slot, path: the file becomes the slot's draft */
    HOLVAN_CARD_DISCARD = 1,  /* slot, confirmed: the draft returns to the disk file */
    HOLVAN_CARD_COPY = 2,     /* slot (source), index, target, revision: the save joins the target draft */
    HOLVAN_CARD_DELETE = 3,   /* slot, index, revision, confirmed: the save leaves the draft */
    HOLVAN_CARD_IMPORT = 4,   /* slot, path: a single-save file joins the draft */
    HOLVAN_CARD_EXPORT = 5,   /* slot, index, revision, path: the save is written as a single-save file */
    HOLVAN_CARD_SAVE = 6,     /* slot, confirmed: the draft is written after validation and backups */
    HOLVAN_CARD_SAVE_AS = 7,  /* slot, path, confirmed: as Save, to a new file; never overwrites */
    HOLVAN_CARD_SET_PRIMARY_BACKUP = 8,   /* path: the first backup folder */
    HOLVAN_CARD_SET_SECONDARY_BACKUP = 9  /* path: the second backup folder */
} HolvanCardOp;

typedef struct HolvanCardRequest {
    int32_t op; /* HolvanCardOp */
    int32_t slot;
    int32_t target;
    int32_t confirmed; /* 1 after a confirmation dialog */
    uint64_t index;
    uint64_t revision; /* the draft revision the player saw */
    const char* path;  /* empty when not used */
} HolvanCardRequest;

enum { HOLVAN_CARD_ICON_PIXELS = 256, HOLVAN_CARD_ERROR_SIZE = 1024 };

typedef struct HolvanCardEntry {
    const char* file;
    const char* title;
    const char* region;
    const char* game_id;
    const char* raw_title; /* as stored on the card (Shift-JIS) */
    uint64_t bytes;
    uint32_t block_count;
    uint32_t frame_count; /* 0..3 */
    /* 16 x 16 pixels per frame, rows top down; red in the low byte, alpha in the high byte. */
    uint32_t icon[3][HOLVAN_CARD_ICON_PIXELS];
} HolvanCardEntry;

typedef struct HolvanCardSnapshot {
    const char* path;
    const char* unavailable; /* why the card did not open */
    const char* error;
    uint32_t loaded;
    uint32_t formatted;
    uint32_t supported; /* valid chains and directory: saves may be moved and the card saved */
    uint32_t writable;
    uint32_t dirty;
    uint32_t free_blocks;
    uint16_t used_mask; /* bit i: block i + 1 in use */
    uint64_t revision;  /* changes with every draft change */
    uint64_t entry_count;
    const HolvanCardEntry* entries;
} HolvanCardSnapshot;

typedef struct HolvanCardService {
    int32_t version; /* 1 */
    void* (*create)(void);
    void (*destroy)(void* service);
    const HolvanCardSnapshot* (*card)(void* service, int slot);
    /* Nonzero on success; zero with a NUL-terminated message for the player in `error`. */
    int (*run)(void* service, const HolvanCardRequest* request, char* error, int error_size);
    /* 0 primary, 1 secondary: the folder, or null or empty when unset. */
    const char* (*backup_location)(void* service, int which);
} HolvanCardService;

#ifdef __cplusplus
}
#endif

#endif
