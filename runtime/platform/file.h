// file.h — the file operations whose failures callers must handle: reading a whole file or a file
// piece by piece, appending, and the steps of a safe write (create a new file, write, force to disk,
// close, move into place, remove).
//
// Every call reports failure by its result with errno saying why, and does nothing more than its
// one step. Callers: the atomic file writer and the configuration readers (runtime/config), the
// overlay capture store's snapshot files and history (runtime/native). Tests
// make any step fail on purpose through the fault hook at the end. Any thread; the hook is set only
// while no other thread uses these services.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

// The whole regular file at `path`; false with errno on failure (EINVAL for a folder, a pipe or a
// device: reading those as files would look empty or never end; EFBIG for a file longer than
// `limit` bytes, refused before it fills memory). A read error is a failure, never a shorter text.
bool platform_file_read_all(const std::filesystem::path& path, std::string& out, uint64_t limit = UINT64_MAX);
// Why a read by these services failed, for a message: "not a regular file" for EINVAL and EISDIR
// (what they report for a pipe, a device or a folder), else the system's text for `error`.
const char* platform_file_read_error_text(int error);

// Whether the file at `path` can be read: 0 when it is a regular file (links followed) that opens
// for reading, else the errno that says why not (ENOENT, EISDIR for a folder, EINVAL for a pipe or a
// device, EACCES ...). Opens and closes it; reads nothing.
int platform_file_probe_read(const char* path);
// A new file at `path` (which must not exist), open for writing; the descriptor, or -1 with errno
// (EEXIST when the name is taken).
int platform_file_create_new(const char* path);
// A new file at `path` (which must not exist) that only its owner may read and write; the
// descriptor, or -1 with errno (EEXIST when the name is taken).
int platform_file_create_new_private(const char* path);
// A new file at `path` (which must not exist) that only its owner may read and write, as a binary
// write stream; null with errno (EEXIST when the name is taken). Nothing is left behind on failure.
std::FILE* platform_file_create_private_stream(const char* path);
// An existing regular file at `path` (links followed), open for reading; the descriptor, or -1 with
// errno (EISDIR for a folder, EINVAL for a pipe or a device, which are never waited for).
int platform_file_open_read(const char* path);
// The same as a binary read stream; null with errno (nothing is left open on failure).
std::FILE* platform_file_open_read_stream(const char* path);
// The file at `path` open for appending, created when missing; it may also be read with
// `platform_file_read_at`. The descriptor, or -1 with errno.
int platform_file_open_append(const char* path);
// Reads up to `size` bytes at the current position, retrying interruptions: the count, 0 at the
// end of the file, or -1 with errno.
int64_t platform_file_read(int fd, void* data, uint64_t size);
// The same at `offset`, leaving the current position alone.
int64_t platform_file_read_at(int fd, uint64_t offset, void* data, uint64_t size);
// The file's length in bytes; false with errno.
bool platform_file_size(int fd, uint64_t* size);
// Writes all `length` bytes, retrying short writes and interruptions; false with errno.
bool platform_file_write_all(int fd, const void* data, uint64_t length);
// Forces the file's data to the disk; false with errno.
bool platform_file_sync(int fd);
// Closes the descriptor (always); false with errno when the close reported an error.
bool platform_file_close(int fd);
// Moves `from` onto `to` in one step, replacing `to` when it exists; false with errno.
bool platform_file_rename(const char* from, const char* to);
// Moves `from` to `to` in one step, failing with EEXIST rather than replacing an existing `to`.
bool platform_file_rename_no_replace(const char* from, const char* to);
// Makes `link` a link to the folder `target` (a directory symbolic link here, a junction on
// Windows); false when it cannot be made.
bool platform_folder_link(const char* link, const char* target);
// Whether `path` itself is a link (symbolic link or junction), without following it.
bool platform_path_is_link(const char* path);
// Removes the file, quietly (errno is left as it was).
void platform_file_remove(const char* path);
// Whether the existing file at `path` (links followed) is marked read-only for this process: it
// carries no write permission for anyone, or the system refuses this process writing to it. False
// when it does not exist or cannot be examined (the write itself then says why).
bool platform_file_is_read_only(const char* path);
// Makes the latest renames in the folder that holds `file` survive a power cut; best effort, quietly.
void platform_folder_sync(const char* file);

// The line end of text the host's own tools write ("\n" here, "\r\n" on Windows), and the words
// that name a system error number in a message ("system error " here, "Windows error " there).
extern const char kPlatformTextLineEnd[];
extern const char kPlatformSystemErrorWord[];

// ---- Fault injection (tests) ----
enum PlatformFileOp {
    PLATFORM_FILE_OPEN,   // read_all's open, probe_read, create_new, open_read, open_append
    PLATFORM_FILE_READ,   // read_all's reads, read, read_at, size
    PLATFORM_FILE_WRITE,  // write_all
    PLATFORM_FILE_SYNC,   // sync, folder_sync
    PLATFORM_FILE_CLOSE,  // close (the descriptor is closed all the same)
    PLATFORM_FILE_RENAME, // rename, rename_no_replace
};
// While set, `hook(op, user)` runs before each step above; a nonzero result is the errno the step
// fails with, without touching the file system. Null removes the hook.
typedef int (*PlatformFileFaultHook)(PlatformFileOp op, void* user);
void platform_file_set_fault_hook(PlatformFileFaultHook hook, void* user);
