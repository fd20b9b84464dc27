// thread_sleep.cpp — see thread_sleep.h.
#include "tests/support/thread_sleep.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/poll_until.h"

namespace {

// The state letter of /proc/self/task/<tid>/stat, or 0 when the thread is gone. The name field is
// in parentheses and may hold spaces, so the state is read after its last ')'.
char state_of(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

bool others_asleep(size_t count) {
    const pid_t self = thread_sleep_this_tid();
    size_t asleep = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        const pid_t tid = pid_t(std::stol(task.path().filename().string()));
        if (tid == self) continue;
        if (state_of(tid) != 'S') return false;
        ++asleep;
    }
    return !ec && asleep >= count;
}

}  // namespace

pid_t thread_sleep_this_tid() { return pid_t(syscall(SYS_gettid)); }

bool thread_sleep_await(pid_t tid, std::chrono::milliseconds limit) {
    return poll_until([tid] { return state_of(tid) == 'S'; }, limit, std::chrono::milliseconds(1));
}

bool thread_sleep_await_others(size_t count, std::chrono::milliseconds limit) {
    return poll_until([count] { return others_asleep(count); }, limit, std::chrono::milliseconds(1));
}
