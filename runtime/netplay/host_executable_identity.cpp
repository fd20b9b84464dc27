// host_executable_identity.cpp — hash the executable's own file once, under a once-only guard.
#include "runtime/netplay/host_executable_identity.h"

#include <cstring>
#include <mutex>
#include <system_error>

#include "runtime/core/psx_sha256_file.h"
#include "runtime/platform/path.h"

namespace {

// Hashes the running program's file on first request and answers later calls from the stored
// digest.
std::once_flag s_once;
uint8_t s_digest[32];
bool s_ok = false;

// Catches everything because an exception leaving call_once would keep the flag unset and repeat
// the work on the next call.
void compute() {
    try {
        const std::filesystem::path exe = platform_executable_path();
        s_ok = !exe.empty() && psx_sha256_file(exe, s_digest) == PSX_FILE_HASH_OK;
    } catch (...) {
        s_ok = false;
    }
}

}  // namespace

extern "C" int psx_running_executable_sha256(uint8_t out[32]) {
    if (!out) return 0;
    try {
        std::call_once(s_once, compute);
    } catch (const std::system_error&) {
        return 0;
    }
    // call_once has returned, so the result is complete and can be read without a lock.
    if (!s_ok) return 0;
    std::memcpy(out, s_digest, 32);
    return 1;
}
