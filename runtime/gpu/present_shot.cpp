// present_shot.cpp — see present_shot.h.
#include "runtime/gpu/present_shot.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// Holds at most one screenshot request, passed between threads under a mutex, and reports its
// outcome through two atomics. A request fills s_path and sets s_pending, a take clears it, and
// present_shot_done publishes the result.
constexpr size_t kPathMax = 511;

std::mutex s_mutex;
char s_path[kPathMax + 1] = "";
bool s_pending = false;
std::atomic<unsigned> s_result{0};
std::atomic<unsigned> s_seq{0};

}  // namespace

extern "C" {

int present_shot_request(const char* path) {
    if (!path || !*path) return 0;
    std::lock_guard<std::mutex> lock(s_mutex);
    const size_t n = strnlen(path, kPathMax);
    std::memcpy(s_path, path, n);
    s_path[n] = '\0';
    s_pending = true;
    return 1;
}

int present_shot_take(char* out, int size) {
    if (!out || size <= 0) return 0;
    bool too_long = false;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (!s_pending) return 0;
        s_pending = false;
        const size_t n = std::strlen(s_path);
        // The terminator needs a byte too: with size 10 a path of 9 characters fits and one of 10
        // does not.
        too_long = n >= size_t(size);
        if (!too_long) std::memcpy(out, s_path, n + 1);
    }
    if (!too_long) return 1;
    present_shot_done(0);
    return 0;
}

void present_shot_done(int ok) {
    s_result.store(ok ? 1u : 0u, std::memory_order_relaxed);
    // The release here pairs with the acquire in present_shot_seq, so a client that sees the
    // counter grow and then reads the flag gets that result.
    s_seq.fetch_add(1, std::memory_order_release);
}

unsigned present_shot_seq(void) { return s_seq.load(std::memory_order_acquire); }
unsigned present_shot_ok(void) { return s_result.load(std::memory_order_relaxed); }

}  // extern "C"
