// program_set_lock.h — keeps two running programs of one program set off their shared memory cards.
//
// Start-up takes the lock in the memory-card folder before opening the cards. The lock file
// ".program-set.lock" is held for the life of the process and goes away with it.
#pragma once

extern "C" {

// 1 held (also when this process already holds it), 0 held by another process, -1 error (null or
// empty directory, a path too long, or any other failure).
int psx_program_set_lock_acquire(const char* directory);

}  // extern "C"
