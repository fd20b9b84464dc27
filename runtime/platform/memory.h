// memory.h — memory committed up front.
//
// The always-on recorders (trace rings, audio taps, the cycle profile) are allocated zero-filled
// and would take their pages one by one as they fill during play, so a session's resident size
// would keep growing for minutes and its first laps of every ring would page-fault. Committing them
// when a session starts fixes its footprint within its first second.
#pragma once

#include <cstddef>

// Makes [address, address + size) resident now, contents unchanged. Best effort: false when the
// host refuses, and the memory then works as before, committed on first write. Any thread, also
// while others write the memory.
bool platform_memory_commit(void* address, size_t size);
