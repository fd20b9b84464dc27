// thread_sleep.cpp — see thread_sleep.h.
#include "tests/support/thread_sleep.h"

#if defined(__linux__)

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/poll_until.h"

namespace {

// The state letter of /proc/self/task/<tid>/stat, or 0 when the thread is gone. The name field is
// in parentheses and may hold spaces, so the state is read after its last ')'.
char state_of(long tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // In "42 (a) b) S 1" the last ')' is at index 8 and the state at 10. A file that could not be
    // opened gives empty text, hence 0.
    const size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

struct Others {
    bool listed = false;  // /proc/self/task could be read to its end
    size_t found = 0;
    size_t asleep = 0;
};

Others look_at_others() {
    const long self = thread_sleep_this_tid();
    Others o;
    std::error_code ec;
    std::filesystem::directory_iterator it("/proc/self/task", ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const long tid = std::strtol(it->path().filename().c_str(), nullptr, 10);
        // The caller is left out because it is running while it looks and would never count as
        // asleep.
        if (tid <= 0 || tid == self) continue;
        // A thread that ends between the listing and the read of its state is found but not
        // asleep, so this look fails and the next poll takes a new one.
        ++o.found;
        if (state_of(tid) == 'S') ++o.asleep;
    }
    // A failed increment also moves the iterator to the end, so only `ec` tells a full listing
    // from one cut short.
    o.listed = !ec;
    return o;
}

}  // namespace

bool thread_sleep_supported() { return true; }

// This is the kernel's number, the one that names the folders in /proc/self/task; pthread_self and
// std::thread::id give other values.
long thread_sleep_this_tid() { return long(syscall(SYS_gettid)); }

bool thread_sleep_await(long tid, std::chrono::milliseconds limit) {
    if (poll_until([tid] { return state_of(tid) == 'S'; }, limit, std::chrono::milliseconds(1))) return true;
    // Read anew after the last poll, so the message may show a later state than the one that
    // failed; the result stays false.
    const char state = state_of(tid);
    if (state == 0)
        std::fprintf(stderr, "thread_sleep: thread %ld not found in /proc/self/task (gone, or /proc unreadable)\n", tid);
    else
        std::fprintf(stderr, "thread_sleep: thread %ld still in state %c\n", tid, state);
    return false;
}

bool thread_sleep_await_others(size_t count, std::chrono::milliseconds limit) {
    const auto all_asleep = [count] {
        const Others o = look_at_others();
        // With `count` 2, three threads found and two asleep fails, three of three passes. The
        // minimum keeps a look made before the threads have started from passing with none found.
        return o.listed && o.found >= count && o.asleep == o.found;
    };
    if (poll_until(all_asleep, limit, std::chrono::milliseconds(1))) return true;
    const Others o = look_at_others();
    if (!o.listed)
        std::fprintf(stderr, "thread_sleep: /proc/self/task could not be read\n");
    else
        std::fprintf(stderr, "thread_sleep: %zu other threads (at least %zu wanted), %zu of them asleep\n", o.found,
                     count, o.asleep);
    return false;
}

#else

bool thread_sleep_supported() { return false; }
long thread_sleep_this_tid() { return 0; }
// Returns at once without waiting out the limit.
bool thread_sleep_await(long, std::chrono::milliseconds) { return false; }
bool thread_sleep_await_others(size_t, std::chrono::milliseconds) { return false; }

#endif
