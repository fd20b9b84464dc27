// POSIX calendar time: localtime_r and gmtime_r, which keep no shared buffer.
#include "runtime/platform/local_time.h"

namespace {

// Turns a count of seconds into calendar fields, local or UTC, by passing the matching library
// converter to one shared helper, which writes the output only on success.
bool broken_down(int64_t seconds, std::tm* out, std::tm* (*convert)(const std::time_t*, std::tm*)) {
    if (!out) return false;
    const std::time_t t = static_cast<std::time_t>(seconds);
    // Refuses a count that a narrower time_t would cut short.
    if (static_cast<int64_t>(t) != seconds) return false;
    std::tm parts{};
    if (!convert(&t, &parts)) return false;
    *out = parts;
    return true;
}

}  // namespace

bool platform_local_time(int64_t seconds, std::tm* out) { return broken_down(seconds, out, localtime_r); }

bool platform_utc_time(int64_t seconds, std::tm* out) { return broken_down(seconds, out, gmtime_r); }
