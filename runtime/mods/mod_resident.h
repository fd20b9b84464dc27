// mod_resident.h — resident packs: chosen files of the session's disc held in host memory, with
// blobs that a game module derives from them, so that the module can answer the guest's CD-ROM
// reads of those files at once instead of at drive speed.
//
// A module describes its pack with a `PSXResidentSpec` and obtains it from `psx_resident_prepare`
// once the disc is mounted and the mod plan committed. Building reads and hashes every listed file,
// so a built pack is cached per user ("PSXRES01" files in the folder `PSX_RESIDENT_CACHE` names, or
// below `LOCALAPPDATA`), keyed by a digest of the plan, the spec and the format, and reused on later
// runs after its files' extents were checked against the disc. Packs are outside input: a cache file
// that fails any size, offset or digest check is rebuilt, never used. The queries return pointers
// into the pack; the two CD functions hand held bytes to the CD-ROM controller, which takes them only
// when they equal the disc's sectors. An event ring records what modules served; the status and
// event reports are JSON texts for the debug server.
//
// Everything runs on the emulation thread; there are no locks. Nothing in this program calls these
// functions but the reports: they are the interface offered to game modules and plugins.
#pragma once

#include <cstdint>

extern "C" {

struct PSXResidentPack;  // owned by the preparation registry
struct PSXResidentSink;  // the builder's state during a derive callback

// One file of the pack, by its path on the disc. `size` 0 is not checked; `sha256` (may be null) is
// the expected digest of the held bytes as 64 lowercase hexadecimal characters.
struct PSXResidentFileSpec {
    const char* path;
    uint32_t size;
    const char* sha256;
};

// Called once per file after it is stored; may emit derived blobs for that file. Nonzero: success.
typedef int (*PSXResidentDeriveFn)(PSXResidentSink* sink, uint32_t file, const uint8_t* data, uint32_t length,
                                   int stock, void* user);

struct PSXResidentSpec {
    uint32_t struct_size;  // at least sizeof(PSXResidentSpec)
    const char* title;     // cache folder: not empty, no '.', '/', ':' or '\'
    const char* format;    // names the cache files: ASCII letters, digits, '_', '-', '.'
    const PSXResidentFileSpec* files;
    uint32_t file_count;      // at least 1
    uint32_t mode;            // 0 lenient (a changed file is held as modified), 1 strict (refused)
    uint32_t max_file_bytes;  // 0: 737,280,000
    PSXResidentDeriveFn derive;  // may be null
    void* user;                  // handed to `derive`
    uint32_t keep;               // older cache files of the format to keep; 0: 3
};

struct PSXResidentGuestRange {
    uint32_t begin, end;  // guest addresses, `end` excluded
};

// ---- Preparation ------------------------------------------------------------------------------------
// The pack for the spec (null for a refused spec or a failed build). It stays valid until the next
// preparation of the same title and format, or the end of the process.
PSXResidentPack* psx_resident_prepare(const PSXResidentSpec* spec);
// From a derive callback: stores a derived blob for `file` (tag: 16 bytes or null). 1 stored.
int psx_resident_emit(PSXResidentSink* sink, uint32_t file, uint32_t kind, const uint8_t* tag, const uint8_t* data,
                      uint32_t size);

// ---- Queries (a null pack or an index out of range gives 0 or null) ----------------------------------
uint32_t psx_resident_file_count(const PSXResidentPack* pack);
// The file's held bytes: its sectors' user data, `data_size` bytes; `size` is its size on the disc.
const uint8_t* psx_resident_file(const PSXResidentPack* pack, uint32_t index, uint32_t* size, uint32_t* data_size);
uint32_t psx_resident_file_lba(const PSXResidentPack* pack, uint32_t index);
// 1 when the file matched its expected digest.
uint32_t psx_resident_file_stock(const PSXResidentPack* pack, uint32_t index);
uint32_t psx_resident_modified_files(const PSXResidentPack* pack);
// The held bytes of a read of `bytes` from `lba`, when one file holds all of them.
const uint8_t* psx_resident_find_lba(const PSXResidentPack* pack, uint32_t lba, uint32_t bytes, uint32_t* file);
uint32_t psx_resident_derived_count(const PSXResidentPack* pack);
const uint8_t* psx_resident_derived(const PSXResidentPack* pack, uint32_t index, uint32_t* file, uint32_t* kind,
                                    uint8_t tag[16], uint32_t* size);
// 1 when the guest bytes of the ranges, in order, hash to the expected lowercase hexadecimal digest.
int psx_resident_guest_ranges_match(const PSXResidentGuestRange* ranges, uint32_t count, const char* expected);

// ---- Events and reports -------------------------------------------------------------------------------
// Records one access (`op` must live for the whole run: a string literal) and answers `served`.
int psx_resident_record(const char* op, int32_t file, uint32_t lba, uint32_t bytes, int served);
// Both write the whole text with its NUL and answer 1, or write nothing and answer 0 when it does not
// fit (retry with a larger buffer).
int psx_resident_status_json(char* dst, uint32_t capacity);
int psx_resident_events_json(char* dst, uint32_t capacity, uint64_t first_frame, uint64_t last_frame,
                             uint32_t most);

// ---- CD-ROM ---------------------------------------------------------------------------------------------
// Completes the guest's read in progress at `lba` of `sectors` sectors into RAM at `guest_address`
// from `data` (sectors x 2048 bytes). 1 completed; 0 refused, nothing changed.
int psx_mod_resident_cd_read(uint32_t guest_address, const uint8_t* data, uint32_t lba, uint32_t sectors);
// Delivers the sector the drive is about to read (2048 bytes) at once. 1 delivered.
int psx_mod_resident_cd_sector(uint32_t lba, const uint8_t* data);

}  // extern "C"
