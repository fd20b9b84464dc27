// program_set_lock.cpp — the program-set lock over the platform layer's exclusive file lock.
// See program_set_lock.h.
#include "runtime/core/program_set_lock.h"

#include <cstring>
#include <string>

#include "runtime/platform/file_lock.h"

namespace {
PlatformFileLock* s_lock = nullptr;  // held for the life of the process
constexpr size_t kMaxPath = 1200;
}  // namespace

extern "C" {

int psx_program_set_lock_acquire(const char* directory) {
    if (!directory || !*directory) return -1;
    const size_t len = std::strlen(directory);
    if (len + 20 > kMaxPath) return -1;
    std::string path(directory, len);
    if (path.back() != '/' && path.back() != '\\') path += '/';
    path += ".program-set.lock";
    if (s_lock) return 1;
    PlatformFileLock* lock = nullptr;
    const int r = platform_file_lock_try(path, &lock);
    if (r == 1) s_lock = lock;
    return r;
}

}  // extern "C"
