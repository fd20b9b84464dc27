// local_time.h — calendar time: in the player's time zone, for dates the player reads (the
// save-state menu's slot times), and in UTC, for stamps written into reports and file names.
// Any thread.
#pragma once

#include <cstdint>
#include <ctime>

// Seconds since 1970 (UTC) broken down in the local time zone; false when the host cannot
// represent that time (`out` is then left alone).
bool platform_local_time(int64_t seconds, std::tm* out);

// The same in UTC (reports' time stamps, session names); false as above.
bool platform_utc_time(int64_t seconds, std::tm* out);
