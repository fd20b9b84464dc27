// atomic_file.h — writing files that readers see whole or not at all.
//
// Data goes to a uniquely named temporary file beside the target, is forced to the disk, and then
// takes the target's place in one rename, so a reader (or a crash at any point) sees either the old
// contents or the complete new ones. Create mode does the same but never replaces an existing
// target; exclusive mode writes a new target directly. The update forms replace a file the way an
// in-place write would treat it: through symbolic links, and never over a read-only mark. The
// module keeps no global state and prints
// nothing: results are 1 or 0, and after a failure errno says why (EEXIST when the name is taken,
// ENOSPC or EIO from the disk, the rename's own reason). File steps go through the platform's file
// services (runtime/platform/file.h). Used by the memory cards, save-state slots and thumbnails,
// machine-state images, the Vulkan pipeline cache and the player's settings files.
//
// Calling order: begin (or begin_create), any number of writes and flushes, then exactly one commit
// or abort, each of which releases the handle. Paths are UTF-8; a null or empty path is refused.
#pragma once

#include <cstdint>
#include <string>

extern "C" {

struct HolvanAtomicFile;

// A handle on a new temporary file beside `path`, replacing (begin) or creating (begin_create) the
// target at commit; at most `size_limit` bytes may be written in total. Null on failure.
HolvanAtomicFile* holvan_atomic_file_begin(const char* path, uint64_t size_limit);
HolvanAtomicFile* holvan_atomic_file_begin_create(const char* path, uint64_t size_limit);
// 1 when all bytes were taken; 0 on failure, which marks the handle failed for good (a write past
// the size limit fails without writing anything). A null or failed handle gives 0.
int holvan_atomic_file_write(HolvanAtomicFile* file, const void* data, uint64_t length);
// Hands buffered bytes to the operating system: 1, or 0 (which marks the handle failed).
int holvan_atomic_file_flush(HolvanAtomicFile* file);
// Forces the data to the disk and moves it into place: 1 on success. On failure the temporary
// file is removed and the target keeps its old contents (in create mode also when the target
// exists). Releases the handle either way.
int holvan_atomic_file_commit(HolvanAtomicFile* file);
// Drops the write: the temporary file is removed, the target untouched, the handle released.
void holvan_atomic_file_abort(HolvanAtomicFile* file);

// One-shot forms: begin, one write of `length` bytes, commit. A null `data` with a nonzero length is
// refused; with length 0 it writes an empty file. 1 on success.
int holvan_atomic_file_store(const char* path, const void* data, uint64_t length);
int holvan_atomic_file_create(const char* path, const void* data, uint64_t length);
// Creates the target itself (no temporary file, no rename); fails at once, errno EEXIST, when it
// exists. A failed write leaves the file as far as it was written.
int holvan_file_create_exclusive(const char* path, const void* data, uint64_t length);

// Updates the file a person keeps (settings, memory cards): as begin and store, but when `path` is a
// symbolic link the file the links lead to is replaced, beside it (the link stays), and a file marked
// read-only is not replaced at all: null or 0, errno EACCES. A loop of links fails with ELOOP.
HolvanAtomicFile* holvan_atomic_file_begin_update(const char* path, uint64_t size_limit);
int holvan_atomic_file_update(const char* path, const void* data, uint64_t length);

// Removes the temporary files that interrupted writes of `path` left beside it, recognised by this
// writer's own naming (nothing else in the folder is touched); returns how many were removed. For a
// moment when no other writer of `path` in this process can be at work (the memory cards at
// start-up, under the program-set lock); a temporary of another process that still runs is kept,
// since that process may be writing it now.
int holvan_atomic_file_remove_stale(const char* path);
// Removes, in `folder`, the temporary files of any target whose writing process is gone (killed or
// crashed mid-write); temporaries of this process and of processes still running are kept, so it
// is safe at any moment. Returns how many were removed.
int holvan_atomic_file_remove_orphans(const char* folder);

}  // extern "C"

// The file a write of `path` (UTF-8) reaches: `path` itself, or, when it is a symbolic link, the end
// of its chain of links (which need not exist yet), each link read against its own folder. Empty,
// errno ELOOP, for a loop; empty with the system's errno when a link cannot be read.
std::string holvan_atomic_file_link_target(const std::string& path);
