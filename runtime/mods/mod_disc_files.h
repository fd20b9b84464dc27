// mod_disc_files.h — files of the mounted disc as the guest would read them, for mods, game modules
// and the resident-pack builder: an ISO 9660 path lookup and file reads over the effective disc
// (appended sectors, replaced files, and the plan's disc patches while the runtime is initialised
// and no guard has failed), and, for plugins during activation, the replacement of a file by new
// contents (appended sectors plus a rewritten directory record).
//
// Paths are case-insensitive, ignore ";1" version suffixes and take slashes or backslashes; a
// component "." or ".." matches nothing. Files hold 1 to 737,280,000 bytes.
//
// Reads may run on any thread: they read the runtime's extent and patch lists without a lock,
// which is sound because those lists change only during plugin activation on the main thread,
// when no disc-file read runs. A thread that reads many files opens a disc read session, which
// keeps one image reader open for it. Replacement runs on the main thread during activation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace holvan_image {
class ImageReader;
}

extern "C" {

// Reads a whole file into `dst` (capacity at least its size); a null dst with capacity 0 only
// reports the size. 1 done, 0 refused with *out_size 0.
int psx_mod_read_disc_file(const char* path, uint8_t* dst, uint32_t capacity, uint32_t* out_size);
// The effective first LBA and byte size of a file (for a replaced file, its appended sectors).
int psx_mod_disc_file_extent(const char* path, uint32_t* lba, uint32_t* size);
// During activation only: replaces a file of the effective disc by `size` new bytes; *out_lba is the
// first appended sector holding them.
int psx_mod_replace_disc_file(const char* path, const void* bytes, uint32_t size, uint32_t* out_lba);

}  // extern "C"

namespace VessikV4 {

// The 2048 user-data bytes of one sector of the effective disc. False when the sector cannot be
// read, is neither Mode 1 nor Mode 2 Form 1, or a guard failed during this read (its stock bytes
// are in `dst` then; later reads succeed without patches).
bool read_effective_user_sector(holvan_image::ImageReader& reader, uint32_t lba, uint8_t* dst);
// Looks a path up in the effective directory tree; `record_offset` (may be null) receives the
// directory record's position in the user-data byte space.
bool find_effective_file(holvan_image::ImageReader& reader, const std::string& path, uint32_t& lba, uint32_t& size,
                         bool& is_directory, uint64_t* record_offset);
// Every started sector of a file, 2048 bytes each; `max_size` (0: none) caps the size. The error
// text is "<path>: <reason>".
bool mod_runtime_read_disc_file_sectors(const std::string& path, uint32_t max_size, std::vector<uint8_t>& out,
                                        uint32_t& lba, uint32_t& size, std::string* error);

// One open image reader cached per thread while a session is open (sessions nest).
struct ModDiscReadSessionState {
    int depth = 0;
    std::string path;
    holvan_image::ImageReader* reader = nullptr;
    ~ModDiscReadSessionState();
};
ModDiscReadSessionState& mod_disc_read_session_state();
class ModDiscReadSession {
public:
    ModDiscReadSession();
    ~ModDiscReadSession();
    ModDiscReadSession(const ModDiscReadSession&) = delete;
    ModDiscReadSession& operator=(const ModDiscReadSession&) = delete;
};
// The reader for `image_path` on this thread: the session's cached one, or, without a session,
// `fallback` opened on the path. Null when the image does not open.
holvan_image::ImageReader* mod_disc_read_reader(const std::string& image_path, holvan_image::ImageReader& fallback);

}  // namespace VessikV4
