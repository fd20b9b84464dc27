// file_lock.h — an exclusive advisory lock on a file, held against other processes.
//
// The lock belongs to the open file, not to the process as a whole: a second acquire of the same
// file, even from this process, sees it held. It is released by `platform_file_lock_release` and, in
// any case, when the process ends, however it ends. The lock file itself stays on disk (removing it
// while others may be opening it would let two holders lock two different files). Used by the
// program-set lock of the execution core, which keeps two programs away from shared memory cards,
// and (shared) by the overlay start-up worker on the shared compiler store it uses.
#pragma once

#include <filesystem>

struct PlatformFileLock;

// Creates the file when missing and takes the lock without waiting: 1 held (with the lock in `out`),
// 0 held by someone else, -1 on any other failure (errno says why).
int platform_file_lock_try(const std::filesystem::path& file, PlatformFileLock** out);
// The same for a shared lock (other shared holders allowed, an exclusive one refused), on a file
// opened for reading only; used to keep a compiler store from being replaced while it is in use.
int platform_file_lock_shared_try(const std::filesystem::path& file, PlatformFileLock** out);
// Releases the lock and closes the file; null is ignored.
void platform_file_lock_release(PlatformFileLock* lock);
