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

// The civil date and time in UTC of seconds since 1970, by arithmetic alone (proleptic Gregorian
// calendar): no time-zone lock, no zone files, so a fault handler may use it too.
struct PlatformUtcFields {
    int64_t year;
    int month, day, hour, minute, second;
};
inline PlatformUtcFields platform_utc_fields(int64_t seconds) {
    int64_t days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) rest += 86400, --days;
    // Days since 0000-03-01 in eras of 400 years, so that the leap day ends each year.
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    PlatformUtcFields f;
    f.day = int(doy - (153 * mp + 2) / 5 + 1);
    f.month = int(mp < 10 ? mp + 3 : mp - 9);
    f.year = yoe + era * 400 + (f.month <= 2 ? 1 : 0);
    f.hour = int(rest / 3600);
    f.minute = int(rest / 60 % 60);
    f.second = int(rest % 60);
    return f;
}
