// POSIX local time: localtime_r, which keeps no shared buffer.
#include "runtime/platform/local_time.h"

bool platform_local_time(int64_t seconds, std::tm* out) {
    if (!out) return false;
    const std::time_t t = static_cast<std::time_t>(seconds);
    if (static_cast<int64_t>(t) != seconds) return false;
    std::tm local{};
    if (!localtime_r(&t, &local)) return false;
    *out = local;
    return true;
}
