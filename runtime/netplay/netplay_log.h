// netplay_log.h — one line of the netplay log on standard error (or standard output).
//
// Each line is flushed at once, so the last thing a match said is on standard error even when the
// process dies right after it (the peers' logs are compared line by line after a failed match).
#pragma once

#include <cstdarg>

// Prints the formatted text and a newline on standard error, then flushes it.
void np_log_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The same for a caller's own argument list.
void np_log_vline(const char* fmt, va_list ap);
// The same on standard output, where the shared save and load and the match's cards report.
void np_out_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
