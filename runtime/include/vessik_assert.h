// vessik_assert.h — VESSIK_ASSERT(condition, why): a check of an invariant the code relies on.
//
// On in Debug and sanitizer builds and in builds that build the tests (the build defines
// VESSIK_ASSERTS=1; see the root CMakeLists.txt), where a condition that does not hold prints
//   vessik: assertion failed: <condition> (<file>:<line>): <why>
// on standard error and aborts. Off elsewhere, where the condition is not evaluated at all, so an
// assert may sit on the hot path. Asserts state what the code itself guarantees; input from files,
// the guest or the player is checked with an error the caller handles, never with an assert.
// Any module may include it.
#pragma once

#ifndef VESSIK_ASSERTS
#define VESSIK_ASSERTS 0
#endif

#if VESSIK_ASSERTS
#include <cstdio>
#include <cstdlib>

[[noreturn, gnu::cold]] inline void vessik_assert_failed(const char* condition, const char* file, int line,
                                                         const char* why) {
    std::fprintf(stderr, "vessik: assertion failed: %s (%s:%d): %s\n", condition, file, line, why);
    std::fflush(stderr);
    std::abort();
}

#define VESSIK_ASSERT(condition, why) \
    (__builtin_expect(!!(condition), 1) ? (void)0 : vessik_assert_failed(#condition, __FILE__, __LINE__, why))
#else
// The condition stays in the source, parsed and checked for names, but is never evaluated.
#define VESSIK_ASSERT(condition, why) ((void)sizeof(!(condition)))
#endif
