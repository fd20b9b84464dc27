// counting_alloc.cpp — the counting global operator new of the rollback tests.
#include "tests/netplay/counting_alloc.h"

#include <cstdlib>
#include <new>

namespace {
thread_local uint64_t t_allocations = 0;

void* counted(std::size_t n) {
    ++t_allocations;
    return std::malloc(n ? n : 1);
}
}  // namespace

// The checkers' allocators stop the process on a request they cannot serve; the snapshot ring's
// tests show that such a request is refused and the ring goes on, so here the checkers return null
// as the C library does.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0:allocator_may_return_null=1"; }
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }

namespace hvnt_test {
uint64_t allocations() { return t_allocations; }
}  // namespace hvnt_test

void* operator new(std::size_t n) {
    if (void* p = counted(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = counted(n)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
